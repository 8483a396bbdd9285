#include "stores/sqlite_readonly.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "frame/failure.h"
#include "frame/text.h"
#include "platform/privacy.h"
#include "platform/regular_file.h"
#include "platform/regular_file_vfs.h"

namespace olvex {

// SQLite's transient destructor: the text is copied during the bind call.
const sqlite3_destructor_type SQLITE_TRANSIENT_DESTRUCTOR = SQLITE_TRANSIENT;

namespace {

Failure fullDiskAccessFailure(const std::string& appLabel) {
    return Failure{"full_disk_access_required",
                   "Full Disk Access is required to read " + appLabel +
                       ". Turn it on in System Settings > Privacy & Security > Full Disk Access "
                       "> Olvex."};
}

Failure couldNotOpen(const std::string& appLabel, const std::string& why) {
    return Failure{"failed", "Could not open " + appLabel + " database: " + why + "."};
}

// Characters a file URI may carry as they are; every other byte is percent-encoded.
bool staysLiteral(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

struct BusyWait {
    support::Clock& clock;
    support::Clock::time_point since{};  // when the current wait for a lock began
};

namespace {

// SQLite's own time-out backs off in these steps (ms), then retries every 100 ms.
constexpr int kBusySteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// The pause before retry `count` (0 for the first) of one wait for a lock that has lasted
// `waited`: the back-off step, cut so that the wait ends at the limit; none past it.
std::optional<support::Clock::duration> busyPause(int count, support::Clock::duration waited) {
    const int last = static_cast<int>(std::size(kBusySteps)) - 1;
    const std::chrono::milliseconds step{kBusySteps[std::clamp(count, 0, last)]};
    const support::Clock::duration left = kBusyLimit - waited;
    if (left <= support::Clock::duration::zero()) return std::nullopt;
    return std::min<support::Clock::duration>(step, left);
}

// The connection's busy handler: sleeps on the clock and tells SQLite to retry, or gives up.
int waitForTheLock(void* data, int count) noexcept {
    auto& wait = *static_cast<BusyWait*>(data);
    try {
        if (count == 0) wait.since = wait.clock.now();
        std::optional<support::Clock::duration> pause =
            busyPause(count, wait.clock.now() - wait.since);
        if (!pause) return 0;
        wait.clock.sleepFor(*pause);
        return 1;
    } catch (...) {
        return 0;  // nothing may leave through SQLite; the query is then busy
    }
}

}  // namespace

Database::Database() = default;
Database::Database(sqlite3* handle, std::unique_ptr<BusyWait> busy)
    : handle_(handle), busy_(std::move(busy)) {}
Database::Database(Database&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), busy_(std::move(other.busy_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        if (handle_) sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        busy_ = std::move(other.busy_);
    }
    return *this;
}

Database::~Database() {
    if (handle_) sqlite3_close_v2(handle_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (handle_) sqlite3_finalize(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (handle_) sqlite3_finalize(handle_);
}

void Statement::reset() {
    if (!handle_) return;
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

std::string fileURI(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        // A file URL names an absolute path; a relative one is taken from the working directory.
        std::string cwd(4096, '\0');
        if (::getcwd(cwd.data(), cwd.size())) {
            cwd.resize(std::strlen(cwd.c_str()));
            absolute = cwd + (cwd.ends_with('/') ? "" : "/") + path;
        }
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute) {
        if (staysLiteral(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri + "?mode=ro";
}

Database openReadOnlySQLite(platform::Privacy& privacy, const std::string& path,
                            const std::string& appLabel, support::Clock& clock) {
    // The probe tells a missing permission from a missing store before SQLite is involved.
    if (int error = privacy.probeOpen(path); error != 0) {
        if (error == EPERM || error == EACCES) throw fullDiskAccessFailure(appLabel);
        if (error == ENOENT) {
            throw Failure{"not_found", appLabel + " database was not found on this Mac. Open " +
                                           appLabel + " once first."};
        }
        throw couldNotOpen(appLabel, platform::openErrorText(error));
    }

    sqlite3* handle = nullptr;
    std::string uri = fileURI(path);
    int result = sqlite3_open_v2(uri.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                 platform::regularFilesVfs());
    auto busy = std::make_unique<BusyWait>(BusyWait{clock});
    BusyWait& wait = *busy;
    Database db(handle, std::move(busy));
    if (result == SQLITE_OK && handle) {
        sqlite3_busy_handler(handle, waitForTheLock, &wait);
        // The connection must refuse writes even if the file opened writable somehow; a store
        // that cannot promise that is not opened at all.
        result = sqlite3_exec(handle, "PRAGMA query_only = ON;", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) return db;
    }
    std::string why = handle ? sqlite3_errmsg(handle) : "sqlite error " + std::to_string(result);
    db = Database();  // closes the failed handle before the failure leaves
    if (result == SQLITE_AUTH || result == SQLITE_PERM) throw fullDiskAccessFailure(appLabel);
    throw couldNotOpen(appLabel, why);
}

void throwSQLiteError(const Database& db, int result) {
    std::string why = sqlite3_errmsg(db.get());
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
        throw Failure{"busy", "SQLite database is locked or busy: " + why + "."};
    }
    throw Failure{"failed", "SQLite query failed (" + std::to_string(result) + "): " + why + "."};
}

Statement prepareStmt(const Database& db, const std::string& sql) {
    sqlite3_stmt* handle = nullptr;
    int result = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &handle, nullptr);
    Statement stmt(handle);
    // A text without a statement prepares to no handle; that is an error here too.
    if (result != SQLITE_OK || !handle) throwSQLiteError(db, result);
    return stmt;
}

bool stepStmt(const Database& db, const Statement& stmt) {
    int result = sqlite3_step(stmt.get());
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throwSQLiteError(db, result);
}

void bindText(const Statement& stmt, int index, std::string_view value) {
    // Bound up to the first NUL, and copied by SQLite at once.
    std::string text(value);
    sqlite3_bind_text(stmt.get(), index, text.c_str(), -1, SQLITE_TRANSIENT_DESTRUCTOR);
}

void bindInt64(const Statement& stmt, int index, int64_t value) {
    sqlite3_bind_int64(stmt.get(), index, value);
}

void bindDouble(const Statement& stmt, int index, double value) {
    sqlite3_bind_double(stmt.get(), index, value);
}

std::optional<std::string> colText(const Statement& stmt, int index) {
    if (sqlite3_column_type(stmt.get(), index) == SQLITE_NULL) return std::nullopt;
    const unsigned char* text = sqlite3_column_text(stmt.get(), index);
    if (!text) return std::nullopt;
    return repairUtf8(reinterpret_cast<const char*>(text));
}

std::optional<int64_t> colInt64(const Statement& stmt, int index) {
    if (sqlite3_column_type(stmt.get(), index) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt.get(), index);
}

std::optional<double> colDouble(const Statement& stmt, int index) {
    if (sqlite3_column_type(stmt.get(), index) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt.get(), index);
}

std::optional<std::vector<uint8_t>> colBlob(const Statement& stmt, int index) {
    if (sqlite3_column_type(stmt.get(), index) != SQLITE_BLOB) return std::nullopt;
    const void* data = sqlite3_column_blob(stmt.get(), index);
    int size = sqlite3_column_bytes(stmt.get(), index);
    if (!data || size < 1) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::set<std::string> tableColumns(const Database& db, const std::string& table) {
    Statement stmt = prepareStmt(db, "PRAGMA table_info(" + table + ");");
    std::set<std::string> names;
    while (stepStmt(db, stmt)) {
        if (auto name = colText(stmt, 1)) names.insert(*name);
    }
    return names;
}

}  // namespace olvex
