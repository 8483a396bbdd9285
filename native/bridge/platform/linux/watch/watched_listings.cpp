#include "platform/linux/watch/watched_listings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>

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
    // An entry through a link to a folder is itself watched when it is listed; an item file
    // through a link is followed where it leads; any other changes unseen.
    looking.entry = [this, &seen, items](const std::string& folder, std::string_view name,
                                         unsigned char type) {
        const bool item = !items.empty() && vdir::isItemName(name, items);
        if (type == DT_DIR && !item) return;
        std::lock_guard<std::mutex> hold(linksLock_);
        links_.push_back({&seen, folder, std::string(name), item && type == DT_REG});
    };
    return looking;
}

namespace {

// Where the symbolic link at `path` leads, as the folder and the name of a regular file that is
// not itself a link; absent otherwise.
std::optional<std::pair<std::string, std::string>> linkTarget(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    fs::path whole =
        fs::path(target).is_absolute() ? fs::path(target) : fs::path(path).parent_path() / target;
    whole = whole.lexically_normal();
    // The file the link reaches must be the one at that path: ".." after a folder reached
    // through a link leads elsewhere than the text says.
    struct stat info {
    }, reached{};
    if (::lstat(whole.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::stat(path.c_str(), &reached) != 0 || reached.st_dev != info.st_dev ||
        reached.st_ino != info.st_ino) {
        return std::nullopt;
    }
    if (!whole.has_filename() || whole.parent_path().empty()) return std::nullopt;
    return std::pair{whole.parent_path().string(), whole.filename().string()};
}

}  // namespace

void WatchedListings::coverLinks() {
    for (const auto& met : links_) {
        const std::string path = met.folder + '/' + met.name;
        auto target = met.coverable ? linkTarget(path) : std::nullopt;
        // Once watched, the target must still be where the link leads: from then on every change
        // is reported.
        const bool covered = target && watch_->watch(target->first) && linkTarget(path) == target;
        if (covered) {
            watch_->follow(met.folder, met.name, target->first, target->second);
        } else {
            watch_->cannotSee(met.folder, met.name);
            met.seen->sure = false;
        }
    }
    links_.clear();
}

std::vector<vdir::Collection> WatchedListings::collections(const fs::path& root, Seen& seen) {
    if (!watch_) return vdir::scanCollections(root);
    seen = {};
    auto looking = lookingFor(seen, {});
    auto found = vdir::scanCollections(root, &looking);
    coverLinks();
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

std::vector<const std::vector<std::string>*> WatchedListings::itemFilesOf(
    const std::vector<const fs::path*>& folders, std::string_view extension) {
    std::vector<const fs::path*> stale;
    for (const auto* folder : folders) {
        auto kept = itemFiles_.find(folder->native());
        if (kept == itemFiles_.end() || !holds(kept->second.first)) stale.push_back(folder);
    }
    if (!stale.empty() && !watch_) {
        auto listed = vdir::itemFilesOf(stale, extension);
        for (size_t i = 0; i < stale.size(); ++i)
            itemFiles_[stale[i]->native()] = {Seen{}, std::move(listed[i])};
    } else if (!stale.empty()) {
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
        coverLinks();
        for (size_t i = 0; i < stale.size(); ++i)
            itemFiles_[stale[i]->native()] = {std::move(seen[i]), std::move(listed[i])};
    }
    std::vector<const std::vector<std::string>*> out;
    out.reserve(folders.size());
    for (const auto* folder : folders) out.push_back(&itemFiles_.at(folder->native()).second);
    return out;
}

const std::vector<vdir::AccountFolder>& WatchedListings::accountItems(const fs::path& root,
                                                                      std::string_view extension) {
    auto& kept = accounts_[root.native()];
    if (holds(kept.first)) return kept.second;
    if (!watch_) {
        kept.second = vdir::scanAccountItems(root, extension);
        return kept.second;
    }
    Seen seen;
    auto looking = lookingFor(seen, extension);
    auto found = vdir::scanAccountItems(root, extension, &looking);
    coverLinks();
    kept = {std::move(seen), std::move(found)};
    return kept.second;
}

}  // namespace olvex::platform
