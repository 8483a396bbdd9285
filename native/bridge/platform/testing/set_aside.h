#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace olvex::platform::testing {

// What run() gives with the file at path moved aside (when there is one), which is put back
// after: a store's answers as if its cache file were gone, leaving the cache to the next step.
template <class Run>
auto withFileAside(const std::filesystem::path& path, Run&& run) {
    const std::filesystem::path aside = path.string() + ".aside";
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    auto result = std::forward<Run>(run)();
    if (!error) std::filesystem::rename(aside, path);
    return result;
}

}  // namespace olvex::platform::testing
