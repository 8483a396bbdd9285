#include "platform/linux/item_cache/list_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/linux/item_cache/cache_file.h"

namespace olvex::platform {
namespace fs = std::filesystem;
namespace {

// The layout of the file; another number is a file from another version, dropped and rebuilt.
constexpr int kLayout = 1;

using cache_file::checksumOf;
using cache_file::damaged;
using cache_file::Database;
using cache_file::discard;
using cache_file::layoutOf;
using cache_file::prepare;
using cache_file::Statement;

// What keep() holds before it writes.
constexpr size_t kWriteBytes = 8u << 20;

const std::vector<ListCache::Block>& blocksIn(
    const std::shared_ptr<const std::vector<ListCache::Block>>& blocks) {
    static const std::vector<ListCache::Block> none;
    return blocks ? *blocks : none;
}

// Numbers as bytes of this machine's order (the file is this machine's).
void appendNumber(std::string& out, uint64_t n, size_t bytes) {
    char buffer[8];
    std::memcpy(buffer, &n, 8);
    out.append(buffer, bytes);
}

uint64_t numberAt(std::string_view bytes, size_t at, size_t size) {
    uint64_t n = 0;
    std::memcpy(&n, bytes.data() + at, size);
    return n;
}

// A number in 7-bit groups, the lowest first, each but the last with its high bit set: one byte
// below 128. Written at `to`, which has room for ten; the bytes written.
size_t putVarint(char* to, uint64_t n) {
    size_t at = 0;
    while (n >= 0x80) {
        to[at++] = static_cast<char>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    to[at++] = static_cast<char>(n);
    return at;
}

void appendVarint(std::string& out, uint64_t n) {
    char bytes[10];
    out.append(bytes, putVarint(bytes, n));
}

// A number of at most ten bytes from `at`, which moves past it; absent past the end.
std::optional<uint64_t> varintAt(std::string_view bytes, size_t& at) {
    uint64_t n = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        n |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return n;
    }
    return std::nullopt;
}

uint64_t zigzag(int64_t n) {
    return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
}

int64_t unzigzag(uint64_t n) {
    return static_cast<int64_t>(n >> 1) ^ -static_cast<int64_t>(n & 1);
}

std::string stampBytes(const FileStamp& s) {
    std::string out;
    for (uint64_t n : {s.device, s.inode, static_cast<uint64_t>(s.size),
                       static_cast<uint64_t>(s.modified), static_cast<uint64_t>(s.changed)})
        appendNumber(out, n, 8);
    return out;
}

std::optional<FileStamp> stampOfBytes(std::string_view b) {
    if (b.size() != 40) return std::nullopt;
    return FileStamp{numberAt(b, 0, 8), numberAt(b, 8, 8), static_cast<int64_t>(numberAt(b, 16, 8)),
                     static_cast<int64_t>(numberAt(b, 24, 8)),
                     static_cast<int64_t>(numberAt(b, 32, 8))};
}

// The heads of a file's lists in one text, each as its length and its bytes.
std::string headsBytes(const std::vector<std::string>& heads) {
    std::string out;
    for (const auto& head : heads) {
        appendNumber(out, head.size(), 4);
        out += head;
    }
    return out;
}

std::optional<std::vector<std::string>> headsOfBytes(std::string_view b) {
    std::vector<std::string> heads;
    for (size_t at = 0; at < b.size();) {
        if (b.size() - at < 4) return std::nullopt;
        size_t size = numberAt(b, at, 4);
        at += 4;
        if (b.size() - at < size) return std::nullopt;
        heads.emplace_back(b.substr(at, size));
        at += size;
    }
    return heads;
}

std::string_view columnBytes(sqlite3_stmt* s, int column) {
    const void* bytes = sqlite3_column_blob(s, column);
    return bytes ? std::string_view(static_cast<const char*>(bytes),
                                    static_cast<size_t>(sqlite3_column_bytes(s, column)))
                 : std::string_view();
}

void bindBytes(sqlite3_stmt* s, int column, std::string_view bytes) {
    sqlite3_bind_blob64(s, column, bytes.data(), bytes.size(), SQLITE_STATIC);
}

// What a row's checksum covers: all it keeps of the file but its blocks.
uint32_t entryChecksum(std::string_view stamp, std::string_view name, std::string_view heads,
                       std::string_view text) {
    std::string all;
    all.reserve(stamp.size() + name.size() + heads.size() + text.size() + 12);
    for (std::string_view part : {stamp, name, heads}) {
        appendNumber(all, part.size(), 4);
        all += part;
    }
    all += text;
    return checksumOf(all);
}

// The indexes of values in the order of their keys, those of one key in their order. Keys of
// a span not much wider than their number (days as yyyymmdd) are counted into place; others
// are sorted. The buffers stay with the thread: a reader makes the blocks of file after file.
const std::vector<uint32_t>& orderByKey(const std::vector<ListCache::Value>& values) {
    thread_local std::vector<uint32_t> order;
    thread_local std::vector<uint32_t> counts;
    order.resize(values.size());
    bool sorted = true;
    int64_t low = values.empty() ? 0 : values[0].key, high = low;
    for (size_t i = 0; i < values.size(); ++i) {
        order[i] = static_cast<uint32_t>(i);
        if (i > 0 && values[i].key < values[i - 1].key) sorted = false;
        low = std::min(low, values[i].key);
        high = std::max(high, values[i].key);
    }
    if (sorted) return order;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (span <= 4 * values.size() + 4096) {
        counts.assign(span + 2, 0);
        for (const auto& v : values) ++counts[static_cast<uint64_t>(v.key - low) + 1];
        for (size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
        for (size_t i = 0; i < values.size(); ++i)
            order[counts[static_cast<uint64_t>(values[i].key - low)]++] = static_cast<uint32_t>(i);
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return values[a].key < values[b].key; });
    }
    return order;
}

}  // namespace

std::vector<ListCache::Block> ListCache::blocksOf(uint32_t list, const std::vector<Value>& values,
                                                  const Write& write) {
    if (values.size() > UINT32_MAX) return {};  // (no list of a file of the size bound)
    const std::vector<uint32_t>& order = orderByKey(values);
    auto at = [&](size_t k) -> const Value& { return values[order[k]]; };
    std::vector<Block> blocks;
    blocks.reserve(values.size() / ListCache::kBlockValues + 1);
    for (size_t from = 0; from < values.size(); from += ListCache::kBlockValues) {
        const size_t to = std::min(values.size(), from + ListCache::kBlockValues);
        Block& block = blocks.emplace_back();
        block.list = list;
        block.first = at(from).key;
        block.last = at(to - 1).key;
        // Made in a buffer that stays with the thread, then copied at its size: a first run
        // holds the blocks of every file it keeps until they are written.
        thread_local std::string data;
        data.clear();
        // Each value by how far its place and key lie from the last's: a byte each, mostly.
        int64_t place = -1, key = block.first;
        for (size_t k = from; k < to; ++k) {
            const Value& v = at(k);
            char steps[20];
            size_t n = putVarint(steps, zigzag(static_cast<int64_t>(v.place) - place - 1));
            n += putVarint(steps + n, static_cast<uint64_t>(v.key - key));
            data.append(steps, n);
            if (write) {
                // The size after the bytes are written: one byte, as a value's mostly is.
                const size_t sizeAt = data.size();
                data += '\0';
                write(data, v.bytes);
                const size_t size = data.size() - sizeAt - 1;
                if (size < 0x80) {
                    data[sizeAt] = static_cast<char>(size);
                } else {
                    std::string prefix;
                    appendVarint(prefix, size);
                    data.replace(sizeAt, 1, prefix);
                }
            } else {
                appendVarint(data, v.bytes.size());
                data += v.bytes;
            }
            place = v.place;
            key = v.key;
        }
        block.data = data;
    }
    return blocks;
}

ListCache::ListCache(fs::path file) : file_(std::move(file)) {}

ListCache::~ListCache() = default;

void ListCache::load() {
    if (loaded_) return;
    loaded_ = true;
    std::error_code error;
    if (!fs::exists(file_, error)) return;
    Database db = cache_file::open(file_, SQLITE_OPEN_READONLY);
    if (!db) return;
    int code = SQLITE_OK;
    int layout = layoutOf(db.get(), code);
    if (code == SQLITE_OK && layout == kLayout) {
        Statement s = prepare(
            db.get(), "SELECT id, path, stamp, name, heads, text, checksum FROM files", code);
        while (code == SQLITE_OK && (code = sqlite3_step(s.get())) == SQLITE_ROW) {
            code = SQLITE_OK;
            const int64_t entry = sqlite3_column_int64(s.get(), 0);
            std::string_view path = columnBytes(s.get(), 1), stamp = columnBytes(s.get(), 2),
                             name = columnBytes(s.get(), 3), heads = columnBytes(s.get(), 4),
                             text = columnBytes(s.get(), 5);
            auto read = stampOfBytes(stamp);
            auto headList = headsOfBytes(heads);
            if (!read || !headList || path.empty() ||
                static_cast<uint32_t>(sqlite3_column_int64(s.get(), 6)) !=
                    entryChecksum(stamp, name, heads, text)) {
                forgotten_.push_back(entry);
                continue;
            }
            held_[std::string(path)] = {
                entry, *read, {std::string(text), std::string(name), std::move(*headList)}};
        }
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    if (damaged(code)) {
        held_.clear();
        db.reset();
        discard(file_);
    }
}

std::optional<ListCache::Found> ListCache::find(std::string_view path,
                                                const FileStamp& stamp) const {
    auto found = held_.find(path);
    if (found == held_.end() || !(found->second.stamp == stamp)) return std::nullopt;
    return Found{found->second.entry, &found->second.kept};
}

bool ListCache::valuesOfBlock(std::string_view data, int64_t first, std::vector<Stored>& out) {
    // (A block's checksum held, so the numbers are as written; their bounds are checked anyway.)
    int64_t place = -1, key = first;
    for (size_t at = 0; at < data.size();) {
        auto placeStep = varintAt(data, at), keyStep = varintAt(data, at),
             size = varintAt(data, at);
        if (!placeStep || !keyStep || !size || *size > data.size() - at) return false;
        place += unzigzag(*placeStep) + 1;
        key += static_cast<int64_t>(*keyStep);
        if (place < 0 || place > UINT32_MAX) return false;
        out.push_back({key, static_cast<uint32_t>(place), std::string(data.substr(at, *size))});
        at += *size;
    }
    return true;
}

std::optional<std::vector<ListCache::Stored>> ListCache::values(int64_t entry,
                                                                const FileStamp& stamp,
                                                                uint32_t list, int64_t low,
                                                                int64_t high) {
    int code = SQLITE_OK;
    if (!reader_) {
        reader_ = cache_file::open(file_, SQLITE_OPEN_READONLY);
        if (!reader_) return std::nullopt;
        // One statement, so one read of the file: the entry and its blocks as they stand
        // together, or no row at all once the entry is gone or made again for another stamp.
        query_.reset(prepare(reader_.get(),
                             "SELECT b.checksum, b.data, b.first FROM files f LEFT JOIN blocks b "
                             "ON b.file = f.id AND b.list = ?3 AND b.last >= ?4 AND b.first <= ?5 "
                             "WHERE f.id = ?1 AND f.stamp = ?2",
                             code)
                         .release());
        if (code != SQLITE_OK) {
            query_.reset();
            reader_.reset();
            return std::nullopt;
        }
    }
    sqlite3_stmt* s = query_.get();
    const std::string stampText = stampBytes(stamp);
    sqlite3_bind_int64(s, 1, entry);
    bindBytes(s, 2, stampText);
    sqlite3_bind_int64(s, 3, list);
    sqlite3_bind_int64(s, 4, low);
    sqlite3_bind_int64(s, 5, high);
    std::vector<Stored> out;
    bool any = false, sound = true;
    while (sound && (code = sqlite3_step(s)) == SQLITE_ROW) {
        any = true;
        if (sqlite3_column_type(s, 1) == SQLITE_NULL) continue;  // the entry, without blocks here
        std::string_view data = columnBytes(s, 1);
        if (static_cast<uint32_t>(sqlite3_column_int64(s, 0)) != checksumOf(data)) {
            sound = false;
            break;
        }
        sound = valuesOfBlock(data, sqlite3_column_int64(s, 2), out);
    }
    const bool done = code == SQLITE_DONE;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (!any || !sound || !done) {
        // Gone from the file (made again, or the file removed): nothing there to drop.
        if (!any && done) {
            letGo(entry);
            return std::nullopt;
        }
        forget(entry);
        if (damaged(code)) {
            query_.reset();
            reader_.reset();
        }
        return std::nullopt;
    }
    std::sort(out.begin(), out.end(),
              [](const Stored& a, const Stored& b) { return a.place < b.place; });
    return out;
}

void ListCache::keep(const std::string& path, const FileStamp& stamp, Kept kept,
                     std::shared_ptr<const std::vector<Block>> blocks, int64_t statTime) {
    if (!SummaryCache::settled(stamp, statTime)) return;
    pendingBytes_ += kept.text.size();
    for (const Block& block : blocksIn(blocks)) pendingBytes_ += block.data.size();
    pending_.push_back({path, stamp, std::move(kept), std::move(blocks)});
    // Written as they come, a few megabytes at a time: a first run over many long lists need
    // not hold them all.
    if (pendingBytes_ >= kWriteBytes) write();
}

void ListCache::forget(int64_t entry) {
    forgotten_.push_back(entry);
}

void ListCache::letGo(int64_t entry) {
    lost_.push_back(entry);
}

void ListCache::flush() {
    // Those a listing found gone or damaged are no longer found (the readers of a listing look
    // at held_: it changes only here). Where the file is written anyway, so are the entries of
    // files gone (never found again in any case: a file made anew has another stamp).
    const bool writing = !pending_.empty() || !forgotten_.empty();
    for (auto k = held_.begin(); k != held_.end();) {
        struct stat info {};
        const int64_t entry = k->second.entry;
        auto in = [&](const std::vector<int64_t>& entries) {
            return std::find(entries.begin(), entries.end(), entry) != entries.end();
        };
        const bool gone = writing && ::stat(k->first.c_str(), &info) != 0 && errno == ENOENT;
        if (gone) forgotten_.push_back(entry);
        if (gone || in(forgotten_) || in(lost_)) {
            k = held_.erase(k);
        } else {
            ++k;
        }
    }
    lost_.clear();
    if (writing) write();
    // What was written holds for the next listing of this process too.
    for (auto& w : written_) held_[std::move(w.path)] = {w.entry, w.stamp, std::move(w.kept)};
    written_.clear();
}

void ListCache::write() {
    std::vector<Pending> pending = std::move(pending_);
    std::vector<int64_t> forgotten = std::move(forgotten_);
    pending_.clear();
    forgotten_.clear();
    pendingBytes_ = 0;
    // (The reader's connection holds no lock between its reads: it does not keep this waiting.)
    // AUTOINCREMENT: an entry made again never takes the number of the one it replaces, so a
    // reader holding the old number finds it gone.
    Database db = cache_file::beginWrite(
        file_, kLayout,
        "DROP TABLE IF EXISTS blocks; DROP TABLE IF EXISTS files; "
        "CREATE TABLE files(id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL, "
        "stamp BLOB, name BLOB, heads BLOB, checksum INTEGER, text BLOB); "
        "CREATE TABLE blocks(file INTEGER NOT NULL, list INTEGER NOT NULL, first INTEGER, "
        "last INTEGER, checksum INTEGER, data BLOB); "
        "CREATE INDEX blocks_by_last ON blocks(file, list, last, first)");
    if (!db) return;
    auto exec = [&](const char* sql) {
        return sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
    };
    int code = SQLITE_OK;
    Statement dropBlocks = prepare(db.get(), "DELETE FROM blocks WHERE file = ?", code);
    Statement dropFile = prepare(db.get(), "DELETE FROM files WHERE id = ?", code);
    Statement dropPath = prepare(
        db.get(), "DELETE FROM blocks WHERE file IN (SELECT id FROM files WHERE path = ?)", code);
    Statement dropPathFile = prepare(db.get(), "DELETE FROM files WHERE path = ?", code);
    Statement insertFile = prepare(db.get(),
                                   "INSERT INTO files(path, stamp, name, heads, checksum, text) "
                                   "VALUES(?, ?, ?, ?, ?, ?)",
                                   code);
    Statement insertBlock = prepare(
        db.get(), "INSERT INTO blocks(file, list, first, last, checksum, data) VALUES(?,?,?,?,?,?)",
        code);
    auto step = [&](sqlite3_stmt* statement) {
        if (code != SQLITE_OK) return;
        code = sqlite3_step(statement);
        if (code == SQLITE_DONE) code = SQLITE_OK;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    };
    for (int64_t entry : forgotten) {
        if (code != SQLITE_OK) break;
        sqlite3_bind_int64(dropBlocks.get(), 1, entry);
        step(dropBlocks.get());
        if (code != SQLITE_OK) break;
        sqlite3_bind_int64(dropFile.get(), 1, entry);
        step(dropFile.get());
    }
    std::vector<int64_t> entries;
    for (const Pending& p : pending) {
        if (code != SQLITE_OK) break;
        for (sqlite3_stmt* drop : {dropPath.get(), dropPathFile.get()}) {
            if (code != SQLITE_OK) break;
            sqlite3_bind_text(drop, 1, p.path.data(), static_cast<int>(p.path.size()),
                              SQLITE_STATIC);
            step(drop);
        }
        if (code != SQLITE_OK) break;
        const std::string stamp = stampBytes(p.stamp), heads = headsBytes(p.kept.heads);
        sqlite3_stmt* f = insertFile.get();
        sqlite3_bind_text(f, 1, p.path.data(), static_cast<int>(p.path.size()), SQLITE_STATIC);
        bindBytes(f, 2, stamp);
        bindBytes(f, 3, p.kept.name);
        bindBytes(f, 4, heads);
        sqlite3_bind_int64(f, 5, entryChecksum(stamp, p.kept.name, heads, p.kept.text));
        bindBytes(f, 6, p.kept.text);
        step(f);
        const int64_t entry = sqlite3_last_insert_rowid(db.get());
        entries.push_back(entry);
        for (const Block& block : blocksIn(p.blocks)) {
            if (code != SQLITE_OK) break;
            sqlite3_stmt* b = insertBlock.get();
            sqlite3_bind_int64(b, 1, entry);
            sqlite3_bind_int64(b, 2, block.list);
            sqlite3_bind_int64(b, 3, block.first);
            sqlite3_bind_int64(b, 4, block.last);
            sqlite3_bind_int64(b, 5, checksumOf(block.data));
            bindBytes(b, 6, block.data);
            step(b);
        }
    }
    for (Statement* s :
         {&dropBlocks, &dropFile, &dropPath, &dropPathFile, &insertFile, &insertBlock})
        s->reset();
    if (code == SQLITE_OK) code = exec("COMMIT");
    if (code != SQLITE_OK) exec("ROLLBACK");
    if (damaged(code)) {
        db.reset();
        discard(file_);
    }
    if (code != SQLITE_OK) return;
    for (size_t i = 0; i < entries.size(); ++i) {
        written_.push_back(
            {std::move(pending[i].path), entries[i], pending[i].stamp, std::move(pending[i].kept)});
    }
}

}  // namespace olvex::platform
