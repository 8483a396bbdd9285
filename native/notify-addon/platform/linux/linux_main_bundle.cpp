#include "platform/linux/linux_main_bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace olvex::notify {
namespace {

namespace fs = std::filesystem;

// An Info.plist is a few kilobytes; a file far larger is not one and is not read into memory.
constexpr std::uintmax_t maxInfoPlistBytes = 1 << 20;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::string executablePath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace

std::optional<std::string> readBundleIdentifier(const std::string& infoPlistPath) {
    std::error_code error;
    auto size = fs::file_size(infoPlistPath, error);
    if (error || size == 0 || size > maxInfoPlistBytes) return std::nullopt;
    std::ifstream in(infoPlistPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::nullopt;
    return bundleIdentifierFromPlist(bytes);
}

std::optional<std::string> bundleIdentifierFromPlist(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > maxInfoPlistBytes) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t item = plist_dict_get_item(root, "CFBundleIdentifier");
    if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    // The pointer form, because the copying getter asserts (and aborts the host) on a binary
    // plist string that holds a NUL byte; this one gives the text up to that byte.
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(item, &length);
    if (!value || length == 0) return std::nullopt;
    return std::string(value, length);
}

BundleLocation bundleForExecutable(const std::string& executable) {
    fs::path program(executable);
    fs::path macOS = program.parent_path();
    fs::path contents = macOS.parent_path();
    fs::path bundle = contents.parent_path();
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents" && !bundle.empty() &&
        bundle != bundle.root_path())
        return {bundle.string(), readBundleIdentifier((contents / "Info.plist").string())};
    return {macOS.string(), std::nullopt};
}

std::optional<std::string> LinuxMainBundle::bundleIdentifier() {
    return bundleForExecutable(executablePath()).identifier;
}

std::string LinuxMainBundle::bundlePath() {
    return bundleForExecutable(executablePath()).path;
}

std::string LinuxMainBundle::resolvingSymlinks(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved.string();
}

}  // namespace olvex::notify
