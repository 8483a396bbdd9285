#include "platform/linux/item_cache/known_stamps.h"

namespace olvex::platform {

KnownStamps::InFolder KnownStamps::in(std::string_view folder) const {
    InFolder found;
    auto names = folders_.find(folder);
    if (names == folders_.end()) return found;
    found.watched = watch_.folder(folder);
    found.names = &names->second;
    return found;
}

std::optional<FileStamp> KnownStamps::InFolder::find(std::string_view name) const {
    if (!watched) return std::nullopt;
    auto found = names->find(name);
    if (found == names->end() || !watched->unchanged(name, found->second.at)) return std::nullopt;
    return found->second.stamp;
}

void KnownStamps::remember(const std::string& path, const FileStamp& stamp) {
    auto [folder, name] = folderAndName(path);
    auto names = folders_.find(folder);
    if (names == folders_.end()) names = folders_.emplace(std::string(folder), Names()).first;
    names->second[std::string(name)] = {stamp, watch_.current()};
}

void KnownStamps::settled(std::string_view folder) {
    auto found = settled_.find(folder);
    if (found == settled_.end()) found = settled_.emplace(std::string(folder), 0).first;
    found->second = watch_.current();
}

bool KnownStamps::quiet(std::string_view folder) const {
    auto found = settled_.find(folder);
    if (found == settled_.end()) return false;
    const FolderWatch::Folder* watched = watch_.folder(folder);
    return watched && watched->quietSince(found->second);
}

}  // namespace olvex::platform
