#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/main_bundle.h"

namespace olvex::fake {

// A main bundle that says what a test sets; `links` maps a path to the one it resolves to.
class FakeMainBundle : public notify::MainBundle {
  public:
    std::optional<std::string> bundleIdentifier() override { return identifier; }
    std::string bundlePath() override { return path; }
    std::string resolvingSymlinks(const std::string& location) override {
        auto it = links.find(location);
        return it == links.end() ? location : it->second;
    }

    std::optional<std::string> identifier;
    std::string path;
    std::map<std::string, std::string> links;
};

}  // namespace olvex::fake
