#include "platform/linux/watch/watched_listings.h"

#include <dirent.h>

#include <algorithm>
#include <mutex>

namespace olvex::platform {
namespace fs = std::filesystem;

bool WatchedListings::holds(const Seen& seen) const {
    if (!watch_ || !seen.sure) return false;
    return std::all_of(
               seen.folders.begin(), seen.folders.end(),
               [&](const std::string& f) { return watch_->entriesUnchanged(f, seen.at); }) &&
           std::all_of(seen.files.begin(), seen.files.end(), [&](const auto& file) {
               return watch_->unchanged(file.first, file.second, seen.at);
           });
}

vdir::Looking WatchedListings::lookingFor(Seen& seen, std::string_view items) {
    seen.at = watch_->current();
    seen.sure = true;
    vdir::Looking looking;
    looking.folder = [this, &seen](const std::string& folder) {
        seen.sure = watch_->watch(folder) && seen.sure;
        seen.folders.push_back(folder);
    };
    // An entry through a link to a folder is itself watched when it is listed; any other, and
    // an item file through a link, changes where no watch of this folder sees it.
    looking.entry = [this, &seen, items](const std::string& folder, std::string_view name,
                                         unsigned char type) {
        if (type == DT_DIR && (items.empty() || !vdir::isItemName(name, items))) return;
        std::lock_guard<std::mutex> hold(unseenLock_);
        seen.sure = false;
        unseen_.emplace_back(folder, name);
    };
    return looking;
}

void WatchedListings::noteUnseen() {
    for (const auto& [folder, name] : unseen_) watch_->cannotSee(folder, name);
    unseen_.clear();
}

std::vector<vdir::Collection> WatchedListings::collections(const fs::path& root, Seen& seen) {
    if (!watch_) return vdir::scanCollections(root);
    seen = {};
    auto looking = lookingFor(seen, {});
    auto found = vdir::scanCollections(root, &looking);
    noteUnseen();
    // A collection's own folder is looked into only for its displayname.
    std::vector<std::string> listed;
    for (auto& folder : seen.folders) {
        bool collection = std::any_of(found.begin(), found.end(), [&](const vdir::Collection& c) {
            return c.path.native() == folder;
        });
        if (!collection) listed.push_back(std::move(folder));
    }
    seen.folders = std::move(listed);
    for (const auto& c : found) seen.files.emplace_back(c.path.native(), "displayname");
    return found;
}

std::vector<std::vector<std::string>> WatchedListings::itemFilesOf(
    const std::vector<const fs::path*>& folders, std::string_view extension) {
    if (!watch_) return vdir::itemFilesOf(folders, extension);
    std::vector<const fs::path*> stale;
    for (const auto* folder : folders) {
        auto kept = itemFiles_.find(folder->native());
        if (kept == itemFiles_.end() || !holds(kept->second.first)) stale.push_back(folder);
    }
    if (!stale.empty()) {
        std::vector<Seen> seen(stale.size());
        std::vector<vdir::Looking> lookings;
        for (size_t i = 0; i < stale.size(); ++i) {
            lookings.push_back(lookingFor(seen[i], extension));
            lookings[i].folder(stale[i]->native());
        }
        // The folders are watched now; the readers list them, each entry told to its folder's.
        vdir::Looking onThreads;
        onThreads.entry = [&](const std::string& folder, std::string_view name,
                              unsigned char type) {
            for (size_t i = 0; i < stale.size(); ++i) {
                if (stale[i]->native() == folder) lookings[i].entry(folder, name, type);
            }
        };
        auto listed = vdir::itemFilesOf(stale, extension, &onThreads);
        noteUnseen();
        for (size_t i = 0; i < stale.size(); ++i)
            itemFiles_[stale[i]->native()] = {std::move(seen[i]), std::move(listed[i])};
    }
    std::vector<std::vector<std::string>> out;
    out.reserve(folders.size());
    for (const auto* folder : folders) out.push_back(itemFiles_.at(folder->native()).second);
    return out;
}

std::vector<vdir::AccountFolder> WatchedListings::accountItems(const fs::path& root,
                                                               std::string_view extension) {
    if (!watch_) return vdir::scanAccountItems(root, extension);
    auto kept = accounts_.find(root.native());
    if (kept != accounts_.end() && holds(kept->second.first)) return kept->second.second;
    Seen seen;
    auto looking = lookingFor(seen, extension);
    auto found = vdir::scanAccountItems(root, extension, &looking);
    noteUnseen();
    accounts_[root.native()] = {std::move(seen), found};
    return found;
}

}  // namespace olvex::platform
