#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::platform::vdir {

// The most one item file may hold, for reading and writing alike: more than a real calendar
// export with its attachments or an address book with its photos. A larger file is never read,
// not even in part, and never written.
inline constexpr size_t kMaxItemFileSize = 64u << 20;

// One collection of a vdir store: <root>/<account>/<id>/, one iCalendar object per *.ics file.
struct Collection {
    std::string id;       // the directory name
    std::string title;    // the displayname file's text, trimmed; else the id
    std::string account;  // the account directory's name
    std::filesystem::path path;
};

// The rule for what a collection holds: an entry whose name ends in `extension` (".ics",
// ".vcf"), compared without regard to ASCII case, after at least one other character, and does
// not start with "." (hidden files, and the temporary files of vdirsyncer and our own writes).
bool isItemName(std::string_view name, std::string_view extension);

// Whether a name in a collection is a temporary file that a killed writer left behind: ours
// (.NAME.tmp-DIGITS) or vdirsyncer's ("tmp" and eight of [a-z0-9_], as Python's mkstemp names
// them beside the file it replaces).
bool isLeftoverName(std::string_view name);

// Told of what a listing looks at, for a caller that watches the folders for changes: each
// folder before it is listed or a file in it read, and each entry met through a symbolic link
// (or of a type the listing had to ask for), with its type after the link (DT_DIR, DT_REG, or
// DT_UNKNOWN for anything else), whose target may change where a watch of the folder does not
// see it. `entry` may be told from several threads at once.
struct Looking {
    std::function<void(const std::string& folder)> folder;
    std::function<void(const std::string& folder, std::string_view name, unsigned char type)> entry;
};

// Every collection below root, by account name and then id (byte order); nothing when root
// does not exist. Entries that are not directories, and hidden ones, are skipped.
std::vector<Collection> scanCollections(const std::filesystem::path& root,
                                        const Looking* looking = nullptr);

// The folders of an account layout, as vdirsyncer keeps address books: every directory below
// root is an account, whose items lie in it (<root>/<account>/*.vcf) or in its collections, the
// directories inside it (<root>/<account>/<collection>/*.vcf). Accounts by name, and in each
// the account's own folder first, then its collections by name. Hidden directories, and
// directories named like an item, are skipped; nothing deeper is looked at.
std::vector<std::filesystem::path> scanAccountFolders(const std::filesystem::path& root,
                                                      std::string_view extension);

// The same folders, each with its item files by name, every folder listed once.
struct AccountFolder {
    std::filesystem::path path;
    std::vector<std::string> items;
};
std::vector<AccountFolder> scanAccountItems(const std::filesystem::path& root,
                                            std::string_view extension,
                                            const Looking* looking = nullptr);

// The item files of a collection (regular files after links whose names follow isItemName), by
// name. Paths as texts: a listing makes tens of thousands, and a path object costs several
// times a text to make.
std::vector<std::string> itemFiles(const std::filesystem::path& collection,
                                   std::string_view extension = ".ics",
                                   const Looking* looking = nullptr);
// The item files of each of several collections, the collections listed side by side on a few
// threads: a large account's listing waits mostly on the file system.
std::vector<std::vector<std::string>> itemFilesOf(
    const std::vector<const std::filesystem::path*>& collections,
    std::string_view extension = ".ics", const Looking* looking = nullptr);

// One item file, read whole or not at all.
struct ItemFile {
    enum class State {
        read,        // `text` holds the whole file
        unreadable,  // missing, not a regular file (a FIFO is never waited on), or unreadable
        tooLarge,    // more than kMaxItemFileSize bytes; nothing of it was read
        later,       // more than the caller wanted read now, within the bound; not read
    };
    State state = State::unreadable;
    std::string text;
    struct stat info {};  // what fstat said of the open file, before it was read
};
// The file at `path`; one larger than `readAtMost` (and at most the bound) is left for later.
ItemFile readItemFile(const std::string& path, size_t readAtMost = kMaxItemFileSize);

// The plain message for a file that is too large to be read: it names the file and the bound.
std::string tooLargeMessage(const std::filesystem::path& path);

// A whole regular file of at most maxSize bytes; absent when the path is missing, not a regular
// file (a FIFO is never waited on), unreadable or too large.
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           size_t maxSize = kMaxItemFileSize);

}  // namespace olvex::platform::vdir
