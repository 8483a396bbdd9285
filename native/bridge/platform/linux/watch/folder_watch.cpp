#include "platform/linux/watch/folder_watch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace olvex::platform {
namespace {

// An entry made, removed or renamed, which changes a listing; any other report changes one file.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr uint32_t kWatchMask =
    kEntryEvents | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// Names remembered per folder; past that, one mark stands for all of them.
constexpr size_t kMostNames = 16384;

bool sameFolder(const std::string& path, uint64_t device, uint64_t inode) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           static_cast<uint64_t>(info.st_dev) == device &&
           static_cast<uint64_t>(info.st_ino) == inode;
}

}  // namespace

bool FolderWatch::fileSystemReportsChanges(int64_t type) {
    // Local file systems, where every change passes through this kernel. Network file systems
    // (NFS, SMB, 9p), FUSE and the like are left out: their files change elsewhere.
    static constexpr int64_t kLocal[] = {
        EXT4_SUPER_MAGIC,     XFS_SUPER_MAGIC,   BTRFS_SUPER_MAGIC,
        TMPFS_MAGIC,          F2FS_SUPER_MAGIC,  RAMFS_MAGIC,
        REISERFS_SUPER_MAGIC, MSDOS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC,
        0x2FC12FC1,  // zfs
        0xCA451A4E,  // bcachefs
        0x3153464A,  // jfs
        0x2011BAB0,  // exfat
        0x5346544E,  // ntfs
    };
    return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}

FolderWatch::FolderWatch(Options options)
    : options_(std::move(options)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::watch(const std::string& path) {
    if (folders_.count(path)) return true;
    if (fd_ < 0 || folders_.size() >= options_.mostWatches) return false;
    struct stat before {};
    struct statfs system {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISDIR(before.st_mode) ||
        ::statfs(path.c_str(), &system) != 0 ||
        !options_.reports(static_cast<int64_t>(system.f_type))) {
        return false;
    }
    const int wd = ::inotify_add_watch(fd_, path.c_str(), kWatchMask | IN_ONLYDIR);
    if (wd < 0) return false;  // the user's watch limit (ENOSPC), or the folder went
    // The watch is on whatever the path led to when it was added: the same folder as before, or
    // the watch is not trusted.
    auto device = static_cast<uint64_t>(before.st_dev);
    auto inode = static_cast<uint64_t>(before.st_ino);
    auto& paths = paths_[wd];
    if (!sameFolder(path, device, inode)) {
        if (paths.empty()) {
            ::inotify_rm_watch(fd_, wd);
            paths_.erase(wd);
        }
        return false;
    }
    paths.push_back(path);
    Folder& folder = folders_[path];
    folder.wd = wd;
    folder.device = device;
    folder.inode = inode;
    folder.from = current_;
    return true;
}

void FolderWatch::drop(const std::string& path) {
    auto found = folders_.find(path);
    if (found == folders_.end()) return;
    // Links into the folder can no longer be followed: each counts as changed.
    if (auto targets = links_.find(path); targets != links_.end()) {
        for (const auto& [name, link] : targets->second) reportLink(link, true, current_);
        links_.erase(targets);
    }
    const int wd = found->second.wd;
    folders_.erase(found);
    auto& paths = paths_[wd];
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    if (paths.empty()) {
        ::inotify_rm_watch(fd_, wd);  // already gone after IN_IGNORED, which changes nothing
        paths_.erase(wd);
    }
}

void FolderWatch::take(int wd, uint32_t mask, std::string_view name, Mark at) {
    if (mask & IN_Q_OVERFLOW) {
        // Reports were lost: anything anywhere may have changed.
        for (auto& [path, folder] : folders_) folder.everything = folder.latest = at;
        return;
    }
    auto paths = paths_.find(wd);
    if (paths == paths_.end()) return;
    if (mask & kFolderGone) {
        for (const auto& path : std::vector<std::string>(paths->second)) drop(path);
        return;
    }
    if (name.empty()) return;  // the folder's own times or mode: nothing listed changes
    for (const auto& path : paths->second) {
        Folder& folder = folders_.at(path);
        folder.latest = at;
        if (mask & kEntryEvents) {
            folder.entries = at;
            if (auto unseen = folder.unseen.find(name); unseen != folder.unseen.end())
                folder.unseen.erase(unseen);
        }
        if (folder.names.size() >= kMostNames) {
            folder.names.clear();
            folder.everything = at;
        }
        if (auto known = folder.names.find(name); known != folder.names.end()) {
            known->second = at;
        } else {
            folder.names.emplace(name, at);
        }
        if (auto targets = links_.find(path); targets != links_.end()) {
            auto [first, last] = targets->second.equal_range(name);
            for (auto link = first; link != last; ++link)
                reportLink(link->second, (mask & kEntryEvents) != 0, at);
        }
    }
}

void FolderWatch::reportLink(const Link& link, bool entry, Mark at) {
    auto found = folders_.find(link.folder);
    if (found == folders_.end()) return;
    Folder& folder = found->second;
    folder.latest = at;
    if (entry) folder.entries = at;
    if (folder.names.size() >= kMostNames) {
        folder.names.clear();
        folder.everything = at;
    }
    folder.names.insert_or_assign(link.name, at);
}

void FolderWatch::follow(const std::string& folder, std::string_view name,
                         const std::string& targetFolder, std::string_view targetName) {
    auto& targets = links_[targetFolder];
    Link link{folder, std::string(name)};
    auto [first, last] = targets.equal_range(targetName);
    for (auto known = first; known != last; ++known) {
        if (known->second == link) return;
    }
    targets.emplace(std::string(targetName), std::move(link));
}

FolderWatch::Mark FolderWatch::refresh() {
    const Mark at = ++current_;
    if (fd_ < 0) return at;
    alignas(inotify_event) char buffer[64 << 10];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
            take(event->wd, event->mask, name, at);
            p += sizeof(inotify_event) + event->len;
        }
    }
    // A folder reached through a link, or below a folder renamed, may no longer be what its path
    // leads to; nothing is reported of that.
    std::vector<std::string> moved;
    for (const auto& [path, folder] : folders_) {
        if (!sameFolder(path, folder.device, folder.inode)) moved.push_back(path);
    }
    for (const auto& path : moved) drop(path);
    return at;
}

const FolderWatch::Folder* FolderWatch::folder(std::string_view path) const {
    auto found = folders_.find(path);
    return found == folders_.end() ? nullptr : &found->second;
}

bool FolderWatch::Folder::unchanged(std::string_view name, Mark since) const {
    if (from > since || everything > since) return false;
    if (!unseen.empty() && unseen.count(name)) return false;
    if (latest <= since) return true;  // nothing reported since: no name to look up
    auto found = names.find(name);
    return found == names.end() || found->second <= since;
}

bool FolderWatch::unchanged(std::string_view folder, std::string_view name, Mark since) const {
    const Folder* f = this->folder(folder);
    return f && f->unchanged(name, since);
}

bool FolderWatch::entriesUnchanged(std::string_view folder, Mark since) const {
    const Folder* f = this->folder(folder);
    return f && f->from <= since && f->everything <= since && f->entries <= since;
}

void FolderWatch::cannotSee(std::string_view folder, std::string_view name) {
    auto found = folders_.find(folder);
    if (found != folders_.end()) found->second.unseen.emplace(name);
}

}  // namespace olvex::platform
