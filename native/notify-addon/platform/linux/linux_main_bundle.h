#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/main_bundle.h"

namespace olvex::notify {

// Where a program's bundle is and what it is called.
struct BundleLocation {
    std::string path;                       // the bundle directory, else the program's directory
    std::optional<std::string> identifier;  // CFBundleIdentifier of its Info.plist
};

// The bundle that holds `executable`: the directory X in X/Contents/MacOS/<exe>, named by
// X/Contents/Info.plist. A program outside that layout is its own directory, without an
// identifier, as a bare command-line tool is on a Mac.
BundleLocation bundleForExecutable(const std::string& executable);

// CFBundleIdentifier of a property list in XML or binary form; none when it cannot be parsed,
// is not a dictionary, or the value is not a non-empty string.
std::optional<std::string> bundleIdentifierFromPlist(std::string_view bytes);

// The same for the file at `infoPlistPath`; none when it cannot be read.
std::optional<std::string> readBundleIdentifier(const std::string& infoPlistPath);

// The main bundle of this process: the bundle of the running executable (/proc/self/exe, whose
// links the kernel has already resolved). Looked up on each call, so creating it costs nothing.
class LinuxMainBundle : public MainBundle {
  public:
    std::optional<std::string> bundleIdentifier() override;
    std::string bundlePath() override;
    std::string resolvingSymlinks(const std::string& path) override;
};

}  // namespace olvex::notify
