#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <variant>

#include "platform/linux/calendar_store/ical_writing.h"
#include "platform/linux/calendar_store/testing/zones.h"
#include "platform/linux/calendar_store/vdir_event_store.h"
#include "platform/linux/vdir/writing.h"
#include "platform/testing/file_text.h"
#include "platform/testing/scoped_home.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

// Writes that touch two files (moves, splits), killed or failing at each of their file calls in
// turn, and the series edits whose dates hang on a start.
namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using olvex::testing::utc;

using platform::testing::readAll;

// Every text of the item files in a folder, hidden ones left out.
std::string allTexts(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string()[0] != '.') out += readAll(e.path());
    }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Killed {};

// The system's file calls, until the one numbered `killAt`, which ends the write as a kill -9
// would: nothing after it runs, nothing is cleaned up.
struct KillAt : vdir::FileCalls {
    explicit KillAt(int at) : killAt(at) {}
    int killAt;
    int calls = 0;
    void step() {
        if (calls++ == killAt) throw Killed{};
    }
    int open(const char* p, int f, mode_t m) override { return step(), FileCalls::open(p, f, m); }
    ssize_t write(int fd, const void* d, size_t n) override {
        return step(), FileCalls::write(fd, d, n);
    }
    int fsync(int fd) override { return step(), FileCalls::fsync(fd); }
    int close(int fd) override { return step(), FileCalls::close(fd); }
    int rename(const char* a, const char* b) override { return step(), FileCalls::rename(a, b); }
    int link(const char* a, const char* b) override { return step(), FileCalls::link(a, b); }
    int unlink(const char* p) override { return step(), FileCalls::unlink(p); }
};

const std::string kBerlin = testing::berlinZone();

std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + kBerlin + body +
           "END:VCALENDAR\r\n";
}

const std::string kMoved =
    "BEGIN:VEVENT\r\nUID:moved\r\nDTSTAMP:20260101T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20261118T100000\r\nDTEND;TZID=Europe/Berlin:20261118T110000\r\n"
    "SUMMARY:Moved\r\nUNKNOWNPROP:keep me\r\nEND:VEVENT\r\n";
const std::string kStays =
    "BEGIN:VEVENT\r\nUID:stays\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20261119T100000Z\r\n"
    "SUMMARY:Stays\r\nCATEGORIES:admin,money\r\nEND:VEVENT\r\n";
// Weekly from Wednesday 18 November, six times.
const std::string kSeries =
    "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20260101T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20261118T100000\r\nDTEND;TZID=Europe/Berlin:20261118T110000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\n";

class StoreWritesTest : public ::testing::Test {
  protected:
    StoreWritesTest() {
        fs::create_directories(work_);
        fs::create_directories(home_dir_);
    }
    void put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    CalendarInfo calendarNamed(const std::string& id) {
        auto named = store_.calendarsNamed(id, EntityType::event);  // a bare folder name
        if (named.size() == 1) return named.front();
        ADD_FAILURE() << id;
        return {};
    }
    std::vector<Event> window() {
        store_.reset();
        return store_.events(utc(2026, 11, 1), utc(2027, 1, 1), std::nullopt);
    }
    Event occurrence(StoreInstant at) {
        for (auto& e : window()) {
            if (e.occurrenceDate && *e.occurrenceDate == at) return e;
        }
        ADD_FAILURE() << "no occurrence at " << at;
        return {};
    }
    // Runs `write` with the file calls killed at each of them in turn, then once to its end;
    // `check` looks at the disk after each. Returns how many calls the whole write made.
    template <class Setup, class Write, class Check>
    int killAtEachCall(const Setup& setup, const Write& write, const Check& check) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE("killed at call " + std::to_string(k));
            setup();
            store_.reset();
            KillAt calls(k);
            bool killed = false;
            {
                vdir::ScopedFileCalls scoped(calls);
                try {
                    write();
                } catch (const Killed&) {
                    killed = true;
                }
            }
            check(killed);
            if (!killed || k > 200) return calls.calls;
        }
    }

    platform::testing::ScopedHome home_;
    olvex::testing::ScopedTimeZone zone_{"Europe/Berlin"};
    fs::path work_ = home_.path() / "Library/Calendars/Local/work";
    fs::path home_dir_ = home_.path() / "Library/Calendars/Local/home";
    VdirEventStore store_{home_.path()};
};

TEST_F(StoreWritesTest, AMoveTakesOnlyTheItemIntoAFreeNameAndLeavesItsSiblings) {
    put(work_ / "pair.ics", calendar(kMoved + kStays));
    const std::string theirs = calendar(kStays);
    put(home_dir_ / "moved.ics", theirs);  // another item under the name the move would take
    Event e = *store_.eventWithIdentifier("moved");
    e.calendar = calendarNamed("home");
    store_.saveEvent(e, EventSpan::thisEvent);
    EXPECT_EQ(readAll(home_dir_ / "moved.ics"), theirs);
    EXPECT_EQ(readAll(work_ / "pair.ics"), calendar(kStays));
    std::string moved = readAll(home_dir_ / "moved-2.ics");
    EXPECT_EQ(moved.substr(0, moved.find("BEGIN:VEVENT")),
              calendar("").substr(0, calendar("").find("END:VCALENDAR")));
    EXPECT_EQ(count(moved, "UNKNOWNPROP:keep me\r\n"), 1u);
    EXPECT_EQ(count(moved, "UID:stays"), 0u);
    EXPECT_EQ(store_.eventWithIdentifier("moved")->calendar->identifier, "Local/home");

    // The last item of a file takes the file with it.
    e = *store_.eventWithIdentifier("moved");
    e.calendar = calendarNamed("work");
    store_.saveEvent(e, EventSpan::thisEvent);
    EXPECT_FALSE(fs::exists(home_dir_ / "moved-2.ics"));
    EXPECT_TRUE(fs::exists(work_ / "moved.ics"));
}

TEST_F(StoreWritesTest, AMoveKilledAtAnyCallIsFinishedOrUndoneByTheNextListing) {
    bool sawBoth = false, sawMoved = false, sawStayed = false;
    int calls = killAtEachCall(
        [&] {
            fs::remove_all(work_);
            fs::remove_all(home_dir_);
            fs::create_directories(work_);
            fs::create_directories(home_dir_);
            put(work_ / "pair.ics", calendar(kMoved + kStays));
        },
        [&] {
            Event e = *store_.eventWithIdentifier("moved");
            e.calendar = calendarNamed("home");
            store_.saveEvent(e, EventSpan::thisEvent);
        },
        [&](bool killed) {
            auto copies = [&] {
                return count(readAll(work_ / "pair.ics"), "UID:moved") +
                       count(allTexts(home_dir_), "UID:moved");
            };
            if (copies() == 2) sawBoth = true;
            window();  // the next listing
            std::string source = readAll(work_ / "pair.ics"), target = allTexts(home_dir_);
            EXPECT_EQ(count(source, "UID:stays"), 1u);
            EXPECT_EQ(copies(), 1u);
            (count(target, "UID:moved") ? sawMoved : sawStayed) = true;
            if (!killed) {
                EXPECT_EQ(count(source, "UID:moved"), 0u);
            }
            // What the kill left behind goes with the next write's lock.
            for (const auto& dir : {work_, home_dir_}) {
                { vdir::CollectionLock lock(dir); }
                for (const auto& e : fs::directory_iterator(dir))
                    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
            }
        });
    EXPECT_GT(calls, 10);
    EXPECT_TRUE(sawBoth && sawMoved && sawStayed);
}

// A store that watches its folders, and answers a repeated listing without reading them while
// nothing is reported, settles like any listing the step a writer killed under it left.
TEST_F(StoreWritesTest, AWatchedStoreSettlesAMoveKilledUnderIt) {
    VdirEventStore watched{home_.path()};
    watched.followChanges();
    auto listed = [](VdirEventStore& store) {
        std::string out;
        for (const auto& e : store.events(utc(2026, 11, 1), utc(2027, 1, 1), std::nullopt))
            out += e.calendar->identifier + "|" + e.title.value_or("-") + "\n";
        return out;
    };
    bool sawMoved = false, sawStayed = false;
    killAtEachCall(
        [&] {
            for (const auto& dir : {work_, home_dir_}) {
                std::vector<fs::path> files;
                for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
                for (const auto& f : files) fs::remove(f);
            }
            put(work_ / "pair.ics", calendar(kMoved + kStays));
            // Held: the kill is all that happens to the folders before the next listing.
            const std::string before = listed(watched);
            EXPECT_EQ(listed(watched), before);
        },
        [&] {
            Event e = *store_.eventWithIdentifier("moved");
            e.calendar = calendarNamed("home");
            store_.saveEvent(e, EventSpan::thisEvent);
        },
        [&](bool) {
            const std::string after = listed(watched);
            EXPECT_EQ(count(after, "|Moved\n"), 1u) << after;
            (count(after, "Local/home|Moved") ? sawMoved : sawStayed) = true;
            for (const auto& dir : {work_, home_dir_})
                EXPECT_FALSE(fs::exists(dir / vdir::kIntentRecordName)) << dir;
            VdirEventStore fresh{home_.path()};
            EXPECT_EQ(listed(fresh), after);
            EXPECT_EQ(listed(watched), after);
        });
    EXPECT_TRUE(sawMoved && sawStayed);
}

TEST_F(StoreWritesTest, AFutureSplitKilledAtAnyCallLeavesEveryOccurrenceOnce) {
    killAtEachCall(
        [&] {
            fs::remove_all(work_);
            fs::create_directories(work_);
            put(work_ / "series.ics", calendar(kSeries));
        },
        [&] {
            Event e = occurrence(utc(2026, 12, 2, 9));
            e.title = "Later";
            store_.saveEvent(e, EventSpan::futureEvents);
        },
        [&](bool killed) {
            std::multiset<StoreInstant> starts;
            std::map<std::string, int> titles;
            for (const auto& e : window()) {
                starts.insert(e.startDate);
                ++titles[e.title.value_or("")];
            }
            EXPECT_EQ(starts.size(), 6u);
            EXPECT_EQ(std::set<StoreInstant>(starts.begin(), starts.end()).size(), 6u);
            if (!killed) {
                EXPECT_EQ(titles, (std::map<std::string, int>{{"Later", 4}, {"Weekly", 2}}));
            }
        });
}

// Every file below the store's calendars with its text, hidden ones left out.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && name[0] != '.') out[e.path().string()] = readAll(e.path());
    }
    return out;
}

// The system's file calls, but the nth write or flush fails as on a full disk.
struct FullAt : vdir::FileCalls {
    explicit FullAt(int at) : failAt(at) {}
    int failAt, calls = 0;
    bool full() {
        if (++calls != failAt) return false;
        errno = ENOSPC;
        return true;
    }
    ssize_t write(int fd, const void* d, size_t n) override {
        return full() ? -1 : FileCalls::write(fd, d, n);
    }
    int fsync(int fd) override { return full() ? -1 : FileCalls::fsync(fd); }
};

TEST_F(StoreWritesTest, AFullDiskAtAnyWriteOfAMoveOrASplitLeavesTheCalendarAsItWas) {
    const fs::path root = home_.path() / "Library/Calendars";
    struct Case {
        std::string name;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"move",
         [&] {
             Event e = *store_.eventWithIdentifier("moved");
             e.calendar = calendarNamed("home");
             store_.saveEvent(e, EventSpan::thisEvent);
         }},
        {"future split",
         [&] {
             Event e = occurrence(utc(2026, 12, 2, 9));
             e.title = "Later";
             store_.saveEvent(e, EventSpan::futureEvents);
         }},
    };
    auto fixture = [&] {
        fs::remove_all(work_);
        fs::remove_all(home_dir_);
        fs::create_directories(work_);
        fs::create_directories(home_dir_);
        put(work_ / "pair.ics", calendar(kMoved + kStays));
        put(work_ / "series.ics", calendar(kSeries));
        store_.reset();
    };
    for (const auto& c : cases) {
        fixture();
        FullAt counting(0);
        {
            vdir::ScopedFileCalls scoped(counting);
            c.save();
        }
        EXPECT_GT(counting.calls, 8) << "writes and flushes of the record and both files";
        int failures = 0;
        for (int n = 1; n <= counting.calls; ++n) {
            SCOPED_TRACE(c.name + ", full at " + std::to_string(n));
            fixture();
            const auto before = snapshot(root);
            FullAt calls(n);
            bool failed = false;
            {
                vdir::ScopedFileCalls scoped(calls);
                try {
                    c.save();
                } catch (const StoreError& e) {
                    failed = true;
                    EXPECT_NE(std::string(e.what()).find("No space left on device"),
                              std::string::npos)
                        << e.what();
                }
            }
            // Failed: as it was; reported done (a directory flush that failed after the last
            // file was in place): done.
            failures += failed;
            if (failed) {
                EXPECT_EQ(snapshot(root), before);
            } else {
                EXPECT_NE(snapshot(root), before);
            }
            { vdir::CollectionLock a(work_), b(home_dir_); }
            for (const auto& dir : {work_, home_dir_}) {
                EXPECT_FALSE(fs::exists(dir / vdir::kIntentRecordName));
            }
        }
        EXPECT_GT(failures, 6);
    }
}

TEST_F(StoreWritesTest, ASaveWritesTheFieldsItSetIntoTheItemAsItsFileHoldsItThen) {
    using F = ItemField;
    auto fields = [](std::initializer_list<F> list) {
        ItemFields set;
        for (F f : list) set.add(f);
        return set;
    };
    // Read, then another writer changes the file, then the save of what the caller set.
    struct Case {
        std::string name, file;
        std::string read;  // "moved", or an occurrence of the series
        std::function<void(Event&)> set;
        ItemFields changed;
        std::string from, to;  // the other writer's change of the file
        std::vector<std::string> holds;
        fs::path where;
    };
    const Case cases[] = {
        {"single event, other field",
         kMoved,
         "moved",
         [](Event& e) { e.location = "Room 1"; },
         fields({F::location}),
         "SUMMARY:Moved",
         "SUMMARY:Theirs",
         {"SUMMARY:Theirs\r\n", "LOCATION:Room 1\r\n"},
         {}},
        {"occurrence",
         kSeries,
         "2026-11-25",
         [](Event& e) { e.notes = "Bring cake"; },
         fields({F::notes}),
         "SUMMARY:Weekly",
         "SUMMARY:Weekly (theirs)",
         {"SUMMARY:Weekly (theirs)\r\nDESCRIPTION:Bring cake\r\n"},
         {}},
        {"a start alone keeps the length the file has now",
         kMoved,
         "moved",
         [](Event& e) {
             e.startDate += 86400;
             e.endDate += 86400;
         },
         fields({F::start}),
         "DTEND;TZID=Europe/Berlin:20261118T110000",
         "DTEND;TZID=Europe/Berlin:20261118T120000",
         {"DTSTART;TZID=Europe/Berlin:20261119T100000\r\n",
          "DTEND;TZID=Europe/Berlin:20261119T120000\r\n"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_);
        fs::create_directories(work_);
        put(work_ / "item.ics", calendar(c.file));
        store_.reset();
        Event e = c.read == "moved" ? *store_.eventWithIdentifier("moved")
                                    : occurrence(utc(2026, 11, 25, 9));
        std::string text = readAll(work_ / "item.ics");
        put(work_ / "item.ics", text.replace(text.find(c.from), c.from.size(), c.to));
        c.set(e);
        e.changed = c.changed;
        store_.saveEvent(e, EventSpan::thisEvent);
        std::string now = readAll(work_ / "item.ics");
        for (const auto& line : c.holds) EXPECT_NE(now.find(line), std::string::npos) << now;
    }

    // Moved to another calendar meanwhile: a title change follows it there.
    fs::remove_all(work_);
    fs::create_directories(work_);
    put(work_ / "moved.ics", calendar(kMoved));
    store_.reset();
    Event e = *store_.eventWithIdentifier("moved");
    fs::rename(work_ / "moved.ics", home_dir_ / "moved.ics");
    e.title = "Renamed";
    e.changed = fields({F::title});
    store_.saveEvent(e, EventSpan::thisEvent);
    EXPECT_EQ(e.calendar->identifier, "Local/home");
    EXPECT_NE(readAll(home_dir_ / "moved.ics").find("SUMMARY:Renamed\r\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(work_));

    // A reminder: the notes we set, the priority another writer set.
    fs::path errands = home_.path() / "Library/Reminders/Local/errands";
    fs::create_directories(errands);
    const std::string todo =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:pay\r\n"
        "DTSTAMP:20260101T000000Z\r\nSUMMARY:Pay\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    put(errands / "pay.ics", todo);
    store_.reset();
    auto item = store_.calendarItemWithIdentifier("pay");
    ASSERT_TRUE(item && std::holds_alternative<Reminder>(*item));
    Reminder r = std::get<Reminder>(*item);
    std::string theirs = todo;
    put(errands / "pay.ics", theirs.insert(theirs.find("END:VTODO"), "PRIORITY:1\r\n"));
    r.notes = "By transfer";
    r.changed = fields({F::notes});
    store_.saveReminder(r);
    EXPECT_EQ(r.priority, 1);
    std::string now = readAll(errands / "pay.ics");
    EXPECT_NE(now.find("PRIORITY:1\r\n"), std::string::npos) << now;
    EXPECT_NE(now.find("DESCRIPTION:By transfer\r\n"), std::string::npos) << now;
}

TEST_F(StoreWritesTest, OccurrencesWithoutASeriesChangeOneByOne) {
    // As Google exports birthdays: one override per year, no master.
    auto year = [](int y) {
        std::string d = std::to_string(y) + "1210";
        return "BEGIN:VEVENT\r\nUID:BIRTHDAY_1\r\nDTSTAMP:20260101T000000Z\r\n"
               "DTSTART;VALUE=DATE:" +
               d + "\r\nDTEND;VALUE=DATE:" + std::to_string(y) +
               "1211\r\nRECURRENCE-ID;VALUE=DATE:" + d + "\r\nSUMMARY:Ann\r\nEND:VEVENT\r\n";
    };
    put(work_ / "birthday.ics", calendar(year(2024) + year(2025) + year(2026)));
    auto at = [&](int y) {
        for (auto& e : store_.events(utc(2024, 1, 1), utc(2027, 1, 1), std::nullopt)) {
            if (e.occurrenceDate && e.startDate >= utc(y, 1, 1) && e.startDate < utc(y + 1, 1, 1))
                return e;
        }
        ADD_FAILURE() << y;
        return Event{};
    };
    Event e = at(2026);
    e.title = "Ann's party";
    store_.saveEvent(e, EventSpan::thisEvent);
    std::string text = readAll(work_ / "birthday.ics");
    const std::string before = calendar(year(2024) + year(2025));
    EXPECT_EQ(text.substr(0, before.find("END:VCALENDAR")),
              before.substr(0, before.find("END:VCALENDAR")));
    EXPECT_EQ(count(text, "SUMMARY:Ann's party"), 1u);
    EXPECT_EQ(count(text, "RECURRENCE-ID;VALUE=DATE:20261210"), 1u);
    EXPECT_EQ(count(text, "DTSTART;VALUE=DATE:20261210"), 1u);
    store_.reset();
    EXPECT_EQ(at(2024).title, "Ann");
    EXPECT_EQ(at(2026).title, "Ann's party");

    store_.removeEvent(at(2025), EventSpan::thisEvent);
    EXPECT_EQ(readAll(work_ / "birthday.ics"),
              text.replace(text.find(year(2025)), year(2025).size(), ""));
    store_.reset();
    EXPECT_EQ(store_.events(utc(2024, 1, 1), utc(2027, 1, 1), std::nullopt).size(), 2u);

    // "Future" gives the later ones the same change, each keeping its own day.
    put(work_ / "birthday.ics", calendar(year(2024) + year(2025) + year(2026)));
    store_.reset();
    e = at(2025);
    e.title = "Ann, later";
    store_.saveEvent(e, EventSpan::futureEvents);
    store_.reset();
    EXPECT_EQ(at(2024).title, "Ann");
    EXPECT_EQ(at(2025).title, "Ann, later");
    EXPECT_EQ(at(2026).title, "Ann, later");
    EXPECT_EQ(at(2026).startDate, utc(2026, 12, 9, 23));
    store_.removeEvent(at(2025), EventSpan::futureEvents);
    store_.reset();
    EXPECT_EQ(store_.events(utc(2024, 1, 1), utc(2027, 1, 1), std::nullopt).size(), 1u);
}

TEST_F(StoreWritesTest, AMovedStartTakesExclusionsTheEndAndOverridesAlong) {
    // Daily 10:00 from Monday 16 November to Friday 20th; the 18th excluded; the 19th moved to
    // 15:00 and renamed.
    const std::string series =
        "BEGIN:VEVENT\r\nUID:daily\r\nDTSTAMP:20260101T000000Z\r\n"
        "DTSTART;TZID=Europe/Berlin:20261116T100000\r\nDTEND;TZID=Europe/Berlin:20261116T103000\r\n"
        "RRULE:FREQ=DAILY;UNTIL=20261120T090000Z\r\nEXDATE;TZID=Europe/Berlin:20261118T100000\r\n"
        "SUMMARY:Daily\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:daily\r\nDTSTAMP:20260101T000000Z\r\n"
        "RECURRENCE-ID;TZID=Europe/Berlin:20261119T100000\r\n"
        "DTSTART;TZID=Europe/Berlin:20261119T150000\r\nDTEND;TZID=Europe/Berlin:20261119T153000\r\n"
        "SUMMARY:Moved\r\nEND:VEVENT\r\n";
    struct Case {
        StoreInstant newStart;
        std::vector<std::pair<StoreInstant, std::string>> want;  // starts (UTC) and titles
    };
    const Case cases[] = {
        // an hour later: the exclusion, the override and the last day come along
        {utc(2026, 11, 16, 10),
         {{utc(2026, 11, 16, 10), "Daily"},
          {utc(2026, 11, 17, 10), "Daily"},
          {utc(2026, 11, 19, 15), "Moved"},
          {utc(2026, 11, 20, 10), "Daily"}}},
        // a day later: every date one day on, the override one day after its slot as before
        {utc(2026, 11, 17, 9),
         {{utc(2026, 11, 17, 9), "Daily"},
          {utc(2026, 11, 18, 9), "Daily"},
          {utc(2026, 11, 20, 14), "Moved"},
          {utc(2026, 11, 21, 9), "Daily"}}},
    };
    for (const auto& c : cases) {
        put(work_ / "daily.ics", calendar(series));
        Event e = occurrence(utc(2026, 11, 16, 9));
        e.endDate += c.newStart - e.startDate;
        e.startDate = c.newStart;
        store_.saveEvent(e, EventSpan::futureEvents);
        std::vector<std::pair<StoreInstant, std::string>> got;
        for (const auto& o : window()) got.emplace_back(o.startDate, o.title.value_or(""));
        EXPECT_EQ(got, c.want) << readAll(work_ / "daily.ics");
    }
}

TEST(NameBasedIdentifier, IsTheVersion5UuidOfTheName) {
    // RFC 4122's DNS and URL spaces, with the UUIDs Python's uuid5 gives.
    const std::array<uint8_t, 16> dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                         0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    std::array<uint8_t, 16> url = dns;
    url[3] = 0x11;
    EXPECT_EQ(ical::nameBasedIdentifier(dns, "python.org"), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
    EXPECT_EQ(ical::nameBasedIdentifier(url, ""), "1B4DB7EB-4057-5DDF-91E0-36DEC72071F5");
    // More than one SHA-1 block.
    EXPECT_EQ(ical::nameBasedIdentifier(dns, std::string(100, 'x')),
              "897F5B43-A3C8-582D-9C8D-9CFE358A534D");
    EXPECT_EQ(ical::continuationIdentifier("series", utc(2026, 12, 2, 9)),
              ical::continuationIdentifier("series", utc(2026, 12, 2, 9) + 0.2));
    EXPECT_NE(ical::continuationIdentifier("series", utc(2026, 12, 2, 9)),
              ical::continuationIdentifier("series", utc(2026, 12, 9, 9)));
    EXPECT_NE(ical::continuationIdentifier("series", utc(2026, 12, 2, 9)),
              ical::continuationIdentifier("series2", utc(2026, 12, 2, 9)));
}

TEST_F(StoreWritesTest, ASaveAtAnOccurrenceSplitOffMeanwhileGoesToTheSeriesThatFollows) {
    using F = ItemField;
    const StoreInstant at = utc(2026, 12, 2, 9);
    put(work_ / "series.ics", calendar(kSeries));
    // Three writers read the same occurrence before any of them saves.
    Event title = occurrence(at), place = occurrence(at), notes = occurrence(at);
    title.title = "Later";
    title.changed.emplace().add(F::title);
    place.location = "Room 2";
    place.changed.emplace().add(F::location);
    notes.notes = "Bring cake";
    notes.changed.emplace().add(F::notes);
    store_.saveEvent(title, EventSpan::futureEvents);
    const std::string next = title.eventIdentifier;
    EXPECT_EQ(next, "Local/work/" + ical::continuationIdentifier("series", at));
    store_.saveEvent(place, EventSpan::futureEvents);
    EXPECT_EQ(place.eventIdentifier, next);
    EXPECT_EQ(place.startDate, at);
    // "This occurrence" there now is the first of the series that follows.
    store_.saveEvent(notes, EventSpan::thisEvent);
    EXPECT_EQ(notes.eventIdentifier, next);

    std::multiset<StoreInstant> starts;
    for (const auto& e : window()) {
        starts.insert(e.startDate);
        const bool later = e.startDate >= at;
        SCOPED_TRACE(e.startDate);
        EXPECT_EQ(e.eventIdentifier, later ? next : "Local/work/series");
        EXPECT_EQ(e.title, later ? "Later" : "Weekly");
        EXPECT_EQ(e.location, later ? std::optional<std::string>("Room 2") : std::nullopt);
        EXPECT_EQ(e.notes,
                  e.startDate == at ? std::optional<std::string>("Bring cake") : std::nullopt);
    }
    EXPECT_EQ(starts.size(), 6u);
    EXPECT_EQ(std::set<StoreInstant>(starts.begin(), starts.end()).size(), 6u);
    EXPECT_EQ(count(allTexts(work_), "BEGIN:VEVENT"), 3u);  // old, new, its override

    // The old id finds what follows; the id a save gives finds what it changed.
    auto found = store_.continuationOf("series", at);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->eventIdentifier, next);
    EXPECT_EQ(found->startDate, at);
    EXPECT_EQ(found->location, "Room 2");
    EXPECT_FALSE(store_.continuationOf("series", utc(2026, 12, 9, 9)));
    EXPECT_FALSE(store_.continuationOf("series", utc(2026, 11, 25, 9)));

    // Deleting "this and later" from the old id after the split takes the whole continuation.
    Event gone = occurrence(at);
    gone.eventIdentifier = "series";
    store_.removeEvent(gone, EventSpan::futureEvents);
    EXPECT_EQ(window().size(), 2u);
}

TEST_F(StoreWritesTest, ASaveAtAnOccurrenceGoneFollowsOnlyItsOwnContinuationInItsCalendar) {
    using F = ItemField;
    const StoreInstant at = utc(2026, 12, 2, 9);
    // An unrelated series that starts at the very occurrence, with the old series ended before.
    const std::string other =
        "BEGIN:VEVENT\r\nUID:other\r\nDTSTAMP:20260101T000000Z\r\n"
        "DTSTART;TZID=Europe/Berlin:20261202T100000\r\nDTEND;TZID=Europe/Berlin:20261202T110000\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\n";
    std::string ended = kSeries;
    ended.replace(ended.find("COUNT=6"), 7, "UNTIL=20261201T000000Z");
    // The split's continuation, but with the old series going on past it (an exclusion there).
    std::string excluded = kSeries;
    excluded.insert(excluded.find("SUMMARY"), "EXDATE;TZID=Europe/Berlin:20261202T100000\r\n");
    struct Case {
        std::string name;
        std::function<void()> meanwhile;  // what happens between the reading and the save
    };
    const Case cases[] = {
        {"an unrelated series starting there",
         [&] {
             put(work_ / "series.ics", calendar(ended));
             put(work_ / "other.ics", calendar(other));
         }},
        {"the continuation moved to another calendar",
         [&] {
             Event split = occurrence(at);
             split.title = "Later";
             split.changed.emplace().add(F::title);
             store_.saveEvent(split, EventSpan::futureEvents);
             Event first = occurrence(at);
             first.calendar = calendarNamed("Local/home");
             first.changed.emplace().add(F::calendar);
             store_.saveEvent(first, EventSpan::futureEvents);
             ASSERT_EQ(first.calendar->identifier, "Local/home");
         }},
        {"the continuation there, the old series going on",
         [&] {
             std::string copy = kSeries;
             copy.replace(copy.find("UID:series"), 10,
                          "UID:" + ical::continuationIdentifier("series", at));
             put(work_ / "series.ics", calendar(excluded));
             put(work_ / "copy.ics", calendar(copy));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& dir : {work_, home_dir_}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        put(work_ / "series.ics", calendar(kSeries));
        Event e = occurrence(at);
        e.location = "Room 2";
        e.changed.emplace().add(F::location);
        c.meanwhile();
        store_.reset();
        const auto before = snapshot(home_.path() / "Library/Calendars");
        EXPECT_THROW(store_.saveEvent(e, EventSpan::futureEvents), StoreError);
        EXPECT_EQ(snapshot(home_.path() / "Library/Calendars"), before);
        EXPECT_FALSE(store_.continuationOf("series", at));
    }
}

}  // namespace
}  // namespace olvex::platform
