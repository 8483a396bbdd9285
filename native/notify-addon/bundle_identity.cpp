#include "bundle_identity.h"

#include <filesystem>

#include "platform/haptic_performer.h"

namespace olvex::notify {

std::string pathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

std::optional<BundleIdentity> applicationBundle(MainBundle& bundle) {
    std::optional<std::string> identifier = bundle.bundleIdentifier();
    if (!identifier) return std::nullopt;
    std::string path = bundle.bundlePath();
    if (pathExtension(path) != "app") return std::nullopt;
    return BundleIdentity{std::move(*identifier), bundle.resolvingSymlinks(path)};
}

int hapticPatternFor(int32_t kind) {
    switch (kind) {
        case 1:
            return haptic::levelChange;
        case 2:
            return haptic::generic;
        default:
            return haptic::alignment;
    }
}

}  // namespace olvex::notify
