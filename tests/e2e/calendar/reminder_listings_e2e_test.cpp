// `olvex-apple reminders list` answers byte for byte alike with and without the summary cache,
// warm and after every kind of change to a to-do file. The command line runs in this process as
// main runs it, over the Linux services, so that the test can move the clock that tells a settled
// file from one just written (a run of the program could only wait for it).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/run.h"
#include "harness.h"
#include "platform/automation.h"
#include "platform/contact_store.h"
#include "platform/linux/calendar_store/testing/demo_calendars.h"
#include "platform/linux/calendar_store/testing/todo_files.h"
#include "platform/linux/calendar_store/vdir_event_store.h"
#include "platform/privacy.h"
#include "platform/profile.h"
#include "platform/testing/file_times.h"
#include "platform/testing/set_aside.h"
#include "time/testing/scoped_time_zone.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;
using platform::SummaryCache;
using platform::VdirEventStore;
using platform::testing::todoFile;

std::string drain(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    return text;
}

const std::vector<std::vector<std::string>> kListings = {
    {"reminders", "list"},
    {"reminders", "list", "--completed"},
    {"reminders", "list", "--due-before", "2026-11-19"},
    {"reminders", "list", "--due-before", "2026-11-18T09:30"},
    {"reminders", "list", "--completed", "--due-before", "2026-11-30"},
    {"reminders", "list", "--query", "rent"},
    {"reminders", "list", "--query", "CHANGED"},
    {"reminders", "list", "--list", "personal"},
    {"reminders", "list", "--list", "imports", "--completed"},
    {"reminders", "list", "--list", "imports", "--list", "groceries", "--limit", "3"},
};

class ReminderListingsTest : public ::testing::Test {
  protected:
    ReminderListingsTest() {
        fixtures::writeDemoCalendars(home_.string());
        fs::create_directories(imports());
        for (const auto& seed : fs::directory_iterator(fs::path(OLVEX_ICAL_SEEDS)))
            fs::copy_file(seed.path(), imports() / seed.path().filename());
        for (const auto& [name, text] : platform::testing::realWorldTodos()) write(name, text);
        write("moving.ics", todoFile("moving", "20261110", "Before"));
    }

    fs::path imports() const { return home_ / "Library/Reminders/Local/imports"; }
    fs::path cacheFile() const {
        return platform::cachesFolder(home_) / "calendar-summaries.sqlite";
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(imports() / name, std::ios::binary) << text;
    }

    // What the command lines print, each with its exit status, over this event store.
    std::string answers(VdirEventStore& store) {
        PlatformContext context{store, *contacts_, *privacy_, *automation_, home_};
        std::string out;
        for (const auto& words : kListings) {
            int outFd = memfd_create("out", 0), errFd = memfd_create("err", 0);
            int status = run(context, words, outFd, errFd);
            out += std::to_string(status) + " " + drain(outFd) + drain(errFd);
        }
        return out;
    }

    // The answers of a store that reads every file: no cache file, a clock that never lets a
    // file settle; the cache file of the others is put back after.
    std::string reference() {
        return platform::testing::withFileAside(cacheFile(), [&] {
            VdirEventStore plain(home_, [] { return int64_t{0}; });
            return answers(plain);
        });
    }

    void expectSameAnswers(const std::string& step, const std::string& mustShow) {
        const std::string expected = reference();
        EXPECT_NE(expected.find(mustShow), std::string::npos) << step << "\n" << expected;
        EXPECT_EQ(expected.find("\"error\""), std::string::npos) << step << "\n" << expected;
        EXPECT_EQ(answers(warm_), expected) << step;
        VdirEventStore later(home_, clock_);
        EXPECT_EQ(answers(later), expected) << step;
    }

    olvex::testing::ScopedTimeZone zone_{"Europe/Berlin"};
    fs::path home_ = scratchDirectory("reminder-listings");
    std::unique_ptr<platform::ContactStore> contacts_ = platform::makeContactStore(home_);
    std::unique_ptr<platform::Privacy> privacy_ = platform::makePrivacy(home_);
    std::unique_ptr<platform::Automation> automation_ = platform::makeAutomation(home_);
    // Files count as settled at once: the cache is used for every file the tests write.
    SummaryCache::WallClock clock_ = [] {
        return platform::testing::wallClockNow() + 10 * SummaryCache::kSettleNanoseconds;
    };
    VdirEventStore warm_{home_, clock_};
};

TEST_F(ReminderListingsTest, ListAlikeWithAndWithoutTheCacheAfterEveryKindOfChange) {
    expectSameAnswers("no cache yet", "\"title\":\"Before\"");
    ASSERT_TRUE(fs::exists(cacheFile()));
    expectSameAnswers("warm", "\"title\":\"Before\"");

    write("moving.ics", todoFile("moving", "20261112", "Changed, longer title", true));
    expectSameAnswers("changed", "\"completed_at\":\"2026-11-12T13:00:00+01:00\"");

    write("added.ics", todoFile("added", "20261118", "Added"));
    expectSameAnswers("added", "\"title\":\"Added\"");

    fs::remove(imports() / "added.ics");
    expectSameAnswers("removed", "\"title\":\"Changed, longer title\"");
    EXPECT_EQ(answers(warm_).find("\"Added\""), std::string::npos);

    // Same size, the old modification time put back: only the change time tells.
    const timespec before = platform::testing::modifiedOf(imports() / "moving.ics");
    write("moving.ics", todoFile("moving", "20261113", "Changed, longer title", true));
    ASSERT_TRUE(platform::testing::setModified(imports() / "moving.ics", before));
    expectSameAnswers("touched with an unchanged time", "\"due\":\"2026-11-13\"");

    // Replaced by a rename, with the same size and time: another inode.
    write("replacement.tmp", todoFile("moving", "20261114", "Changed, longer title", true));
    ASSERT_TRUE(platform::testing::setModified(imports() / "replacement.tmp", before));
    fs::rename(imports() / "replacement.tmp", imports() / "moving.ics");
    expectSameAnswers("replaced by rename", "\"due\":\"2026-11-14\"");

    // Written, read and changed again within the second, on the real clock.
    clock_ = platform::testing::wallClockNow;
    VdirEventStore now(home_, clock_);
    write("fresh.ics", todoFile("fresh", "20261115", "Fresh"));
    EXPECT_NE(answers(now).find("\"due\":\"2026-11-15\""), std::string::npos);
    const timespec fresh = platform::testing::modifiedOf(imports() / "fresh.ics");
    write("fresh.ics", todoFile("fresh", "20261116", "Fresh"));
    ASSERT_TRUE(platform::testing::setModified(imports() / "fresh.ics", fresh));
    const std::string expected = reference();
    EXPECT_NE(expected.find("\"due\":\"2026-11-16\""), std::string::npos);
    EXPECT_EQ(answers(now), expected);
}

}  // namespace
}  // namespace olvex::e2e
