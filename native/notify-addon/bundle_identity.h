#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/main_bundle.h"

namespace olvex::notify {

// The application that notification settings belong to.
struct BundleIdentity {
    std::string identifier;
    std::string path;  // symbolic links resolved
};

// The extension of the last component of a path, without its dot: "app" for "/A/Test.app/".
// Empty when the name has none (a leading dot alone starts a hidden name, not an extension).
std::string pathExtension(std::string_view path);

// The main bundle's identity when it is an application: it has an identifier and its location
// ends in ".app". None for a bare program or any other kind of bundle.
std::optional<BundleIdentity> applicationBundle(MainBundle& bundle);

// The haptic pattern that `hapticTick(kind)` plays: 1 level change, 2 generic, anything else
// alignment.
int hapticPatternFor(int32_t kind);

}  // namespace olvex::notify
