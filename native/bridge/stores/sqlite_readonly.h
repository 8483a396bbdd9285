#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/clock.h"

struct sqlite3;
struct sqlite3_stmt;

namespace olvex {
namespace platform {
class Privacy;
}

// How long a connection has waited for another app's lock, on which clock.
struct BusyWait;

// An open read-only connection; closed with sqlite3_close_v2 when it goes out of scope, so no
// path can leave it open. Statements must be destroyed before their connection.
class Database {
  public:
    Database();
    // `busy` is what the connection's busy handler was given; it lives as long as the handle.
    explicit Database(sqlite3* handle, std::unique_ptr<BusyWait> busy = nullptr);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* get() const { return handle_; }

  private:
    sqlite3* handle_ = nullptr;
    std::unique_ptr<BusyWait> busy_;
};

// A prepared statement, finalized when it goes out of scope.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
    Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* get() const { return handle_; }
    // sqlite3_reset and sqlite3_clear_bindings, to step the statement again with new values.
    void reset();

  private:
    sqlite3_stmt* handle_ = nullptr;
};

// The `file:` URI of a path (percent-encoded, absolute) with "?mode=ro".
std::string fileURI(const std::string& path);

// How long a query waits for a writer's lock before it is "busy".
inline constexpr std::chrono::milliseconds kBusyLimit{2000};

// Opens `path` strictly read-only. `appLabel` ("Apple Notes", "Apple Messages") names the app in
// messages. A locked store is retried for kBusyLimit of `clock` time. Throws
// "full_disk_access_required", "not_found" or "failed".
Database openReadOnlySQLite(platform::Privacy& privacy, const std::string& path,
                            const std::string& appLabel,
                            support::Clock& clock = support::steadyClock());

// One statement; throws "busy" or "failed".
Statement prepareStmt(const Database& db, const std::string& sql);
// One step: true for a row, false at the end; throws "busy" or "failed".
bool stepStmt(const Database& db, const Statement& stmt);

void bindText(const Statement& stmt, int index, std::string_view value);
void bindInt64(const Statement& stmt, int index, int64_t value);
void bindDouble(const Statement& stmt, int index, double value);

std::optional<std::string> colText(const Statement& stmt, int index);
std::optional<int64_t> colInt64(const Statement& stmt, int index);
std::optional<double> colDouble(const Statement& stmt, int index);
std::optional<std::vector<uint8_t>> colBlob(const Statement& stmt, int index);

// Column names of a table the program names itself (inserted unquoted); empty for a table
// that does not exist. Throws "busy" or "failed".
std::set<std::string> tableColumns(const Database& db, const std::string& table);

// The failure for an SQLite error result after prepare or step.
[[noreturn]] void throwSQLiteError(const Database& db, int result);

}  // namespace olvex
