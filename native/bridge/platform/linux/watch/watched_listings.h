#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/vdir/collections.h"
#include "platform/linux/watch/folder_watch.h"

namespace olvex::platform {

// The listings of a store's folders, kept while a folder watch promises that nothing in them
// changed, and made afresh each time without one (or where the watch cannot promise).
class WatchedListings {
  public:
    // What one look at the store depended on, and when it was taken.
    struct Seen {
        FolderWatch::Mark at = 0;
        bool sure = false;  // every folder watched, and no entry that the watch cannot see
        std::vector<std::string> folders;                        // whose entries it listed
        std::vector<std::pair<std::string, std::string>> files;  // (folder, name) it read
    };

    // The watch to keep listings by, from now on; none (the default) keeps nothing.
    void use(FolderWatch* watch) { watch_ = watch; }
    FolderWatch* watch() const { return watch_; }
    // Takes in the watch's reports; the first thing of every call that reads the store.
    void refresh() {
        if (watch_) watch_->refresh();
    }

    // Whether the watch promises that what `seen` depended on is as it was.
    bool holds(const Seen& seen) const;

    // vdir::scanCollections, with what it depended on in `seen`: the folders of the accounts,
    // each collection's displayname.
    std::vector<vdir::Collection> collections(const std::filesystem::path& root, Seen& seen);
    // vdir::itemFilesOf, each folder's listing kept while it holds; the listings last until the
    // next call.
    std::vector<const std::vector<std::string>*> itemFilesOf(
        const std::vector<const std::filesystem::path*>& folders, std::string_view extension);
    // vdir::scanAccountItems, kept while it holds; the listing lasts until the next call.
    const std::vector<vdir::AccountFolder>& accountItems(const std::filesystem::path& root,
                                                         std::string_view extension);

  private:
    // A Looking that watches each folder before it is listed and notes in `seen` what the
    // watch cannot see; `items` (an extension) makes every entry reached through a link such.
    vdir::Looking lookingFor(Seen& seen, std::string_view items);
    // Watches where the item links that the last listing met lead (a regular file, not through
    // another link, in a folder that can be watched), and tells the watch of the others, which
    // it cannot see.
    void coverLinks();

    FolderWatch* watch_ = nullptr;
    struct MetLink {
        Seen* seen;
        std::string folder, name;
        bool coverable;  // an item reached through a link to a regular file
    };
    std::mutex linksLock_;
    std::vector<MetLink> links_;
    std::map<std::string, std::pair<Seen, std::vector<std::string>>, std::less<>> itemFiles_;
    std::map<std::string, std::pair<Seen, std::vector<vdir::AccountFolder>>, std::less<>> accounts_;
};

}  // namespace olvex::platform
