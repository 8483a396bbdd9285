#include "platform/linux/item_cache/summary_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/linux/item_cache/screening.h"
#include "platform/profile.h"
#include "platform/testing/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;
const FileStamp kStamp{1, 2, 300, 10 * kSecond, 10 * kSecond + 5};

class SummaryCacheTest : public ::testing::Test {
  protected:
    fs::path file() const { return cachesFolder(home_.path()) / "test.sqlite"; }
    // A cache whose clock reads `now`.
    std::unique_ptr<SummaryCache> cache(int64_t now = 100 * kSecond) {
        auto c = std::make_unique<SummaryCache>(file(), [now] { return now; });
        c->load();
        return c;
    }

    platform::testing::ScopedHome home_;
};

TEST_F(SummaryCacheTest, ASummaryHoldsOnlyWhileTheFileKeepsItsStamp) {
    auto first = cache();
    first->keep("/a.ics", kStamp, std::string("spans\0:1", 8), first->now());
    first->flush();
    auto second = cache();  // a later run
    ASSERT_TRUE(second->find("/a.ics", kStamp));
    EXPECT_EQ(*second->find("/a.ics", kStamp), std::string("spans\0:1", 8));
    EXPECT_FALSE(second->find("/b.ics", kStamp));
    // Any part of the stamp that differs: another file, or this one changed.
    for (auto change : {&FileStamp::size, &FileStamp::modified, &FileStamp::changed}) {
        FileStamp other = kStamp;
        other.*change += 1;
        EXPECT_FALSE(second->find("/a.ics", other));
    }
    for (auto change : {&FileStamp::device, &FileStamp::inode}) {
        FileStamp other = kStamp;
        other.*change += 1;
        EXPECT_FALSE(second->find("/a.ics", other));
    }
}

TEST_F(SummaryCacheTest, AFileChangedJustBeforeItWasReadIsNotKept) {
    const int64_t statTime = kStamp.changed + SummaryCache::kSettleNanoseconds - 1;
    auto c = cache(statTime);
    c->keep("/a.ics", kStamp, "x", statTime);
    EXPECT_FALSE(c->find("/a.ics", kStamp));
    FileStamp justModified = kStamp;
    justModified.changed = 0;
    justModified.modified = statTime - 1;
    c->keep("/b.ics", justModified, "x", statTime);
    EXPECT_FALSE(c->find("/b.ics", justModified));
    c->keep("/a.ics", kStamp, "x", statTime + 1);  // settled
    EXPECT_TRUE(c->find("/a.ics", kStamp));
}

TEST_F(SummaryCacheTest, ADamagedOrForeignFileIsDroppedAndBuiltAnew) {
    const std::string contents[] = {
        "not a database at all",
        std::string("SQLite format 3\0", 16) + std::string(4000, '\xff'),
    };
    for (const auto& content : contents) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << content;
        auto damaged = cache();
        EXPECT_FALSE(damaged->find("/a.ics", kStamp));
        damaged->keep("/a.ics", kStamp, "fresh", damaged->now());
        damaged->flush();
        EXPECT_TRUE(cache()->find("/a.ics", kStamp));
        fs::remove(file());
    }
    // The file of another layout is left unread and replaced at the next write.
    {
        auto c = cache();
        c->keep("/a.ics", kStamp, "old layout", c->now());
        c->flush();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=9", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(cache()->find("/a.ics", kStamp));
    auto rebuilt = cache();
    rebuilt->keep("/c.ics", kStamp, "new", rebuilt->now());
    rebuilt->flush();
    EXPECT_FALSE(cache()->find("/a.ics", kStamp));
    EXPECT_TRUE(cache()->find("/c.ics", kStamp));
    // A folder's row cut short is left out whole; the other folders still count.
    const std::string other = (home_.path() / "other" / "d.ics").string();
    fs::create_directories(home_.path() / "other");
    {
        auto c = cache();
        c->keep(other, kStamp, "kept", c->now());
        c->flush();
    }
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "UPDATE folders SET entries = substr(entries, 1, 20) WHERE folder = ''",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    auto cut = cache();
    EXPECT_FALSE(cut->find("/c.ics", kStamp));
    ASSERT_TRUE(cut->find(other, kStamp));
    EXPECT_EQ(*cut->find(other, kStamp), "kept");
    // A row of the right shape with one byte of another version (a page the disk never got)
    // is left out too.
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE folders SET entries = substr(entries, 1, length(entries) - 1) "
                           "|| x'21' WHERE folder <> ''",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(cache()->knows(other));
}

TEST_F(SummaryCacheTest, AWriteThatCannotBeDoneOnlyCostsTheNextRunItsReading) {
    fs::create_directories(home_.path() / "Library");
    std::ofstream(cachesFolder(home_.path()).parent_path()) << "a file where the folder would be";
    auto c = cache();
    c->keep("/a.ics", kStamp, "x", c->now());
    EXPECT_NO_THROW(c->flush());
    EXPECT_TRUE(c->find("/a.ics", kStamp));  // still known in memory
    EXPECT_FALSE(cache()->find("/a.ics", kStamp));
}

TEST_F(SummaryCacheTest, TheSummariesOfFilesAndFoldersGoneAreForgotten) {
    const fs::path kept = home_.path() / "kept", gone = home_.path() / "gone";
    fs::create_directories(kept);
    fs::create_directories(gone);
    auto path = [](const fs::path& folder, const char* name) { return (folder / name).string(); };
    {
        auto c = cache();
        for (const char* name : {"c.ics", "a.ics", "b.ics"})
            c->keep(path(kept, name), kStamp, name, c->now());
        c->keep(path(gone, "x.ics"), kStamp, "x", c->now());
        c->flush();
    }
    {
        auto c = cache();
        c->keepOnly(kept.string(), {"a.ics", "c.ics"});  // b.ics was removed
        c->flush();
    }
    fs::remove_all(gone);
    auto later = cache();
    EXPECT_TRUE(later->find(path(kept, "a.ics"), kStamp));
    EXPECT_FALSE(later->find(path(kept, "b.ics"), kStamp));
    ASSERT_TRUE(later->find(path(kept, "c.ics"), kStamp));
    EXPECT_EQ(*later->find(path(kept, "c.ics"), kStamp), "c.ics");
    EXPECT_FALSE(later->knows(path(gone, "x.ics")));
    // The folder's row goes from the file at the next write, and stays gone.
    later->keep(path(kept, "d.ics"), kStamp, "d", later->now());
    later->flush();
    fs::create_directories(gone);
    EXPECT_FALSE(cache()->knows(path(gone, "x.ics")));
}

TEST_F(SummaryCacheTest, DetailsAreReadOneByOneWhileTheirFilesKeepTheirStampsAndGoWithThem) {
    const fs::path kept = home_.path() / "kept", gone = home_.path() / "gone";
    fs::create_directories(kept);
    fs::create_directories(gone);
    auto path = [](const fs::path& folder, const char* name) { return (folder / name).string(); };
    const std::string bytes("a\0detail\xff", 10);
    {
        auto c = cache();
        for (const char* name : {"a.ics", "b.ics", "c.ics"}) {
            c->keep(path(kept, name), kStamp, "s", c->now());
            c->keepDetail(path(kept, name), kStamp, bytes + name, c->now());
        }
        c->keep(path(gone, "x.ics"), kStamp, "s", c->now());
        c->keepDetail(path(gone, "x.ics"), kStamp, "x", c->now());
        // Not settled: not kept.
        c->keepDetail(path(kept, "d.ics"), kStamp, "d", kStamp.changed);
        EXPECT_EQ(c->detail(path(kept, "a.ics"), kStamp), bytes + "a.ics");  // before the flush
        c->flush();
        EXPECT_EQ(c->detail(path(kept, "a.ics"), kStamp), bytes + "a.ics");  // and after
    }
    {
        auto c = cache();
        EXPECT_EQ(c->detail(path(kept, "b.ics"), kStamp), bytes + "b.ics");
        EXPECT_EQ(c->detail(path(gone, "x.ics"), kStamp), "x");
        EXPECT_FALSE(c->detail(path(kept, "d.ics"), kStamp));
        FileStamp changed = kStamp;
        changed.changed += 1;
        EXPECT_FALSE(c->detail(path(kept, "b.ics"), changed));
    }
    // A row whose bytes do not match its checksum is none.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE details SET detail = x'00' WHERE name = 'c.ics'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(cache()->detail(path(kept, "c.ics"), kStamp));
    {
        auto c = cache();
        c->keepOnly(kept.string(), {"a.ics", "c.ics"});  // b.ics was removed
        fs::remove_all(gone);
        c->flush();
    }
    // Gone from the file with their files: nothing comes back when the files do.
    auto later = cache();
    fs::create_directories(gone);
    EXPECT_EQ(later->detail(path(kept, "a.ics"), kStamp), bytes + "a.ics");
    EXPECT_FALSE(later->detail(path(kept, "b.ics"), kStamp));
    later->keep(path(kept, "e.ics"), kStamp, "e", later->now());
    later->flush();
    EXPECT_FALSE(cache()->detail(path(gone, "x.ics"), kStamp));
}

TEST_F(SummaryCacheTest, AFolderWiseLoadReadsThoseFoldersAndKeepsTheOthersRows) {
    const fs::path events = home_.path() / "events", todos = home_.path() / "todos",
                   gone = home_.path() / "gone";
    for (const auto& folder : {events, todos, gone}) fs::create_directories(folder);
    auto path = [](const fs::path& folder) { return (folder / "a.ics").string(); };
    {
        auto c = cache();
        for (const auto& folder : {events, todos, gone})
            c->keep(path(folder), kStamp, folder.filename().string(), c->now());
        c->flush();
    }
    fs::remove_all(gone);
    {
        auto c = std::make_unique<SummaryCache>(file(), [] { return 100 * kSecond; });
        c->load({todos.native()});
        EXPECT_TRUE(c->holdsRows({todos.native()}));
        EXPECT_FALSE(c->holdsRows({todos.native(), events.native()}));
        EXPECT_FALSE(c->knows(path(events)));
        ASSERT_TRUE(c->find(path(todos), kStamp));
        EXPECT_EQ(*c->find(path(todos), kStamp), "todos");
        // A later listing of the other folder reads its row then; what was kept of the first
        // stays as it was kept.
        c->keep(path(todos), kStamp, "todos again", c->now());
        c->load({events.native(), todos.native()});
        ASSERT_TRUE(c->find(path(events), kStamp));
        EXPECT_EQ(*c->find(path(events), kStamp), "events");
        EXPECT_EQ(*c->find(path(todos), kStamp), "todos again");
        c->flush();
    }
    // Each row written back is whole, and the folder gone is forgotten although no listing
    // named it.
    auto all = cache();
    EXPECT_EQ(*all->find(path(events), kStamp), "events");
    EXPECT_EQ(*all->find(path(todos), kStamp), "todos again");
    EXPECT_FALSE(all->knows(path(gone)));
    fs::create_directories(gone);
    EXPECT_FALSE(cache()->knows(path(gone)));
}

TEST_F(SummaryCacheTest, ScreeningStatsOnlyWhatItKnowsAndDecidesOnlyWhatStillHolds) {
    const fs::path folder = home_.path() / "items";
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (const char* name : {"a.ics", "b.ics", "c.ics", "d.ics", "e.ics"}) {
        files.push_back(folder / name);
        std::ofstream(files.back()) << name;
    }
    {
        auto c = cache(std::numeric_limits<int64_t>::max());
        for (size_t i = 0; i < 4; ++i)  // e.ics has no summary
            c->keep(files[i].string(), *stampOf(files[i]), i == 2 ? "damaged" : "ok", c->now());
        c->flush();
    }
    std::ofstream(files[3], std::ios::app) << " changed";
    auto c = cache(std::numeric_limits<int64_t>::max());
    std::vector<size_t> decided;
    std::mutex lock;
    auto screening = screenFiles(
        *c, files.size(), [&](size_t i) -> const std::string& { return files[i].native(); },
        {folder},
        [&](size_t i, std::string_view summary) {
            std::lock_guard guard(lock);
            decided.push_back(i);
            if (summary != "ok") return Look::unknown;
            return i == 0 ? Look::wanted : Look::skipped;
        });
    EXPECT_EQ(screening.looks, (std::vector<Look>{Look::wanted, Look::skipped, Look::unknown,
                                                  Look::unknown, Look::unknown}));
    std::sort(decided.begin(), decided.end());
    EXPECT_EQ(decided, (std::vector<size_t>{0, 1, 2}));  // not the changed one, nor the unknown
    EXPECT_EQ(screening.statTime, std::numeric_limits<int64_t>::max());
}

TEST(SummaryFields, RoundTripAnyBytesAndRejectDamage) {
    std::string text;
    const std::vector<std::string> fields = {"", "a:b", std::string("\0\n12:", 5), "Zoë"};
    for (const auto& f : fields) appendField(text, f);
    EXPECT_EQ(fieldsOf(text), std::vector<std::string_view>(fields.begin(), fields.end()));
    EXPECT_EQ(fieldsOf(""), std::vector<std::string_view>());
    for (const char* damaged : {"3:ab", "x:abc", ":a", "2ab", "-1:a", "1:a5"}) {
        EXPECT_FALSE(fieldsOf(damaged)) << damaged;
    }
}

// Whether work() returns true within a few seconds, run in a child process that is killed when
// it does not return: a hang fails the test instead of stopping it.
bool finishesSoon(const std::function<bool()>& work) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(work() ? 0 : 1);
    for (int tick = 0; tick < 1000; ++tick) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ::usleep(10'000);  // a safety net for a hang, not a timing
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

// A FIFO or directory in place of the file is left there and never waited on, and nothing is
// kept in it; one in place of its journal is never waited on either (SQLite may delete it, as
// the stale journal of an empty database).
TEST_F(SummaryCacheTest, WhatIsNotARegularFileInTheFilesPlaceIsNeverWaitedOn) {
    const struct {
        const char* kind;
        std::function<bool(const fs::path&)> make, still;
    } kinds[] = {
        {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"directory", [](const fs::path& p) { return fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
    };
    for (const bool journal : {false, true}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.kind) + (journal ? " at the journal" : " at the file"));
            fs::remove_all(file().parent_path());
            fs::create_directories(file().parent_path());
            const fs::path path = file().string() + (journal ? "-journal" : "");
            ASSERT_TRUE(kind.make(path));
            EXPECT_TRUE(finishesSoon([&] {
                auto c = cache();
                c->keep("/a.ics", kStamp, "kept", c->now());
                c->flush();
                const bool kept = cache()->find("/a.ics", kStamp).has_value();
                return journal || !kept;
            }));
            if (!journal) {
                EXPECT_TRUE(kind.still(path));
            }
        }
    }
}

}  // namespace
}  // namespace olvex::platform
