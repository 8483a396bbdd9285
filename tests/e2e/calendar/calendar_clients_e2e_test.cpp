// The Linux calendar store and two real vdir clients, khal and todoman, on the same folders:
// what one side writes, the other lists with the same times, days, repeats and ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "harness.h"
#include "platform/linux/vdir_event_store.h"
#include "time/testing/scoped_time_zone.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;
using platform::CalendarInfo;
using platform::EntityType;
using platform::Event;
using platform::EventSpan;
using platform::Reminder;
using platform::StoreInstant;

StoreInstant utc(int y, int mo, int d, int h = 0, int mi = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return static_cast<double>(timegm(&t)) - 978307200;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// A HOME in Berlin with the calendar Work and the reminder list Errands, and khal and todoman
// configured on exactly those folders, with their caches in the scratch directory.
class CalendarClientsTest : public ::testing::Test {
  protected:
    CalendarClientsTest() {
        fs::create_directories(calendarDir_);
        fs::create_directories(listDir_);
        std::ofstream(calendarDir_ / "displayname") << "Work";
        std::ofstream(listDir_ / "displayname") << "Errands";
        std::ofstream(root_ / "khal.conf")
            << "[calendars]\n[[work]]\npath = " << calendarDir_.string()
            << "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
               "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%dT%H:%M\n"
               "longdatetimeformat = %Y-%m-%dT%H:%M\nlocal_timezone = Europe/Berlin\n"
               "default_timezone = Europe/Berlin\n[default]\ndefault_calendar = work\n"
               "[sqlite]\npath = "
            << (root_ / "khal.db").string() << "\n";
        std::ofstream(root_ / "todoman.py")
            << "path = \"" << (home_ / "Library/Reminders/Local").string() << "/*\"\n"
            << "date_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\ndefault_list = \"errands\"\n"
            << "cache_path = \"" << (root_ / "todoman.db").string() << "\"\n";
    }

    Outcome client(const std::string& program, std::vector<std::string> words) {
        // khal's cache misses a rewrite within the same second: every listing starts afresh.
        fs::remove(root_ / "khal.db");
        fs::remove(root_ / "todoman.db");
        if (program == "khal") {
            words.insert(words.begin(), {"-c", (root_ / "khal.conf").string()});
        } else {
            words.insert(words.begin(), {"--config", (root_ / "todoman.py").string()});
        }
        auto outcome = run(words, {home_.string(), "Europe/Berlin", {}, "", "/usr/bin/" + program});
        EXPECT_EQ(outcome.status, 0) << program << ": " << outcome.err;
        return outcome;
    }
    // khal's listing of November and December as uid|start|end|title|repeats lines.
    std::vector<std::string> khalList() {
        auto out =
            client("khal", {"list", "--format", "{uid}|{start}|{end}|{title}|{repeat-pattern}",
                            "--day-format", "", "2026-11-01", "2026-12-31"});
        return lines(out.out);
    }
    nlohmann::json todomanList() {
        return nlohmann::json::parse(
            client("todoman", {"--porcelain", "list", "--status", "ANY"}).out);
    }

    CalendarInfo work() { return store_.calendars(EntityType::event).at(0); }
    CalendarInfo errands() { return store_.calendars(EntityType::reminder).at(0); }
    Event create(const std::string& title, StoreInstant start, StoreInstant end,
                 bool allDay = false) {
        Event e = store_.newEvent();
        e.calendar = work();
        e.title = title;
        e.allDay = allDay;
        e.startDate = start;
        e.endDate = end;
        return e;
    }
    Event occurrenceAt(StoreInstant start) {
        for (auto& e : store_.events(start, start + 60, std::nullopt)) {
            if (e.startDate == start) return e;
        }
        ADD_FAILURE() << "no occurrence at " << start;
        return {};
    }

    fs::path root_ = scratchDirectory("calendar-clients");
    fs::path home_ = root_ / "home";
    fs::path calendarDir_ = home_ / "Library/Calendars/Local/work";
    fs::path listDir_ = home_ / "Library/Reminders/Local/errands";
    testing::ScopedTimeZone zone_{"Europe/Berlin"};
    platform::VdirEventStore store_{home_};
};

TEST_F(CalendarClientsTest, WhatTheStoreWritesKhalLists) {
    Event review = create("Review", utc(2026, 11, 18, 8), utc(2026, 11, 18, 9));
    store_.saveEvent(review, EventSpan::thisEvent);
    review.startDate += 7200;  // moved to 11:00-12:00
    review.endDate += 7200;
    store_.saveEvent(review, EventSpan::thisEvent);

    Event trip = create("Trip", utc(2026, 11, 19, 23), utc(2026, 11, 22, 23) - 1, true);
    store_.saveEvent(trip, EventSpan::thisEvent);

    Event standup = create("Standup", utc(2026, 11, 4, 8, 30), utc(2026, 11, 4, 9));
    standup.recurrenceRules.push_back(
        {1, 1, {}, {}, {}, {}, {}, {}, platform::RecurrenceEnd{{}, 5}});
    store_.saveEvent(standup, EventSpan::thisEvent);
    Event moved = occurrenceAt(utc(2026, 11, 11, 8, 30));
    moved.title = "Standup (moved)";
    moved.startDate += 3600;
    moved.endDate += 3600;
    store_.saveEvent(moved, EventSpan::thisEvent);
    Event later = occurrenceAt(utc(2026, 11, 25, 8, 30));
    later.title = "Standup v2";
    store_.saveEvent(later, EventSpan::futureEvents);
    store_.removeEvent(occurrenceAt(utc(2026, 12, 2, 8, 30)), EventSpan::thisEvent);

    Event gone = create("Gone", utc(2026, 11, 20, 8), utc(2026, 11, 20, 9));
    store_.saveEvent(gone, EventSpan::thisEvent);
    store_.removeEvent(gone, EventSpan::thisEvent);

    const std::string s = standup.eventIdentifier, v = later.eventIdentifier;
    std::vector<std::string> want = {
        s + "|2026-11-04T09:30|2026-11-04T10:00|Standup|FREQ=WEEKLY;UNTIL=20261125T082959Z",
        s + "|2026-11-11T10:30|2026-11-11T11:00|Standup (moved)|",
        review.eventIdentifier + "|2026-11-18T11:00|2026-11-18T12:00|Review|",
        s + "|2026-11-18T09:30|2026-11-18T10:00|Standup|FREQ=WEEKLY;UNTIL=20261125T082959Z",
        // khal lists an event of several days on each of them
        trip.eventIdentifier + "|2026-11-20|2026-11-22|Trip|",
        trip.eventIdentifier + "|2026-11-20|2026-11-22|Trip|",
        trip.eventIdentifier + "|2026-11-20|2026-11-22|Trip|",
        v + "|2026-11-25T09:30|2026-11-25T10:00|Standup v2|FREQ=WEEKLY;COUNT=2",
    };
    auto got = khalList();
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST_F(CalendarClientsTest, WhatKhalWritesTheStoreReads) {
    client("khal", {"new", "2026-11-18T09:30", "10:30", "Meet"});
    client("khal", {"new", "2026-11-20", "2026-11-22", "Trip"});
    client("khal", {"new", "-r", "weekly", "2026-11-04T14:00", "15:00", "Weekly"});
    std::set<std::string> files;
    for (const auto& f : fs::directory_iterator(calendarDir_)) {
        if (f.path().extension() == ".ics") files.insert(f.path().stem().string());
    }
    auto found = store_.events(utc(2026, 11, 1), utc(2026, 12, 1), std::nullopt);
    std::map<std::string, std::vector<Event>> byTitle;
    for (auto& e : found) byTitle[*e.title].push_back(e);
    ASSERT_EQ(byTitle["Meet"].size(), 1u);
    const Event& meet = byTitle["Meet"][0];
    EXPECT_EQ(meet.startDate, utc(2026, 11, 18, 8, 30));
    EXPECT_EQ(meet.endDate, utc(2026, 11, 18, 9, 30));
    EXPECT_EQ(meet.timeZone, "Europe/Berlin");
    EXPECT_TRUE(files.count(meet.eventIdentifier)) << meet.eventIdentifier;
    ASSERT_EQ(byTitle["Trip"].size(), 1u);
    const Event& trip = byTitle["Trip"][0];
    EXPECT_TRUE(trip.allDay);
    EXPECT_EQ(trip.startDate, utc(2026, 11, 19, 23));
    EXPECT_EQ(trip.endDate, utc(2026, 11, 22, 23) - 1);
    ASSERT_EQ(byTitle["Weekly"].size(), 4u);
    const Event& weekly = byTitle["Weekly"][2];
    EXPECT_EQ(weekly.startDate, utc(2026, 11, 18, 13));
    EXPECT_EQ(weekly.occurrenceDate, weekly.startDate);
    ASSERT_EQ(weekly.recurrenceRules.size(), 1u);
    EXPECT_EQ(weekly.recurrenceRules[0].frequency, 1);
    auto series = store_.eventWithIdentifier(weekly.eventIdentifier);
    ASSERT_TRUE(series);
    EXPECT_EQ(series->startDate, utc(2026, 11, 4, 13));
}

TEST_F(CalendarClientsTest, RemindersRoundTripWithTodoman) {
    // The store writes...
    auto make = [&](const std::string& title, std::optional<platform::DateComponents> due,
                    int priority = 0) {
        Reminder r = store_.newReminder();
        r.calendar = errands();
        r.title = title;
        r.dueDateComponents = due;
        r.priority = priority;
        store_.saveReminder(r);
        return r;
    };
    make("Pay", platform::DateComponents{2026, 11, 18});
    make("Call", platform::DateComponents{2026, 11, 18, 9, 30, {}, "Europe/Berlin"}, 1);
    Reminder done = make("Post", {});
    done.completed = true;
    store_.saveReminder(done);
    Reminder water = make("Water", platform::DateComponents{2026, 11, 18});
    water.recurrenceRules.push_back({1});
    store_.saveReminder(water);
    water.completed = true;
    store_.saveReminder(water);
    Reminder gone = make("Gone", {});
    store_.removeReminder(gone);
    // ... and todoman writes.
    client("todoman", {"new", "--due", "2026-11-19 10:00", "--priority", "high", "Dentist"});
    client("todoman", {"new", "--due", "2026-11-20", "Bins"});

    std::map<std::string, nlohmann::json> seen;
    for (const auto& t : todomanList()) seen[t["summary"].get<std::string>()] = t;
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen["Pay"]["due"], static_cast<int64_t>(utc(2026, 11, 17, 23) + 978307200));
    EXPECT_EQ(seen["Call"]["due"], static_cast<int64_t>(utc(2026, 11, 18, 8, 30) + 978307200));
    EXPECT_EQ(seen["Call"]["priority"], 1);
    EXPECT_EQ(seen["Post"]["completed"], true);
    EXPECT_EQ(seen["Water"]["completed"], false);
    EXPECT_EQ(seen["Water"]["due"], static_cast<int64_t>(utc(2026, 11, 24, 23) + 978307200));

    // todoman completes one of ours; the store sees it, and what todoman wrote.
    client("todoman", {"done", std::to_string(seen["Pay"]["id"].get<int>())});
    std::map<std::string, Reminder> ours;
    for (bool completed : {false, true}) {
        store_.fetchReminders({completed}, [&](std::optional<std::vector<Reminder>> found) {
            for (auto& r : found.value()) ours[*r.title] = r;
        });
    }
    EXPECT_TRUE(ours["Pay"].completed);
    EXPECT_TRUE(ours["Pay"].completionDate);
    const Reminder& dentist = ours["Dentist"];
    EXPECT_EQ(dentist.priority, 4);  // todoman's "high"
    ASSERT_TRUE(dentist.dueDateComponents);
    EXPECT_EQ(platform::VdirEventStore(home_)
                  .calendarItemWithIdentifier(dentist.calendarItemIdentifier)
                  .has_value(),
              true);
    auto due = dentist.dueDateComponents;
    EXPECT_EQ(std::tuple(*due->year, *due->month, *due->day), std::tuple(2026, 11, 19));
    EXPECT_TRUE(due->hour);
    const Reminder& bins = ours["Bins"];
    ASSERT_TRUE(bins.dueDateComponents);
    EXPECT_FALSE(bins.dueDateComponents->hour);
    EXPECT_EQ(bins.dueDateComponents->day, 20);
}

}  // namespace
}  // namespace olvex::e2e
