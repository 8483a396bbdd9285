#pragma once

#include <optional>
#include <string>

namespace olvex::notify {

// The bundle of the running program, as the system describes it.
class MainBundle {
  public:
    virtual ~MainBundle() = default;

    // The bundle's identifier; none when the program has no bundle or the bundle names none.
    virtual std::optional<std::string> bundleIdentifier() = 0;

    // The file-system path of the bundle's location, as found (links not yet resolved).
    virtual std::string bundlePath() = 0;

    // The same location with every symbolic link resolved; the path itself when that fails.
    virtual std::string resolvingSymlinks(const std::string& path) = 0;
};

}  // namespace olvex::notify
