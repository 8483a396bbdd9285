#include "platform/linux/vdir/collections.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "frame/text.h"
#include "platform/regular_file.h"

namespace olvex::platform::vdir {
namespace fs = std::filesystem;
namespace {

// Hands take(name, type) each entry of a directory that `wanted` keeps, hidden ones left out,
// with its type after symbolic links: DT_DIR, DT_REG, or DT_UNKNOWN for anything else. Only
// links and entries of an unknown type are stat'ed, and only those `wanted` keeps. Nothing when
// the directory cannot be read.
template <class Wanted, class Take>
void forEachEntry(const fs::path& dir, const Wanted& wanted, const Take& take,
                  const Looking* looking = nullptr) {
    if (looking && looking->folder) looking->folder(dir.native());
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name.front() == '.' || !wanted(name)) continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info {};
            const bool found = ::fstatat(::dirfd(listing), entry->d_name, &info, 0) == 0;
            type = !found                  ? DT_UNKNOWN
                   : S_ISDIR(info.st_mode) ? DT_DIR
                   : S_ISREG(info.st_mode) ? DT_REG
                                           : DT_UNKNOWN;
            if (looking && looking->entry) looking->entry(dir.native(), name, type);
            if (!found) continue;
        }
        take(name, type);
    }
    ::closedir(listing);
}

// The names of a directory's entries that `wanted` keeps and that are directories
// (wantDirectories) or regular files, after symbolic links, in byte order.
template <class Wanted>
std::vector<std::string> sortedNames(const fs::path& dir, bool wantDirectories,
                                     const Wanted& wanted, const Looking* looking = nullptr) {
    std::vector<std::string> names;
    forEachEntry(
        dir, wanted,
        [&](std::string_view name, unsigned char type) {
            if (type == (wantDirectories ? DT_DIR : DT_REG)) names.emplace_back(name);
        },
        looking);
    std::sort(names.begin(), names.end());
    return names;
}

// Each name as a path in the folder, made in one allocation: a listing makes thousands.
void prefixAll(std::vector<std::string>& names, const std::string& folder) {
    for (auto& name : names) {
        std::string path;
        path.reserve(folder.size() + 1 + name.size());
        path.append(folder).append(1, '/').append(name);
        name = std::move(path);
    }
}

// Collections listed at once besides the calling thread's own.
constexpr size_t kMostListingThreads = 4;

bool anyName(std::string_view) {
    return true;
}

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a) == lower(b);
    });
}

}  // namespace

bool isItemName(std::string_view name, std::string_view extension) {
    return name.size() > extension.size() && name.front() != '.' &&
           endsWithIgnoringCase(name, extension);
}

bool isLeftoverName(std::string_view name) {
    if (name.size() == 11 && name.starts_with("tmp")) {
        return name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", 3) ==
               std::string_view::npos;
    }
    const size_t mark = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2)
        return false;
    return mark + 5 < name.size() &&
           name.find_first_not_of("0123456789", mark + 5) == std::string_view::npos;
}

std::vector<Collection> scanCollections(const fs::path& root, const Looking* looking) {
    std::vector<Collection> out;
    for (const auto& account : sortedNames(root, true, anyName, looking)) {
        for (const auto& id : sortedNames(root / account, true, anyName, looking)) {
            Collection c{id, {}, account, root / account / id};
            if (looking && looking->folder) looking->folder(c.path.native());
            if (auto name = readRegularFile(c.path / "displayname", 64 << 10))
                c.title = trimWhitespace(*name);
            if (c.title.empty()) c.title = c.id;
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::vector<fs::path> scanAccountFolders(const fs::path& root, std::string_view extension) {
    std::vector<fs::path> out;
    auto notAnItem = [&](std::string_view name) { return !isItemName(name, extension); };
    for (const auto& account : sortedNames(root, true, anyName)) {
        out.push_back(root / account);
        for (const auto& collection : sortedNames(root / account, true, notAnItem))
            out.push_back(root / account / collection);
    }
    return out;
}

namespace {

// The directories (named unlike an item) and the item files of one folder, each by name, from
// one listing: an account's own folder may hold tens of thousands of items.
std::pair<std::vector<std::string>, std::vector<std::string>> foldersAndItems(
    const fs::path& folder, std::string_view extension, const Looking* looking) {
    std::vector<std::string> folders, items;
    forEachEntry(
        folder, anyName,
        [&](std::string_view name, unsigned char type) {
            bool item = isItemName(name, extension);
            if (type == DT_DIR && !item) folders.emplace_back(name);
            if (type == DT_REG && item) items.emplace_back(name);
        },
        looking);
    std::sort(folders.begin(), folders.end());
    std::sort(items.begin(), items.end());
    prefixAll(items, folder.native());
    return {std::move(folders), std::move(items)};
}

}  // namespace

std::vector<AccountFolder> scanAccountItems(const fs::path& root, std::string_view extension,
                                            const Looking* looking) {
    std::vector<AccountFolder> out;
    for (const auto& account : sortedNames(root, true, anyName, looking)) {
        auto [collections, items] = foldersAndItems(root / account, extension, looking);
        out.push_back({root / account, std::move(items)});
        for (const auto& collection : collections) {
            fs::path path = root / account / collection;
            auto inside = foldersAndItems(path, extension, looking).second;
            out.push_back({std::move(path), std::move(inside)});
        }
    }
    return out;
}

std::vector<std::string> itemFiles(const fs::path& collection, std::string_view extension,
                                   const Looking* looking) {
    auto item = [&](std::string_view name) { return isItemName(name, extension); };
    std::vector<std::string> files = sortedNames(collection, false, item, looking);
    prefixAll(files, collection.native());
    return files;
}

std::vector<std::vector<std::string>> itemFilesOf(const std::vector<const fs::path*>& collections,
                                                  std::string_view extension,
                                                  const Looking* looking) {
    std::vector<std::vector<std::string>> files(collections.size());
    // Every folder is told of on this thread, before any is listed.
    Looking onThreads;
    if (looking) {
        if (looking->folder) {
            for (const auto* c : collections) looking->folder(c->native());
        }
        onThreads.entry = looking->entry;
    }
    std::vector<std::thread> others;
    auto list = [&](size_t i) {
        files[i] = itemFiles(*collections[i], extension, looking ? &onThreads : nullptr);
    };
    try {
        for (size_t i = 1; i < collections.size() && others.size() < kMostListingThreads; ++i)
            others.emplace_back(list, i);
    } catch (const std::system_error&) {
        // No more threads to be had: this thread lists the rest.
    }
    for (size_t i = others.size() + 1; i < collections.size(); ++i) list(i);
    if (!collections.empty()) list(0);
    for (auto& t : others) t.join();
    return files;
}

ItemFile readItemFile(const std::string& path, size_t readAtMost) {
    // Four system calls a file, since a listing reads thousands: the open (O_NONBLOCK keeps a
    // FIFO from waiting for a writer, and changes nothing for a regular file), one fstat, reads
    // until one comes back short, which for a regular file is its end, and the close.
    ItemFile file;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return file;
    struct stat& info = file.info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return file;
    }
    auto size = static_cast<uint64_t>(info.st_size);
    if (size > readAtMost) {
        ::close(fd);
        file.state = size > kMaxItemFileSize ? ItemFile::State::tooLarge : ItemFile::State::later;
        return file;
    }
    // One byte more than the size, to see the end, or a file that has grown since.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > kMaxItemFileSize) break;
            text.resize(std::min(text.size() * 2, kMaxItemFileSize + 1));
        }
        size_t wanted = text.size() - filled;
        ssize_t n = ::read(fd, text.data() + filled, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return file;
        }
        filled += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < wanted) break;
    }
    ::close(fd);
    if (filled > kMaxItemFileSize) {
        file.state = ItemFile::State::tooLarge;
        return file;
    }
    text.resize(filled);
    file.state = ItemFile::State::read;
    file.text = std::move(text);
    return file;
}

std::string tooLargeMessage(const fs::path& path) {
    return "The file " + path.string() + " holds more than " +
           std::to_string(kMaxItemFileSize >> 20) +
           " MiB, the most one item file may hold, so it is not read. Split it into smaller "
           "files, or move it out of the folder.";
}

std::optional<std::string> readRegularFile(const fs::path& path, size_t maxSize) {
    std::string text;
    if (platform::readRegularFile(path.string(), maxSize, text) != 0) return std::nullopt;
    return text;
}

}  // namespace olvex::platform::vdir
