#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

// What the cache files below Library/Caches share: how they are opened, checked and thrown away.
namespace olvex::platform::cache_file {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Each row carries the CRC-32 of what it holds: the files are written without waiting for the
// disk (they are only an aid), so after a crash of the system a row may hold pages of two
// versions, and such a row is left out.
uint32_t checksumOf(std::string_view bytes);
// Whether a result code says the file is not a sound database.
bool damaged(int code);
// Removes a damaged cache file with its journal, so that the next write builds it anew.
void discard(const std::filesystem::path& file);
// Through the VFS that opens regular files only: a FIFO, socket or directory in the cache
// file's place (or its journal's) is left where it is, unused, and never waited on. Null when
// it cannot be opened.
Database open(const std::filesystem::path& file, int flags);
// The statement of `sql`, unless `code` already tells of a failure; a failure to prepare it is
// left in `code` (and the statement null), so that a run of statements stops at the first.
Statement prepare(sqlite3* db, const char* sql, int& code);
// The file's layout number (user_version); -1, with the code, when it cannot be read.
int layoutOf(sqlite3* db, int& code);
// Opens the file to write (making its folder), in one transaction begun at once: large pages,
// no waiting for the disk; a file of another layout is first made anew by `create` (which drops
// what it held), then marked as of `layout`. Null when that fails (the write is then simply not
// made; a damaged file is removed).
Database beginWrite(const std::filesystem::path& file, int layout, const char* create);

}  // namespace olvex::platform::cache_file
