#include "stores/sqlite_readonly.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "frame/failure.h"
#include "frame/testing/failure_of.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/fifo_fixture.h"
#include "support/testing/manual_clock.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

// A writable connection of the "other app" that owns the store.
class Writer {
  public:
    explicit Writer(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~Writer() { sqlite3_close_v2(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(result, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

  private:
    sqlite3* db_ = nullptr;
};

class SQLiteReadOnlyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("olvex-stores-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string makeStore(const std::string& name, const std::string& journal = "delete") {
        std::string file = path(name);
        Writer writer(file);
        writer.exec("PRAGMA journal_mode=" + journal + ";");
        writer.exec(
            "CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT, body BLOB, score REAL);"
            "INSERT INTO note VALUES (1, 'Groceries', X'1F8B08', 2.5);"
            "INSERT INTO note VALUES (2, NULL, NULL, NULL);");
        return file;
    }

    Failure openFailure(const std::string& file, const std::string& label = "Apple Notes") {
        try {
            openReadOnlySQLite(privacy_, file, label);
        } catch (const Failure& failure) {
            return failure;
        }
        ADD_FAILURE() << "opened " << file;
        return {};
    }

    fs::path dir_;
    fake::FakePrivacy privacy_;
};

Failure queryFailure(const Database& db, const std::string& sql) {
    try {
        Statement stmt = prepareStmt(db, sql);
        while (stepStmt(db, stmt)) {
        }
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "ran " << sql;
    return {};
}

TEST_F(SQLiteReadOnlyTest, OpenProbeFailuresNameTheApp) {
    std::string store = makeStore("NoteStore.sqlite");
    struct Case {
        int error;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {EPERM, "full_disk_access_required",
         "Full Disk Access is required to read Apple Messages. Turn it on in System Settings > "
         "Privacy & Security > Full Disk Access > Olvex."},
        {EACCES, "full_disk_access_required",
         "Full Disk Access is required to read Apple Messages. Turn it on in System Settings > "
         "Privacy & Security > Full Disk Access > Olvex."},
        {ENOENT, "not_found",
         "Apple Messages database was not found on this Mac. Open Apple Messages once first."},
        {EIO, "failed", "Could not open Apple Messages database: Input/output error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The store itself is fine: only the probe refuses, so SQLite is never reached.
        privacy_.openErrors = {{dir_.string(), c.error}};
        Failure failure = openFailure(store, "Apple Messages");
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST_F(SQLiteReadOnlyTest, MissingStoreIsNotFound) {
    Failure failure = openFailure(path("missing/NoteStore.sqlite"));
    EXPECT_EQ(failure.code, "not_found");
    EXPECT_EQ(failure.message,
              "Apple Notes database was not found on this Mac. Open Apple Notes once first.");
    EXPECT_THAT(privacy_.probedPaths, ElementsAre(path("missing/NoteStore.sqlite")));
}

TEST_F(SQLiteReadOnlyTest, UnreadableFileIsFullDiskAccess) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string store = makeStore("chat.db");
    fs::permissions(store, fs::perms::none);
    Failure failure = openFailure(store, "Apple Messages");
    EXPECT_EQ(failure.code, "full_disk_access_required");
}

TEST_F(SQLiteReadOnlyTest, FileURIIsAbsoluteAndPercentEncoded) {
    EXPECT_EQ(fileURI("/Users/me/Library/Messages/chat.db"),
              "file:///Users/me/Library/Messages/chat.db?mode=ro");
    EXPECT_EQ(fileURI("/tmp/a b/\xC3\xA9?#%&.db"),
              "file:///tmp/a%20b/%C3%A9%3F%23%25%26.db?mode=ro");
    EXPECT_EQ(fileURI("rel/x.db"), "file://" + fs::current_path().string() + "/rel/x.db?mode=ro");
}

TEST_F(SQLiteReadOnlyTest, PathWithSpacesAndNonAsciiOpens) {
    fs::create_directories(dir_ / "Group Containers" / "gr\xC3\xBC\xC3\x9F #1?");
    std::string store = makeStore("Group Containers/gr\xC3\xBC\xC3\x9F #1?/Note Store%20.sqlite");
    Database db = openReadOnlySQLite(privacy_, store, "Apple Notes");
    Statement stmt = prepareStmt(db, "SELECT title FROM note WHERE id = 1");
    ASSERT_TRUE(stepStmt(db, stmt));
    EXPECT_EQ(colText(stmt, 0), "Groceries");
    EXPECT_FALSE(stepStmt(db, stmt));
    // Nothing was created beside the store under a mis-decoded name.
    EXPECT_FALSE(
        fs::exists(dir_ / "Group Containers" / "gr\xC3\xBC\xC3\x9F #1?" / "Note Store .sqlite"));
}

TEST_F(SQLiteReadOnlyTest, ConnectionRefusesEveryWrite) {
    Database db = openReadOnlySQLite(privacy_, makeStore("s.db"), "Apple Notes");
    for (const char* sql : {"INSERT INTO note (id) VALUES (3)", "CREATE TABLE x (a)",
                            "UPDATE note SET title = 'x'"}) {
        SCOPED_TRACE(sql);
        Failure failure = queryFailure(db, sql);
        EXPECT_EQ(failure.code, "failed");
        EXPECT_THAT(failure.message, ::testing::StartsWith("SQLite query failed ("));
        EXPECT_THAT(failure.message, ::testing::HasSubstr("readonly"));
    }
    // The second guard, besides the read-only open.
    Statement pragma = prepareStmt(db, "PRAGMA query_only;");
    ASSERT_TRUE(stepStmt(db, pragma));
    EXPECT_EQ(colInt64(pragma, 0), 1);
}

TEST_F(SQLiteReadOnlyTest, BadStatementsAndBadFilesFail) {
    Database db = openReadOnlySQLite(privacy_, makeStore("s.db"), "Apple Notes");
    struct Case {
        std::string sql;
        std::string message;
    };
    const Case cases[] = {
        {"", "SQLite query failed (0): not an error."},
        {"   -- only a comment", "SQLite query failed (0): not an error."},
        {"SELECT nope FROM note", "SQLite query failed (1): no such column: nope."},
        {"SELECT * FROM missing", "SQLite query failed (1): no such table: missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Failure failure = queryFailure(db, c.sql);
        EXPECT_EQ(failure.code, "failed");
        EXPECT_EQ(failure.message, c.message);
    }

    std::string text = path("not-a-db.sqlite");
    std::ofstream(text) << "This is a text file and certainly no SQLite database, not at all.";
    Database notDb = openReadOnlySQLite(privacy_, text, "Apple Notes");
    Failure failure = queryFailure(notDb, "SELECT 1 FROM note");
    EXPECT_EQ(failure.code, "failed");
    EXPECT_EQ(failure.message, "SQLite query failed (26): file is not a database.");
}

TEST_F(SQLiteReadOnlyTest, OnlyARegularFileIsOpened) {
    fs::create_directories(dir_ / "chat.db");
    Failure directory = openFailure(path("chat.db"), "Apple Messages");
    EXPECT_EQ(directory.code, "failed");
    EXPECT_EQ(directory.message, "Could not open Apple Messages database: Is a directory.");

    // A named pipe would block SQLite's open until some writer came; it fails at once instead.
    platform::testing::FifoFixture fifo(path("NoteStore.sqlite"));
    ASSERT_TRUE(fifo.made());
    Failure pipe = openFailure(path("NoteStore.sqlite"));
    EXPECT_EQ(pipe.code, "failed");
    EXPECT_EQ(pipe.message, "Could not open Apple Notes database: not a regular file.");
    EXPECT_FALSE(fifo.releasedABlockedReader());
}

TEST_F(SQLiteReadOnlyTest, APipeBesideTheStoreNeverBlocks) {
    // SQLite opens a journal or write-ahead log it finds beside the store on its own.
    struct Case {
        const char* journalMode;
        const char* suffix;
    };
    for (Case c : {Case{"wal", "-wal"}, Case{"wal", "-shm"}, Case{"delete", "-journal"}}) {
        SCOPED_TRACE(c.suffix);
        std::string store = makeStore(std::string("store") + c.suffix, c.journalMode);
        fs::remove(store + "-wal");
        fs::remove(store + "-shm");
        platform::testing::FifoFixture fifo(store + c.suffix);
        ASSERT_TRUE(fifo.made());
        try {
            Database db = openReadOnlySQLite(privacy_, store, "Apple Notes");
            Statement stmt = prepareStmt(db, "SELECT count(*) FROM note");
            while (stepStmt(db, stmt)) {
            }
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, "failed") << failure.message;
        }
        EXPECT_FALSE(fifo.releasedABlockedReader());
    }
}

TEST_F(SQLiteReadOnlyTest, ColumnReadersGiveOptionalValues) {
    Database db = openReadOnlySQLite(privacy_, makeStore("s.db"), "Apple Notes");
    Statement stmt =
        prepareStmt(db,
                    "SELECT id, title, body, score, NULL, X'', CAST(X'61FF62' AS TEXT), "
                    "CAST(X'6100620063' AS TEXT), '12abc', 7.0 FROM note ORDER BY id");
    ASSERT_TRUE(stepStmt(db, stmt));
    EXPECT_EQ(colText(stmt, 0), "1");  // an integer as its decimal text
    EXPECT_EQ(colInt64(stmt, 0), 1);
    EXPECT_EQ(colText(stmt, 1), "Groceries");
    EXPECT_EQ(colBlob(stmt, 1), std::nullopt);  // text is never a blob
    EXPECT_EQ(colBlob(stmt, 2), (std::vector<uint8_t>{0x1F, 0x8B, 0x08}));
    EXPECT_EQ(colDouble(stmt, 3), 2.5);
    EXPECT_EQ(colText(stmt, 3), "2.5");
    for (int null : {4}) {
        EXPECT_EQ(colText(stmt, null), std::nullopt);
        EXPECT_EQ(colInt64(stmt, null), std::nullopt);
        EXPECT_EQ(colDouble(stmt, null), std::nullopt);
        EXPECT_EQ(colBlob(stmt, null), std::nullopt);
    }
    EXPECT_EQ(colBlob(stmt, 5), std::nullopt);  // an empty blob
    EXPECT_EQ(colText(stmt, 6),
              "a\xEF\xBF\xBD"
              "b");                    // ill-formed UTF-8 repaired
    EXPECT_EQ(colText(stmt, 7), "a");  // up to the first NUL
    EXPECT_EQ(colInt64(stmt, 8), 12);  // SQLite's own conversion
    EXPECT_EQ(colText(stmt, 9), "7.0");

    ASSERT_TRUE(stepStmt(db, stmt));  // the row of NULLs
    for (int null : {1, 2, 3}) {
        EXPECT_EQ(colText(stmt, null), std::nullopt);
        EXPECT_EQ(colInt64(stmt, null), std::nullopt);
        EXPECT_EQ(colDouble(stmt, null), std::nullopt);
        EXPECT_EQ(colBlob(stmt, null), std::nullopt);
    }
    EXPECT_FALSE(stepStmt(db, stmt));
}

TEST_F(SQLiteReadOnlyTest, BoundValuesAreCopiedAndRebindable) {
    Database db = openReadOnlySQLite(privacy_, makeStore("s.db"), "Apple Notes");
    Statement stmt = prepareStmt(db, "SELECT ?1, ?2, ?3, typeof(?1)");
    std::string owner = "Groceries and more";
    bindText(stmt, 1, std::string_view(owner).substr(0, 9));  // not NUL-terminated there
    owner.assign(owner.size(), 'x');                          // SQLite kept its own copy
    bindInt64(stmt, 2, INT64_MIN);
    bindDouble(stmt, 3, -0.125);
    ASSERT_TRUE(stepStmt(db, stmt));
    EXPECT_EQ(colText(stmt, 0), "Groceries");
    EXPECT_EQ(colInt64(stmt, 1), INT64_MIN);
    EXPECT_EQ(colDouble(stmt, 2), -0.125);
    EXPECT_EQ(colText(stmt, 3), "text");

    stmt.reset();
    bindText(stmt, 1, std::string("a\0b", 3));  // bound up to the first NUL
    ASSERT_TRUE(stepStmt(db, stmt));
    EXPECT_EQ(colText(stmt, 0), "a");
    EXPECT_EQ(colInt64(stmt, 1), std::nullopt);  // the reset cleared the other bindings
}

TEST_F(SQLiteReadOnlyTest, TableColumns) {
    Database db = openReadOnlySQLite(privacy_, makeStore("s.db"), "Apple Notes");
    EXPECT_THAT(tableColumns(db, "note"), UnorderedElementsAre("id", "title", "body", "score"));
    EXPECT_THAT(tableColumns(db, "ZICNOTEDATA"), IsEmpty());
}

TEST_F(SQLiteReadOnlyTest, WriterHoldingTheLockMakesQueriesBusy) {
    std::string store = makeStore("chat.db");
    Writer writer(store);
    writer.exec("BEGIN EXCLUSIVE; INSERT INTO note (id) VALUES (9);");

    // On the real clock.
    Database db = openReadOnlySQLite(privacy_, store, "Apple Messages");
    auto start = std::chrono::steady_clock::now();
    Failure prepared = queryFailure(db, "SELECT id FROM note");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(prepared.code, "busy");
    EXPECT_EQ(prepared.message, "SQLite database is locked or busy: database is locked.");
    EXPECT_GE(waited, kBusyLimit);
    EXPECT_LT(waited, 30 * kBusyLimit);
    writer.exec("ROLLBACK;");
}

// SQLite's own time-out: 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50 and 100 ms, then 100 ms at a
// time, the last pause cut so that the waiting ends at two seconds.
std::vector<support::Clock::duration> busyBackOff() {
    std::vector<support::Clock::duration> pauses;
    std::chrono::milliseconds total{0};
    for (int ms : {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50}) {
        pauses.push_back(std::chrono::milliseconds(ms));
        total += std::chrono::milliseconds(ms);
    }
    for (; total < kBusyLimit; total += 100ms)
        pauses.push_back(std::min(100ms, kBusyLimit - total));
    return pauses;
}

TEST_F(SQLiteReadOnlyTest, ABusyStoreIsRetriedWithSQLitesBackOffForTwoSecondsOfClockTime) {
    std::string store = makeStore("chat.db");
    support::ManualClock clock;
    Database db = openReadOnlySQLite(privacy_, store, "Apple Messages", clock);
    Statement stmt = prepareStmt(db, "SELECT id FROM note");  // schema read while unlocked
    Writer writer(store);
    writer.exec("BEGIN EXCLUSIVE; INSERT INTO note (id) VALUES (9);");

    const std::vector<support::Clock::duration> backOff = busyBackOff();
    ASSERT_EQ(backOff.size(), 29u);
    ASSERT_EQ(backOff.back(), 72ms);
    const Failure stepped = testing::failureOf([&] { stepStmt(db, stmt); });
    EXPECT_EQ(stepped.code, "busy");
    EXPECT_EQ(stepped.message, "SQLite database is locked or busy: database is locked.");
    EXPECT_EQ(clock.waits(), backOff);
    EXPECT_EQ(clock.elapsed(), kBusyLimit);

    // Every statement that meets the lock waits afresh, the schema read of a prepare too.
    EXPECT_EQ(testing::failureOf([&] { tableColumns(db, "note"); }).code, "busy");
    EXPECT_EQ(clock.elapsed(), 2 * kBusyLimit);
    writer.exec("ROLLBACK;");
}

TEST_F(SQLiteReadOnlyTest, AWriterThatLetsGoWithinTheLimitIsWaitedFor) {
    struct Case {
        std::chrono::milliseconds letsGo;
        bool busy;
        std::chrono::milliseconds answered;  // the retry after the pause in which it let go
    };
    const Case cases[] = {
        {0ms, false, 1ms},  // between the first try and the first retry
        {1s, false, 1028ms},
        {kBusyLimit - 1ms, false, kBusyLimit},
        {kBusyLimit + 1ms, true, kBusyLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letsGo.count());
        std::string store = makeStore("chat-" + std::to_string(c.letsGo.count()) + ".db");
        support::ManualClock clock;
        Database db = openReadOnlySQLite(privacy_, store, "Apple Messages", clock);
        Statement stmt = prepareStmt(db, "SELECT id FROM note ORDER BY id");
        Writer writer(store);
        writer.exec("BEGIN EXCLUSIVE; INSERT INTO note (id) VALUES (9);");
        clock.at(c.letsGo, [&] { writer.exec("ROLLBACK;"); });

        std::vector<int64_t> ids;
        Failure failure = testing::failureOf([&] {
            while (stepStmt(db, stmt)) ids.push_back(colInt64(stmt, 0).value_or(-1));
        });
        EXPECT_EQ(failure.code, c.busy ? "busy" : "(none)");
        EXPECT_EQ(ids, (c.busy ? std::vector<int64_t>{} : std::vector<int64_t>{1, 2}));
        EXPECT_EQ(clock.elapsed(), c.answered);
        clock.advance(1s);  // the writer lets go in any case
    }
}

struct FileState {
    std::string bytes;
    timespec modified{};
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileState fileState(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    FileState state{std::string(std::istreambuf_iterator<char>(in), {}), {}};
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    state.modified = info.st_mtim;
    return state;
}

// Every helper, as a command would use them.
void readEverything(fake::FakePrivacy& privacy, const std::string& store) {
    Database db = openReadOnlySQLite(privacy, store, "Apple Notes");
    EXPECT_FALSE(tableColumns(db, "note").empty());
    Statement stmt = prepareStmt(db,
                                 "SELECT id, title, body, score FROM note WHERE id >= ?1 "
                                 "AND score IS NOT ?2 AND title IS NOT ?3");
    bindInt64(stmt, 1, 0);
    bindDouble(stmt, 2, 1.5);
    bindText(stmt, 3, "x");
    int rows = 0;
    while (stepStmt(db, stmt)) {
        colInt64(stmt, 0);
        colText(stmt, 1);
        colBlob(stmt, 2);
        colDouble(stmt, 3);
        ++rows;
    }
    EXPECT_GE(rows, 1);
    EXPECT_EQ(queryFailure(db, "INSERT INTO note (id) VALUES (100)").code, "failed");
}

TEST_F(SQLiteReadOnlyTest, ReadingNeverChangesTheStore) {
    for (const std::string journal : {"delete", "wal"}) {
        SCOPED_TRACE(journal);
        std::string store = makeStore("store-" + journal + ".sqlite", journal);
        {
            Writer writer(store);
            // The owning app keeps writing: committed rows (in the WAL for a WAL store) and an
            // open transaction of its own.
            writer.exec("INSERT INTO note (id, title) VALUES (10, 'committed');");
            writer.exec("BEGIN IMMEDIATE; INSERT INTO note (id, title) VALUES (11, 'pending');");
            FileState before = fileState(store);
            readEverything(privacy_, store);
            readEverything(privacy_, store);
            EXPECT_TRUE(fileState(store) == before);
            writer.exec("ROLLBACK;");
        }
        // The app has quit (a WAL store is checkpointed and its -wal removed by then).
        FileState before = fileState(store);
        readEverything(privacy_, store);
        EXPECT_TRUE(fileState(store) == before);
        if (journal == "delete") {
            EXPECT_FALSE(fs::exists(store + "-wal"));
            EXPECT_FALSE(fs::exists(store + "-journal"));
        }
    }
}

}  // namespace
}  // namespace olvex
