#include "platform/linux/item_cache/summary_cache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>

#include "platform/linux/item_cache/cache_file.h"

namespace olvex::platform {
namespace fs = std::filesystem;
namespace {

using cache_file::checksumOf;
using cache_file::damaged;
using cache_file::Database;
using cache_file::discard;
using cache_file::layoutOf;
using cache_file::open;
using cache_file::Statement;

// The layout of the file; another number is a file from another version, dropped and rebuilt.
// The rows have rowids, so that a folder's blob of tens of megabytes is read and written in
// place (sqlite3_blob_*) rather than copied whole through a statement.
constexpr int kLayout = 5;

int64_t nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<FileStamp> regularStamp(int result, const struct stat& info) {
    if (result != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<int64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

int64_t realTime() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// The entries of one folder in one blob, by name: per file its name, its stamp and its summary,
// the numbers as 8 bytes and the lengths as 4, in this machine's order (the file is this
// machine's).
void appendNumber(std::string& out, uint64_t n, size_t bytes) {
    char buffer[8];
    std::memcpy(buffer, &n, 8);
    out.append(buffer, bytes);
}

void appendEntry(std::string& out, std::string_view name, const FileStamp& s,
                 std::string_view summary) {
    appendNumber(out, name.size(), 4);
    out += name;
    for (uint64_t n : {s.device, s.inode, static_cast<uint64_t>(s.size),
                       static_cast<uint64_t>(s.modified), static_cast<uint64_t>(s.changed)})
        appendNumber(out, n, 8);
    appendNumber(out, summary.size(), 4);
    out += summary;
}

// An entry of a blob that parsed, read where it starts.
struct Decoded {
    std::string_view name;
    FileStamp stamp;
    std::string_view summary;
};

uint64_t numberAt(std::string_view blob, size_t at, size_t bytes) {
    uint64_t n = 0;
    std::memcpy(&n, blob.data() + at, bytes);
    return n;
}

std::string_view nameAt(std::string_view blob, size_t at) {
    return blob.substr(at + 4, numberAt(blob, at, 4));
}

Decoded decode(std::string_view blob, size_t at) {
    size_t nameSize = numberAt(blob, at, 4);
    size_t numbers = at + 4 + nameSize;
    uint64_t n[5];
    for (size_t i = 0; i < 5; ++i) n[i] = numberAt(blob, numbers + 8 * i, 8);
    size_t summaryAt = numbers + 40;
    return {blob.substr(at + 4, nameSize),
            FileStamp{n[0], n[1], static_cast<int64_t>(n[2]), static_cast<int64_t>(n[3]),
                      static_cast<int64_t>(n[4])},
            blob.substr(summaryAt + 4, numberAt(blob, summaryAt, 4))};
}

// The entries of a blob, by name; absent when it does not parse to its end, names a file twice
// or is too large to be placed.
template <class Entry>
std::optional<std::vector<Entry>> entriesOf(std::string_view blob) {
    if (blob.size() > UINT32_MAX) return std::nullopt;
    std::vector<Entry> entries;
    size_t at = 0;
    auto skip = [&](size_t bytes) {
        if (blob.size() - at < bytes) return false;
        at += bytes;
        return true;
    };
    while (at < blob.size()) {
        const size_t start = at;
        if (!skip(4) || !skip(numberAt(blob, start, 4)) || !skip(40) || !skip(4))
            return std::nullopt;
        if (!skip(numberAt(blob, at - 4, 4))) return std::nullopt;
        entries.push_back(Entry{static_cast<uint32_t>(start)});
    }
    auto byName = [&](const Entry& a, const Entry& b) {
        return nameAt(blob, a.at) < nameAt(blob, b.at);
    };
    if (!std::is_sorted(entries.begin(), entries.end(), byName))
        std::sort(entries.begin(), entries.end(), byName);
    auto twice = std::adjacent_find(
        entries.begin(), entries.end(),
        [&](const Entry& a, const Entry& b) { return nameAt(blob, a.at) == nameAt(blob, b.at); });
    if (twice != entries.end()) return std::nullopt;
    return entries;
}

// A stamp as the columns of a details row hold it, from the first bound parameter on.
void bindStamp(sqlite3_stmt* s, int first, const FileStamp& stamp) {
    int i = first;
    for (uint64_t n : {stamp.device, stamp.inode, static_cast<uint64_t>(stamp.size),
                       static_cast<uint64_t>(stamp.modified), static_cast<uint64_t>(stamp.changed)})
        sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(n));
}

// Whether a folder is surely gone; "" (the root's files) never is.
bool folderGone(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && ::stat(folder.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
    struct OpenFolder {
        std::string path;
        int fd = -1;
        ~OpenFolder() {
            if (fd >= 0) ::close(fd);
        }
    };
    thread_local OpenFolder folder;
    const std::string& whole = path;
    size_t slash = whole.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        struct stat info {};
        return regularStamp(::stat(path.c_str(), &info), info);
    }
    std::string_view parent(whole.data(), slash);
    if (folder.fd < 0 || folder.path != parent) {
        if (folder.fd >= 0) ::close(folder.fd);
        folder.path.assign(parent);
        folder.fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat info {};
    int result = folder.fd >= 0 ? ::fstatat(folder.fd, whole.c_str() + slash + 1, &info, 0)
                                : ::stat(path.c_str(), &info);
    return regularStamp(result, info);
}

std::optional<FileStamp> stampFrom(const struct stat& info) {
    return regularStamp(0, info);
}

// A read-only connection of the file's layout (none when there is no such file), and its one
// statement, for the details of one file after another.
class SummaryCache::DetailReader {
  public:
    explicit DetailReader(Database db) : db_(std::move(db)) {}

    std::optional<std::string> find(std::string_view folder, std::string_view name,
                                    const FileStamp& stamp) {
        if (!prepared_ && db_) {
            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2(db_.get(),
                               "SELECT device, inode, size, modified, changed, checksum, detail "
                               "FROM details WHERE folder = ? AND name = ?",
                               -1, &raw, nullptr);
            select_.reset(raw);
        }
        prepared_ = true;
        if (!select_) return std::nullopt;
        sqlite3_stmt* s = select_.get();
        sqlite3_bind_text(s, 1, folder.data(), static_cast<int>(folder.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        std::optional<std::string> found;
        if (sqlite3_step(s) == SQLITE_ROW) {
            uint64_t n[5];
            for (int i = 0; i < 5; ++i) n[i] = static_cast<uint64_t>(sqlite3_column_int64(s, i));
            const FileStamp kept{n[0], n[1], static_cast<int64_t>(n[2]), static_cast<int64_t>(n[3]),
                                 static_cast<int64_t>(n[4])};
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 6));
            std::string detail(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(s, 6)));
            if (kept == stamp &&
                static_cast<uint32_t>(sqlite3_column_int64(s, 5)) == checksumOf(detail))
                found = std::move(detail);
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return found;
    }

  private:
    Database db_;
    bool prepared_ = false;
    Statement select_;
};

SummaryCache::SummaryCache(fs::path file, WallClock clock)
    : file_(std::move(file)), clock_(clock ? std::move(clock) : WallClock(realTime)) {}

SummaryCache::~SummaryCache() = default;

int64_t SummaryCache::now() const {
    return clock_();
}

void SummaryCache::load() {
    loadRows(nullptr);
}

void SummaryCache::load(const std::vector<std::string_view>& folders) {
    loadRows(&folders);
}

void SummaryCache::loadRows(const std::vector<std::string_view>* wanted) {
    if (loaded_) return;
    std::vector<std::string_view> toRead;
    if (wanted) {
        for (auto folder : *wanted) {
            if (!looked_.count(folder)) toRead.push_back(folder);
        }
        std::sort(toRead.begin(), toRead.end());
        toRead.erase(std::unique(toRead.begin(), toRead.end()), toRead.end());
        if (toRead.empty()) return;
    }
    // A file that is missing, of another layout or unreadable is not looked at again: the next
    // flush makes it anew.
    loaded_ = true;
    std::error_code error;
    if (!fs::exists(file_, error)) return;
    Database db = open(file_, SQLITE_OPEN_READONLY);
    if (!db) return;
    int code = SQLITE_OK;
    int layout = layoutOf(db.get(), code);
    if (damaged(code)) {
        db.reset();
        discard(file_);
        return;
    }
    if (layout != kLayout) return;  // rebuilt at the next flush
    auto prepare = [&](const char* sql) { return cache_file::prepare(db.get(), sql, code); };
    std::map<std::string, Folder, std::less<>> folders;
    std::vector<std::string> gone;
    if (wanted && !opened_) {
        // The folders not read now are still looked at once, so that the rows of those gone
        // are deleted as a whole load deletes them; their names come from the key's index.
        Statement names = prepare("SELECT folder FROM folders");
        while (code == SQLITE_OK && (code = sqlite3_step(names.get())) == SQLITE_ROW) {
            code = SQLITE_OK;
            const void* name = sqlite3_column_text(names.get(), 0);
            if (!name) continue;
            std::string folder(static_cast<const char*>(name),
                               sqlite3_column_bytes(names.get(), 0));
            if (!std::binary_search(toRead.begin(), toRead.end(), folder) && folderGone(folder))
                gone.push_back(std::move(folder));
        }
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    Statement s = prepare(wanted ? "SELECT rowid, folder, length(entries), checksum FROM folders "
                                   "WHERE typeof(entries) = 'blob' AND folder = ?"
                                 : "SELECT rowid, folder, length(entries), checksum FROM folders "
                                   "WHERE typeof(entries) = 'blob'");
    // Each row of the statement as it stands, until it is done.
    auto readRows = [&] {
        while (code == SQLITE_OK && (code = sqlite3_step(s.get())) == SQLITE_ROW) {
            const void* name = sqlite3_column_text(s.get(), 1);
            code = SQLITE_OK;
            if (!name) continue;
            std::string folder(static_cast<const char*>(name), sqlite3_column_bytes(s.get(), 1));
            // Read straight into the text that keeps it.
            auto text = std::make_unique<std::string>(
                static_cast<size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(s.get(), 2))),
                '\0');
            sqlite3_blob* blob = nullptr;
            code = sqlite3_blob_open(db.get(), "main", "folders", "entries",
                                     sqlite3_column_int64(s.get(), 0), 0, &blob);
            if (code == SQLITE_OK && static_cast<size_t>(sqlite3_blob_bytes(blob)) != text->size())
                code = SQLITE_CORRUPT;
            if (code == SQLITE_OK && !text->empty())
                code = sqlite3_blob_read(blob, text->data(), static_cast<int>(text->size()), 0);
            sqlite3_blob_close(blob);
            if (code != SQLITE_OK) break;
            auto checksum = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 3));
            auto entries = checksum == checksumOf(*text) ? entriesOf<Entry>(*text) : std::nullopt;
            if (!entries || folderGone(folder)) {
                gone.push_back(std::move(folder));
                continue;
            }
            Folder& f = folders[std::move(folder)];
            f.blob = std::move(text);
            f.entries = std::move(*entries);
        }
        if (code == SQLITE_DONE) code = SQLITE_OK;
    };
    if (!wanted) readRows();
    for (size_t i = 0; wanted && code == SQLITE_OK && i < toRead.size(); ++i) {
        sqlite3_bind_text(s.get(), 1, toRead[i].data(), static_cast<int>(toRead[i].size()),
                          SQLITE_STATIC);
        readRows();
        sqlite3_reset(s.get());
    }
    s.reset();
    if (damaged(code)) {
        db.reset();
        discard(file_);
        return;
    }
    if (code != SQLITE_OK) return;
    opened_ = true;
    // A folder that summaries were kept of before its row was read keeps those.
    for (auto& [name, folder] : folders) folders_.try_emplace(name, std::move(folder));
    for (auto& folder : gone) gone_.push_back(std::move(folder));
    // The first connection reads the details a listing asks for, until the next flush, with the
    // pages of the blobs let go and a few of the details' kept: a listing reads some thousands.
    if (!details_) {
        sqlite3_db_release_memory(db.get());
        sqlite3_exec(db.get(), "PRAGMA cache_size=-1024", nullptr, nullptr, nullptr);
        details_ = std::make_unique<DetailReader>(std::move(db));
    }
    if (!wanted) return;
    loaded_ = false;
    for (auto folder : toRead) looked_.emplace(folder);
}

std::optional<std::pair<FileStamp, std::string_view>> SummaryCache::Folder::lookup(
    std::string_view name) const {
    // Summaries kept and not yet flushed are few where they are looked up at all.
    for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
        const std::string_view text = pending[k->chunk];
        if (text.substr(k->name, k->nameSize) == name)
            return std::pair(k->stamp, text.substr(k->summary, k->summarySize));
    }
    if (!blob) return std::nullopt;
    const std::string_view held = *blob;
    auto entry = std::lower_bound(
        entries.begin(), entries.end(), name,
        [&](const Entry& e, std::string_view n) { return nameAt(held, e.at) < n; });
    if (entry == entries.end() || nameAt(held, entry->at) != name) return std::nullopt;
    Decoded found = decode(held, entry->at);
    return std::pair(found.stamp, found.summary);
}

const SummaryCache::Folder* SummaryCache::folder(std::string_view path) const {
    auto found = folders_.find(path);
    return found == folders_.end() ? nullptr : &found->second;
}

std::optional<std::pair<FileStamp, std::string_view>> SummaryCache::lookup(
    std::string_view path) const {
    auto [folderName, name] = folderAndName(path);
    const Folder* f = folder(folderName);
    return f ? f->lookup(name) : std::nullopt;
}

std::optional<std::string_view> SummaryCache::find(std::string_view path,
                                                   const FileStamp& stamp) const {
    auto found = lookup(path);
    if (!found || !(found->first == stamp)) return std::nullopt;
    return found->second;
}

void SummaryCache::keep(const std::string& path, const FileStamp& stamp, std::string summary,
                        int64_t statTime) {
    if (!settled(stamp, statTime)) return;
    auto [folderName, name] = folderAndName(path);
    auto folder = folders_.find(folderName);
    if (folder == folders_.end())
        folder = folders_.emplace(std::string(folderName), Folder{}).first;
    Folder& f = folder->second;
    // Small entries share a chunk; one that does not fit in the last starts a chunk of its own.
    constexpr size_t kChunk = 1u << 20;
    const size_t bytes = name.size() + summary.size() + 48;
    if (f.pending.empty() || f.pending.back().size() + bytes > f.pending.back().capacity()) {
        f.pending.emplace_back().reserve(std::max(kChunk, bytes));
    }
    std::string& chunk = f.pending.back();
    size_t at = chunk.size();
    appendEntry(chunk, name, stamp, summary);
    f.kept.push_back({at + 4, name.size(), chunk.size() - summary.size(), summary.size(), stamp,
                      f.pending.size() - 1});
    f.changed = true;
}

void SummaryCache::keepOnly(std::string_view folderName,
                            const std::vector<std::string_view>& names) {
    auto folder = folders_.find(folderName);
    if (folder == folders_.end()) return;
    Folder& f = folder->second;
    auto present = [&](std::string_view name) {
        return std::binary_search(names.begin(), names.end(), name);
    };
    size_t before = f.entries.size();
    const std::string_view held = f.blob ? std::string_view(*f.blob) : std::string_view();
    // The entries are in order of name too: one walk along both.
    auto next = names.begin();
    f.entries.erase(std::remove_if(f.entries.begin(), f.entries.end(),
                                   [&](const Entry& e) {
                                       const std::string_view name = nameAt(held, e.at);
                                       while (next != names.end() && *next < name) ++next;
                                       return next == names.end() || *next != name;
                                   }),
                    f.entries.end());
    bool dropped = f.entries.size() != before;
    size_t keptBefore = f.kept.size();
    f.kept.erase(
        std::remove_if(f.kept.begin(), f.kept.end(),
                       [&](const Placed& k) {
                           return !present(
                               std::string_view(f.pending[k.chunk]).substr(k.name, k.nameSize));
                       }),
        f.kept.end());
    dropped = dropped || f.kept.size() != keptBefore;
    if (dropped) f.changed = f.dropped = true;
}

void SummaryCache::keepDetail(const std::string& path, const FileStamp& stamp, std::string detail,
                              int64_t statTime) {
    if (!settled(stamp, statTime)) return;
    pendingDetails_.insert_or_assign(path, PendingDetail{stamp, std::move(detail)});
}

std::optional<std::string> SummaryCache::detail(std::string_view path, const FileStamp& stamp) {
    auto pending = pendingDetails_.find(path);
    if (pending != pendingDetails_.end()) {
        if (pending->second.stamp == stamp) return pending->second.detail;
        return std::nullopt;
    }
    if (!details_) {
        std::error_code error;
        Database db = fs::exists(file_, error) ? open(file_, SQLITE_OPEN_READONLY) : nullptr;
        int code = SQLITE_OK;
        if (db && layoutOf(db.get(), code) != kLayout) db.reset();
        if (db) sqlite3_exec(db.get(), "PRAGMA cache_size=-1024", nullptr, nullptr, nullptr);
        details_ = std::make_unique<DetailReader>(std::move(db));
    }
    auto [folder, name] = folderAndName(path);
    return details_->find(folder, name, stamp);
}

void SummaryCache::settle(Folder& folder) {
    auto& kept = folder.kept;
    auto& pending = folder.pending;
    auto textOf = [&](const Placed& p) { return std::string_view(pending[p.chunk]); };
    auto nameOf = [&](const Placed& p) { return textOf(p).substr(p.name, p.nameSize); };
    // Entries are placed by 32-bit offsets: a folder whose row would outgrow them keeps what it
    // had (its files are read again, no answer changes).
    size_t pendingSize = 0;
    for (const auto& chunk : pending) pendingSize += chunk.size();
    if ((folder.blob ? folder.blob->size() : 0) + pendingSize > UINT32_MAX) {
        kept.clear();
        pending.clear();
        return;
    }
    auto viewsOf = [](std::string_view, const std::vector<Placed>& placed) {
        std::vector<Entry> entries;
        entries.reserve(placed.size());
        for (const auto& p : placed) entries.push_back({static_cast<uint32_t>(p.name - 4)});
        return entries;
    };
    size_t bytes = 0;
    for (const auto& p : kept) bytes += p.nameSize + p.summarySize + 48;
    size_t pendingBytes = 0;
    for (const auto& chunk : pending) pendingBytes += chunk.size();
    bool inOrder = true;  // by name, each once
    for (size_t i = 1; inOrder && i < kept.size(); ++i)
        inOrder = nameOf(kept[i - 1]) < nameOf(kept[i]);
    if (folder.entries.empty() && inOrder && bytes == pendingBytes) {
        // A folder summarised afresh, file by file in order: what was kept, chunk after chunk,
        // is the row as it is. Each chunk is let go once copied.
        auto blob = std::make_unique<std::string>();
        blob->reserve(pendingBytes);
        std::vector<size_t> startOf;
        for (auto& chunk : pending) {
            startOf.push_back(blob->size());
            *blob += chunk;
            std::string().swap(chunk);
        }
        for (auto& p : kept) {
            p.name += startOf[p.chunk];
            p.summary += startOf[p.chunk];
        }
        folder.entries = viewsOf(*blob, kept);
        folder.blob = std::move(blob);
    } else {
        // By name, the last kept of each name only, merged with the entries, a kept summary in
        // place of the entry it replaces.
        auto byName = [&](const Placed& a, const Placed& b) { return nameOf(a) < nameOf(b); };
        std::stable_sort(kept.begin(), kept.end(), byName);
        size_t last = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i + 1 < kept.size() && nameOf(kept[i + 1]) == nameOf(kept[i])) continue;
            kept[last++] = kept[i];
        }
        kept.resize(last);
        auto blob = std::make_unique<std::string>();
        blob->reserve((folder.blob ? folder.blob->size() : 0) + bytes);
        std::vector<Placed> placed;
        placed.reserve(folder.entries.size() + kept.size());
        auto add = [&](std::string_view name, const FileStamp& stamp, std::string_view summary) {
            size_t at = blob->size();
            appendEntry(*blob, name, stamp, summary);
            placed.push_back(
                {at + 4, name.size(), blob->size() - summary.size(), summary.size(), stamp});
        };
        const std::string_view held =
            folder.blob ? std::string_view(*folder.blob) : std::string_view();
        auto entry = folder.entries.begin();
        auto k = kept.begin();
        while (entry != folder.entries.end() || k != kept.end()) {
            bool takeKept = k != kept.end() && (entry == folder.entries.end() ||
                                                nameOf(*k) <= nameAt(held, entry->at));
            if (takeKept) {
                if (entry != folder.entries.end() && nameAt(held, entry->at) == nameOf(*k)) ++entry;
                add(nameOf(*k), k->stamp, textOf(*k).substr(k->summary, k->summarySize));
                ++k;
            } else {
                Decoded e = decode(held, entry->at);
                add(e.name, e.stamp, e.summary);
                ++entry;
            }
        }
        folder.entries = viewsOf(*blob, placed);
        folder.blob = std::move(blob);
    }
    kept.clear();
    pending.clear();
}

void SummaryCache::flush() {
    // The reader of details lets go of the file before it is written.
    details_.reset();
    std::vector<std::pair<const std::string*, const std::string*>> rows;  // folder, blob
    std::vector<const std::string*> dropped;  // folders whose forgotten files may have details
    for (auto& [name, folder] : folders_) {
        if (!folder.changed) continue;
        settle(folder);
        folder.changed = false;
        rows.emplace_back(&name, folder.blob.get());
        if (folder.dropped) dropped.push_back(&name);
        folder.dropped = false;
    }
    auto details = std::move(pendingDetails_);
    pendingDetails_.clear();
    if (rows.empty() && gone_.empty() && details.empty()) return;
    std::vector<std::string> gone;
    for (auto& folder : gone_) {
        if (!folders_.count(folder)) gone.push_back(std::move(folder));
    }
    gone_.clear();
    // One transaction makes the table of a new file and writes the rows.
    Database db = cache_file::beginWrite(
        file_, kLayout,
        "DROP TABLE IF EXISTS summaries; DROP TABLE IF EXISTS folders; "
        "DROP TABLE IF EXISTS details; "
        // The blob last: only a zeroblob that ends the record is not made in memory.
        "CREATE TABLE folders(folder TEXT PRIMARY KEY, checksum INTEGER, entries BLOB); "
        "CREATE TABLE details(folder TEXT, name TEXT, device INTEGER, inode INTEGER, "
        "size INTEGER, modified INTEGER, changed INTEGER, checksum INTEGER, detail BLOB, "
        "PRIMARY KEY(folder, name)) WITHOUT ROWID");
    if (!db) return;
    auto exec = [&](const char* sql) {
        return sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
    };
    int code = SQLITE_OK;
    auto prepare = [&](const char* sql) { return cache_file::prepare(db.get(), sql, code); };
    Statement insert = prepare(
        "INSERT OR REPLACE INTO folders(folder, checksum, entries) VALUES(?, ?, zeroblob(?))");
    Statement remove = prepare("DELETE FROM folders WHERE folder = ?");
    // The statements of the details are made only when there is something for them to do.
    Statement putDetail =
        details.empty() ? nullptr
                        : prepare(
                              "INSERT OR REPLACE INTO details(folder, name, device, inode, size, "
                              "modified, changed, checksum, detail) VALUES(?, ?, ?, ?, ?, ?, ?, "
                              "?, ?)");
    Statement removeDetails =
        gone.empty() ? nullptr : prepare("DELETE FROM details WHERE folder = ?");
    Statement detailNames =
        dropped.empty() ? nullptr : prepare("SELECT name FROM details WHERE folder = ?");
    Statement removeDetail =
        dropped.empty() ? nullptr : prepare("DELETE FROM details WHERE folder = ? AND name = ?");
    auto step = [&](sqlite3_stmt* statement) {
        code = sqlite3_step(statement);
        if (code == SQLITE_DONE) code = SQLITE_OK;
        sqlite3_reset(statement);
    };
    for (size_t i = 0; code == SQLITE_OK && i < rows.size(); ++i) {
        const std::string &folder = *rows[i].first, &blob = *rows[i].second;
        sqlite3_bind_text(insert.get(), 1, folder.data(), static_cast<int>(folder.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert.get(), 2, checksumOf(blob));
        sqlite3_bind_int64(insert.get(), 3, static_cast<sqlite3_int64>(blob.size()));
        step(insert.get());
        if (code != SQLITE_OK || blob.empty()) continue;
        // The row holds zeros of the blob's size, written over in place.
        sqlite3_blob* handle = nullptr;
        code = sqlite3_blob_open(db.get(), "main", "folders", "entries",
                                 sqlite3_last_insert_rowid(db.get()), 1, &handle);
        if (code == SQLITE_OK)
            code = sqlite3_blob_write(handle, blob.data(), static_cast<int>(blob.size()), 0);
        sqlite3_blob_close(handle);
    }
    for (size_t i = 0; code == SQLITE_OK && i < gone.size(); ++i) {
        for (sqlite3_stmt* statement : {remove.get(), removeDetails.get()}) {
            sqlite3_bind_text(statement, 1, gone[i].data(), static_cast<int>(gone[i].size()),
                              SQLITE_STATIC);
            if (code == SQLITE_OK) step(statement);
        }
    }
    for (auto& [path, d] : details) {
        if (code != SQLITE_OK) break;
        auto [folder, name] = folderAndName(path);
        sqlite3_bind_text(putDetail.get(), 1, folder.data(), static_cast<int>(folder.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(putDetail.get(), 2, name.data(), static_cast<int>(name.size()),
                          SQLITE_STATIC);
        bindStamp(putDetail.get(), 3, d.stamp);
        sqlite3_bind_int64(putDetail.get(), 8, checksumOf(d.detail));
        sqlite3_bind_blob(putDetail.get(), 9, d.detail.data(), static_cast<int>(d.detail.size()),
                          SQLITE_STATIC);
        step(putDetail.get());
    }
    // The details of the files forgotten from a folder go with them.
    for (size_t i = 0; code == SQLITE_OK && i < dropped.size(); ++i) {
        const std::string& folder = *dropped[i];
        const Folder& f = folders_.at(folder);
        std::vector<std::string> goneNames;
        sqlite3_bind_text(detailNames.get(), 1, folder.data(), static_cast<int>(folder.size()),
                          SQLITE_STATIC);
        while ((code = sqlite3_step(detailNames.get())) == SQLITE_ROW) {
            std::string_view name(
                reinterpret_cast<const char*>(sqlite3_column_text(detailNames.get(), 0)),
                static_cast<size_t>(sqlite3_column_bytes(detailNames.get(), 0)));
            if (!f.lookup(name)) goneNames.emplace_back(name);
        }
        if (code == SQLITE_DONE) code = SQLITE_OK;
        sqlite3_reset(detailNames.get());
        for (const auto& name : goneNames) {
            if (code != SQLITE_OK) break;
            sqlite3_bind_text(removeDetail.get(), 1, folder.data(), static_cast<int>(folder.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(removeDetail.get(), 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_STATIC);
            step(removeDetail.get());
        }
    }
    insert.reset();
    remove.reset();
    putDetail.reset();
    removeDetails.reset();
    detailNames.reset();
    removeDetail.reset();
    if (code == SQLITE_OK) code = exec("COMMIT");
    if (code != SQLITE_OK) exec("ROLLBACK");
    if (damaged(code)) {
        db.reset();
        discard(file_);
    }
}

std::pair<std::string_view, std::string_view> folderAndName(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

void appendField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

std::optional<std::string_view> takeField(std::string_view& text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return std::nullopt;
    size_t size = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + colon, size);
    if (error != std::errc() || end != text.data() + colon) return std::nullopt;
    if (size > text.size() - colon - 1) return std::nullopt;
    std::string_view field = text.substr(colon + 1, size);
    text.remove_prefix(colon + 1 + size);
    return field;
}

std::optional<std::vector<std::string_view>> fieldsOf(std::string_view text) {
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        auto field = takeField(text);
        if (!field) return std::nullopt;
        fields.push_back(*field);
    }
    return fields;
}

}  // namespace olvex::platform
