/*
 * Answers from memory what stamp a file has, as long as the folder watch reports no change. Two
 * records serve this: a stamp with its watch mark for single files, and one mark for a whole
 * settled folder. A lookup through in() tries the folder's mark first, then the file's own, and
 * finds nothing in an unwatched folder.
 */
#include "platform/linux/item_cache/known_stamps.h"

namespace olvex::platform {

KnownStamps::InFolder KnownStamps::in(std::string_view folder) const {
    InFolder found;
    found.watched = watch_.folder(folder);
    if (auto names = folders_.find(folder); names != folders_.end()) found.names = &names->second;
    if (auto settled = settled_.find(folder); settled != settled_.end())
        found.settled = settled->second;
    return found;
}

std::optional<FileStamp> KnownStamps::InFolder::find(std::string_view name,
                                                     const FileStamp& summaryStamp) const {
    if (!watched) return std::nullopt;
    // Unchanged since the folder settled, the file has the stamp its summary was kept with: a
    // summary is kept anew only of a file read again, and that is one reported of.
    if (settled && watched->unchanged(name, *settled)) return summaryStamp;
    // Reached when the folder never settled or the file was reported since; a stamp remembered
    // after that report can still answer.
    if (!names) return std::nullopt;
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
    // This frees the names an earlier InFolder may point to, so call in() again afterwards.
    if (auto names = folders_.find(folder); names != folders_.end()) folders_.erase(names);
}

bool KnownStamps::quiet(std::string_view folder) const {
    auto found = settled_.find(folder);
    if (found == settled_.end()) return false;
    const FolderWatch::Folder* watched = watch_.folder(folder);
    // A folder no longer watched counts as not quiet, even if it once settled.
    return watched && watched->quietSince(found->second);
}

}  // namespace olvex::platform
