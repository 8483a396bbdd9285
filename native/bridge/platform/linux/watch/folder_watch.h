#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olvex::platform {

// What the kernel (inotify) reports of changes in some folders, for a process that runs for
// long and would otherwise look at every file again on every call. It answers one question: has
// anything been reported about this entry of this folder since a mark? Where the kernel cannot
// promise a report (no watch to be had, the queue overflowed, a file system that does not
// report, a name the caller knows the watch cannot see) the answer is "it may have changed", so
// the caller looks at the file itself, as without a watch. Not for several threads, except the
// const questions between two refresh() calls.
class FolderWatch {
  public:
    // Orders what was seen: everything reported up to one refresh() comes before its mark.
    using Mark = uint64_t;

    struct Options {
        // Watches this object takes at most, leaving the user's others to other programs.
        size_t mostWatches = 4096;
        // Whether changes on a file system of that type (statfs's f_type) reach inotify; remote
        // and user-space file systems change without telling it.
        std::function<bool(int64_t)> reports = fileSystemReportsChanges;
    };
    static bool fileSystemReportsChanges(int64_t type);

    FolderWatch() : FolderWatch(Options{}) {}
    explicit FolderWatch(Options options);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    // Takes in everything the kernel has queued, without waiting, and checks that each watched
    // folder's path still leads to the folder watched; the mark to remember what is looked at
    // next by.
    Mark refresh();
    // The mark of the last refresh().
    Mark current() const { return current_; }

    // Watches the folder at `path` (after symbolic links) from now on, unless it is watched
    // already; false when it cannot be. Watch a folder before listing it or its files.
    bool watch(const std::string& path);
    // Whether nothing was reported of the entry `name` of the watched folder since `since`, the
    // folder watched at its path all along.
    bool unchanged(std::string_view folder, std::string_view name, Mark since) const;
    // Whether no entry of the watched folder was made, removed or renamed since `since`.
    bool entriesUnchanged(std::string_view folder, Mark since) const;
    // The entry `name` of a watched folder changes where the watch does not see it (a symbolic
    // link to a file elsewhere): unchanged() says no for it until the folder's entry is replaced.
    void cannotSee(std::string_view folder, std::string_view name);
    // The entry `name` of a watched folder is a symbolic link to the entry `targetName` of the
    // watched folder `targetFolder`: what is reported of the target counts for the link.
    void follow(const std::string& folder, std::string_view name, const std::string& targetFolder,
                std::string_view targetName);

    size_t watches() const { return folders_.size(); }

    // Looks names up by view: a call asks of every file of the store.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>()(name);
        }
    };

    // One watched folder, for many questions in a row; valid until the next refresh().
    class Folder {
      public:
        // As FolderWatch::unchanged for an entry of this folder.
        bool unchanged(std::string_view name, Mark since) const;
        // Whether nothing at all was reported of the folder since, nor is there an entry the
        // watch cannot see.
        bool quietSince(Mark since) const {
            return from <= since && everything <= since && latest <= since && unseen.empty();
        }

      private:
        friend class FolderWatch;
        int wd = -1;
        uint64_t device = 0, inode = 0;
        Mark from = 0;        // watched since
        Mark everything = 0;  // every entry may have changed then (a queue overflow)
        Mark entries = 0;     // an entry was last made, removed or renamed
        Mark latest = 0;      // anything was last reported
        std::unordered_map<std::string, Mark, NameHash, std::equal_to<>> names;  // last reports
        std::set<std::string, std::less<>> unseen;
    };
    // The watched folder at that path; null when it is not watched.
    const Folder* folder(std::string_view path) const;

  private:
    void drop(const std::string& path);
    void take(int wd, uint32_t mask, std::string_view name, Mark at);

    // A link that follow() was told of: the folder and the name it is found by.
    struct Link {
        std::string folder, name;
        bool operator==(const Link&) const = default;
    };
    // Marks the link as reported at `at`, its folder's entries too when the target's entry was
    // made, removed or renamed (a link to nothing is listed as nothing).
    void reportLink(const Link& link, bool entry, Mark at);

    Options options_;
    // By the target's folder and name.
    std::map<std::string, std::multimap<std::string, Link, std::less<>>, std::less<>> links_;
    int fd_ = -1;
    Mark current_ = 1;
    std::map<std::string, Folder, std::less<>> folders_;
    std::unordered_map<int, std::vector<std::string>> paths_;  // one inode may have two paths
};

}  // namespace olvex::platform
