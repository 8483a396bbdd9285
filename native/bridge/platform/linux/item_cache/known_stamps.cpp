#include "platform/linux/item_cache/known_stamps.h"

namespace olvex::platform {

std::optional<FileStamp> KnownStamps::find(const std::string& path) const {
    auto found = known_.find(path);
    if (found == known_.end()) return std::nullopt;
    auto [folder, name] = folderAndName(path);
    if (!watch_.unchanged(folder, name, found->second.second)) return std::nullopt;
    return found->second.first;
}

void KnownStamps::remember(const std::string& path, const FileStamp& stamp) {
    known_[path] = {stamp, watch_.current()};
}

}  // namespace olvex::platform
