/*
 * Opens, checks and rebuilds SQLite cache files, reporting failure through null handles and result
 * codes. A writer goes through beginWrite, which builds on open and layoutOf and returns a
 * connection whose transaction is still open, so the caller must commit it. The code that ends a
 * failed attempt decides whether the file is deleted.
 */
#include "platform/linux/item_cache/cache_file.h"

#include <zlib.h>

#include <string>
#include <system_error>

#include "platform/regular_file_vfs.h"

namespace olvex::platform::cache_file {

uint32_t checksumOf(std::string_view bytes) {
    return static_cast<uint32_t>(crc32_z(
        crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

bool damaged(int code) {
    // Extended codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) becomes
    // 11, SQLITE_CORRUPT.
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

void discard(const std::filesystem::path& file) {
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix, error);
}

Database open(const std::filesystem::path& file, int flags) {
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, regularFilesVfs());
    // SQLite can hand back a handle even when opening fails, so it is owned before the code is
    // checked.
    Database owned(db);
    if (code != SQLITE_OK) return nullptr;
    sqlite3_busy_timeout(db, 200);  // another process writing: wait a little, then go without
    return owned;
}

Statement prepare(sqlite3* db, const char* sql, int& code) {
    sqlite3_stmt* raw = nullptr;
    if (code == SQLITE_OK) code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    return Statement(raw);
}

int layoutOf(sqlite3* db, int& code) {
    sqlite3_stmt* raw = nullptr;
    code = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr);
    Statement s(raw);
    if (code != SQLITE_OK) return -1;
    code = sqlite3_step(s.get());
    if (code != SQLITE_ROW) return -1;
    code = SQLITE_OK;
    return sqlite3_column_int(s.get(), 0);
}

Database beginWrite(const std::filesystem::path& file, int layout, const char* create) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return nullptr;
    Database db = open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) return nullptr;
    // Large pages for a new file: its rows are blobs of up to megabytes.
    const char* begin =
        "PRAGMA page_size=65536; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; "
        "BEGIN IMMEDIATE";
    // SQLite refuses to change the journal mode inside a transaction, so BEGIN comes last.
    int code = sqlite3_exec(db.get(), begin, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        const int found = layoutOf(db.get(), code);
        if (code == SQLITE_OK && found != layout) {
            code = sqlite3_exec(db.get(), create, nullptr, nullptr, nullptr);
            // Set in the same transaction as the tables, so a rollback undoes both. A new file
            // reads 0, so a layout of 0 would skip `create`.
            const std::string mark = "PRAGMA user_version=" + std::to_string(layout);
            if (code == SQLITE_OK)
                code = sqlite3_exec(db.get(), mark.c_str(), nullptr, nullptr, nullptr);
        }
    }
    if (code == SQLITE_OK) return db;
    // Its result is ignored: when BEGIN itself failed there is nothing to roll back, and `code`
    // must keep the first failure.
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (damaged(code)) {
        db.reset();
        discard(file);
    }
    return nullptr;
}

}  // namespace olvex::platform::cache_file
