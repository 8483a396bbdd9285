// olvex-apple on the Linux calendar store and two real vdir clients, khal and todoman, on the
// same folders: what one side writes, the other lists with the same times, days, repeats and ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "harness.h"
#include "time/testing/utc.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;
using StoreInstant = double;

using olvex::testing::utc;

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
    // olvex-apple on the same HOME; its answer, which must be a success.
    nlohmann::json apple(const std::vector<std::string>& words) {
        auto outcome = run(words, {home_.string(), "Europe/Berlin"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.status == 0 ? outcome.outJson() : nlohmann::json::object();
    }
    nlohmann::json todomanList() {
        return nlohmann::json::parse(
            client("todoman", {"--porcelain", "list", "--status", "ANY"}).out);
    }

    fs::path root_ = scratchDirectory("calendar-clients");
    fs::path home_ = root_ / "home";
    fs::path calendarDir_ = home_ / "Library/Calendars/Local/work";
    fs::path listDir_ = home_ / "Library/Reminders/Local/errands";
};

TEST_F(CalendarClientsTest, WhatOlvexWritesKhalLists) {
    std::string review = uidOfId(
        apple({"calendar", "create", "--title", "Review", "--start", "2026-11-18T09:00"})["id"]);
    apple({"calendar", "update", review, "--start", "2026-11-18T11:00"});  // keeps its hour
    std::string trip = uidOfId(apple({"calendar", "create", "--title", "Trip", "--start",
                                      "2026-11-20", "--end", "2026-11-22"})["id"]);
    auto standup = apple({"calendar", "create", "--title", "Standup", "--start", "2026-11-04T09:30",
                          "--end", "2026-11-04T10:00", "--repeat", "weekly"});
    std::string series = uidOfId(standup["id"]);
    apple({"calendar", "update", series + "|2026-11-11T09:30:00+01:00", "--title",
           "Standup (moved)", "--start", "2026-11-11T10:30"});
    std::string v2 = apple({"calendar", "update", series + "|2026-11-25T09:30:00+01:00", "--title",
                            "Standup v2", "--span", "future"})["id"];
    apple({"calendar", "delete", uidOfId(v2) + "|2026-12-02T09:30:00+01:00"});
    std::string gone =
        apple({"calendar", "create", "--title", "Gone", "--start", "2026-11-20T09:00"})["id"];
    apple({"calendar", "delete", gone});

    const std::string s = series, v = uidOfId(v2);
    std::vector<std::string> want = {
        s + "|2026-11-04T09:30|2026-11-04T10:00|Standup|FREQ=WEEKLY;UNTIL=20261125T082959Z",
        s + "|2026-11-11T10:30|2026-11-11T11:00|Standup (moved)|",
        review + "|2026-11-18T11:00|2026-11-18T12:00|Review|",
        s + "|2026-11-18T09:30|2026-11-18T10:00|Standup|FREQ=WEEKLY;UNTIL=20261125T082959Z",
        // khal lists an event of several days on each of them
        trip + "|2026-11-20|2026-11-22|Trip|",
        trip + "|2026-11-20|2026-11-22|Trip|",
        trip + "|2026-11-20|2026-11-22|Trip|",
        v + "|2026-11-25T09:30|2026-11-25T10:00|Standup v2|FREQ=WEEKLY",
        v + "|2026-12-09T09:30|2026-12-09T10:00|Standup v2|FREQ=WEEKLY",
        v + "|2026-12-16T09:30|2026-12-16T10:00|Standup v2|FREQ=WEEKLY",
        v + "|2026-12-23T09:30|2026-12-23T10:00|Standup v2|FREQ=WEEKLY",
        v + "|2026-12-30T09:30|2026-12-30T10:00|Standup v2|FREQ=WEEKLY",
    };
    auto got = khalList();
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST_F(CalendarClientsTest, WhatKhalWritesOlvexReads) {
    client("khal", {"new", "2026-11-18T09:30", "10:30", "Meet"});
    client("khal", {"new", "2026-11-20", "2026-11-22", "Trip"});
    client("khal", {"new", "-r", "weekly", "2026-11-04T14:00", "15:00", "Weekly"});
    std::set<std::string> files;
    for (const auto& f : fs::directory_iterator(calendarDir_)) {
        if (f.path().extension() == ".ics") files.insert(f.path().stem().string());
    }
    auto listing = apple({"calendar", "events", "--from", "2026-11-01", "--to", "2026-11-30"});
    std::map<std::string, std::vector<nlohmann::json>> byTitle;
    for (const auto& e : listing["events"]) byTitle[e["title"]].push_back(e);
    ASSERT_EQ(byTitle["Meet"].size(), 1u);
    const auto& meet = byTitle["Meet"][0];
    EXPECT_EQ(meet["start"], "2026-11-18T09:30:00+01:00");
    EXPECT_EQ(meet["end"], "2026-11-18T10:30:00+01:00");
    EXPECT_EQ(meet["all_day"], false);
    EXPECT_TRUE(files.count(uidOfId(meet["id"]))) << meet;
    EXPECT_EQ(apple({"calendar", "get", meet["id"]})["time_zone"], "Europe/Berlin");
    ASSERT_EQ(byTitle["Trip"].size(), 1u);
    EXPECT_EQ(byTitle["Trip"][0]["all_day"], true);
    EXPECT_EQ(byTitle["Trip"][0]["start"], "2026-11-20");
    EXPECT_EQ(byTitle["Trip"][0]["end"], "2026-11-22");
    ASSERT_EQ(byTitle["Weekly"].size(), 4u);
    const auto& weekly = byTitle["Weekly"][2];
    EXPECT_EQ(weekly["start"], "2026-11-18T14:00:00+01:00");
    EXPECT_EQ(weekly["repeats"], "weekly");
    std::string id = weekly["id"];
    EXPECT_TRUE(files.count(uidOfId(id))) << id;
    EXPECT_EQ(id.substr(id.find('|')), "|2026-11-18T14:00:00+01:00");
    EXPECT_EQ(apple({"calendar", "get", id})["title"], "Weekly");
}

TEST_F(CalendarClientsTest, RepeatingSeriesListAsKhalListsThem) {
    auto write = [&](const std::string& uid, const std::string& start, const std::string& rule) {
        std::ofstream(calendarDir_ / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
            << "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" << uid << "\r\n"
            << start << "\r\nRRULE:" << rule << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    write("gap", "DTSTART;TZID=Europe/Berlin:20260327T023000", "FREQ=DAILY;COUNT=4");
    write("fold", "DTSTART;TZID=Europe/Berlin:20261023T023000", "FREQ=DAILY;COUNT=4");
    // Exchange's all-day series: UNTIL is midnight after the last day, in UTC.
    write("exchange", "DTSTART;VALUE=DATE:20260812", "FREQ=DAILY;UNTIL=20260817T220000Z");
    write("last-minute", "DTSTART:20260101T000000Z",
          "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=0,23;BYMINUTE=0,59;BYSETPOS=-1");
    write("week-53", "DTSTART;VALUE=DATE:20200106", "FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO");
    // khal with the offsets in its times, on its own configuration.
    std::ofstream(root_ / "khal-offsets.conf")
        << "[calendars]\n[[work]]\npath = " << calendarDir_.string()
        << "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
           "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%dT%H:%M%z\n"
           "longdatetimeformat = %Y-%m-%dT%H:%M%z\nlocal_timezone = Europe/Berlin\n"
           "default_timezone = Europe/Berlin\n[sqlite]\npath = "
        << (root_ / "khal-offsets.db").string() << "\n";
    auto khal = run({"-c", (root_ / "khal-offsets.conf").string(), "list", "--format",
                     "{uid}|{start}", "--day-format", "", "2026-01-01", "2026-12-31"},
                    {home_.string(), "Europe/Berlin", {}, "", "/usr/bin/khal"});
    ASSERT_EQ(khal.status, 0) << khal.err;
    std::vector<std::string> theirs = lines(khal.out), ours;
    for (const char* from : {"2026-01-01", "2026-06-01"}) {
        std::string to = std::string(from) == "2026-01-01" ? "2026-05-31" : "2026-12-31";
        auto listing = apple({"calendar", "events", "--from", from, "--to", to, "--limit", "500"});
        for (const auto& e : listing["events"]) {
            // 2026-03-29T03:30:00+02:00 as khal writes it: 2026-03-29T03:30+0200
            std::string start = e["start"];
            if (start.size() > 10)
                start = start.substr(0, 16) + start.substr(19, 3) + start.substr(23);
            ours.push_back(e["title"].get<std::string>() + "|" + start);
        }
    }
    // In the repeated hour of October khal takes the second 02:30; the store takes the first,
    // as RFC 5545 3.3.5 places a repeated time.
    auto second = std::find(theirs.begin(), theirs.end(), "fold|2026-10-25T02:30+0100");
    ASSERT_NE(second, theirs.end());
    *second = "fold|2026-10-25T02:30+0200";
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, theirs);
    // What the two agree on, spelled out.
    for (const char* want : {"gap|2026-03-29T03:30+0200", "exchange|2026-08-17",
                             "last-minute|2026-02-01T00:59+0100", "week-53|2026-12-28"}) {
        EXPECT_NE(std::find(ours.begin(), ours.end(), want), ours.end()) << want;
    }
    EXPECT_EQ(std::count_if(ours.begin(), ours.end(),
                            [](const auto& e) { return e.rfind("exchange|", 0) == 0; }),
              6);
}

TEST_F(CalendarClientsTest, RemindersRoundTripWithTodoman) {
    // olvex-apple writes...
    apple({"reminders", "create", "--title", "Pay", "--due", "2026-11-18"});
    apple({"reminders", "create", "--title", "Call", "--due", "2026-11-18T09:30", "--priority",
           "high"});
    std::string post = apple({"reminders", "create", "--title", "Post"})["id"];
    apple({"reminders", "complete", post});
    std::string water = apple({"reminders", "create", "--title", "Water", "--due", "2026-11-18",
                               "--repeat", "weekly"})["id"];
    EXPECT_EQ(apple({"reminders", "complete", water})["due"], "2026-11-25");
    std::string gone = apple({"reminders", "create", "--title", "Gone"})["id"];
    apple({"reminders", "delete", gone});
    // ... and todoman writes.
    client("todoman", {"new", "--due", "2026-11-19 10:00", "--priority", "high", "Dentist"});
    client("todoman", {"new", "--due", "2026-11-20", "Bins"});

    std::map<std::string, nlohmann::json> seen;
    for (const auto& t : todomanList()) seen[t["summary"].get<std::string>()] = t;
    EXPECT_EQ(seen.size(), 6u);
    auto unix = [](StoreInstant t) { return static_cast<int64_t>(t + 978307200); };
    EXPECT_EQ(seen["Pay"]["due"], unix(utc(2026, 11, 17, 23)));
    EXPECT_EQ(seen["Call"]["due"], unix(utc(2026, 11, 18, 8, 30)));
    EXPECT_EQ(seen["Call"]["priority"], 1);
    EXPECT_EQ(seen["Post"]["completed"], true);
    EXPECT_EQ(seen["Water"]["completed"], false);
    EXPECT_EQ(seen["Water"]["due"], unix(utc(2026, 11, 24, 23)));

    // todoman completes one of ours; olvex-apple sees that, and what todoman wrote.
    client("todoman", {"done", std::to_string(seen["Pay"]["id"].get<int>())});
    auto done = apple({"reminders", "list", "--completed"})["reminders"];
    std::set<std::string> completed;
    for (const auto& r : done) completed.insert(r["title"]);
    EXPECT_EQ(completed, (std::set<std::string>{"Pay", "Post"}));
    std::map<std::string, nlohmann::json> open;
    auto listing = apple({"reminders", "list"});
    for (const auto& r : listing["reminders"]) open[r["title"]] = r;
    ASSERT_EQ(open.size(), 4u) << listing;
    EXPECT_EQ(open["Dentist"]["due"], "2026-11-19T10:00:00+01:00");
    EXPECT_EQ(open["Dentist"]["priority"], "high");  // todoman's "high" is 4
    EXPECT_EQ(open["Bins"]["due"], "2026-11-20");
    EXPECT_EQ(apple({"reminders", "get", open["Bins"]["id"]})["title"], "Bins");
}

}  // namespace
}  // namespace olvex::e2e
