// olvex-apple on the folders vdirsyncer keeps for a real CalDAV/CardDAV account (Radicale on a
// loopback port), with the configuration of docs/sync.md: what the server holds reads right, and
// each write reaches the server as exactly that edit after `vdirsyncer sync`, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "dav_server.h"
#include "harness.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;
using Items = std::map<std::string, std::string>;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The guide's vdirsyncer configuration, pointed at the test's server.
std::string guideConfiguration() {
    const std::string guide = readText(OLVEX_SYNC_GUIDE);
    const std::string open = "```ini\n";
    const size_t begin = guide.find(open);
    const size_t end = guide.find("```", begin + open.size());
    if (begin == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << OLVEX_SYNC_GUIDE << " holds no ```ini block";
        return "";
    }
    std::string config = guide.substr(begin + open.size(), end - begin - open.size());
    const std::string example = "https://dav.example.com/";
    int replaced = 0;
    for (size_t at = config.find(example); at != std::string::npos; at = config.find(example)) {
        config.replace(at, example.size(), davServer().url());
        ++replaced;
    }
    EXPECT_EQ(replaced, 3) << "the guide's configuration names the server once per storage";
    return config;
}

// The user the guide logs in as.
const char* const kUser = "ann";

const std::string kBerlin =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
const std::string kTokyo =
    "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0900\r\n"
    "TZOFFSETTO:+0900\r\nTZNAME:JST\r\nDTSTART:19700101T000000\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Olvex tests//Server copy//EN\r\n" + body +
           "END:VCALENDAR\r\n";
}

// What another client put on the server: events and to-dos in one calendar, as most servers
// keep them, and two cards.
const Items kEvents = {
    {"standup.ics",
     calendar(kBerlin + "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20261001T080000Z\r\nSEQUENCE:2\r\n"
                        "DTSTART;TZID=Europe/Berlin:20261104T093000\r\n"
                        "DTEND;TZID=Europe/Berlin:20261104T100000\r\nRRULE:FREQ=WEEKLY\r\n"
                        "SUMMARY:Standup\r\nLOCATION:Room 4\r\nCATEGORIES:Team,Daily\r\n"
                        "X-SERVER-NOTE:kept as it is\r\nEND:VEVENT\r\n"
                        "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20261001T080000Z\r\n"
                        "RECURRENCE-ID;TZID=Europe/Berlin:20261111T093000\r\n"
                        "DTSTART;TZID=Europe/Berlin:20261111T103000\r\n"
                        "DTEND;TZID=Europe/Berlin:20261111T110000\r\nSUMMARY:Standup (moved)\r\n"
                        "LOCATION:Room 4\r\nEND:VEVENT\r\n")},
    {"holiday.ics", calendar("BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:20261001T080000Z\r\n"
                             "DTSTART;VALUE=DATE:20261118\r\nDTEND;VALUE=DATE:20261119\r\n"
                             "SUMMARY:Day off\r\nTRANSP:TRANSPARENT\r\nEND:VEVENT\r\n")},
    {"trip.ics", calendar("BEGIN:VEVENT\r\nUID:trip\r\nDTSTAMP:20261001T080000Z\r\n"
                          "DTSTART;VALUE=DATE:20261120\r\nDTEND;VALUE=DATE:20261123\r\n"
                          "SUMMARY:Trip to Lyon\r\nDESCRIPTION:Train at 7\\, platform 3\r\n"
                          "END:VEVENT\r\n")},
    {"tokyo.ics",
     calendar(kTokyo + "BEGIN:VEVENT\r\nUID:tokyo\r\nDTSTAMP:20261001T080000Z\r\n"
                       "DTSTART;TZID=Asia/Tokyo:20261119T180000\r\n"
                       "DTEND;TZID=Asia/Tokyo:20261119T190000\r\nSUMMARY:Call with Tokyo\r\n"
                       "END:VEVENT\r\n")},
};
const Items kTodos = {
    {"pay.ics", calendar("BEGIN:VTODO\r\nUID:pay\r\nDTSTAMP:20261001T080000Z\r\n"
                         "SUMMARY:Pay rent\r\nDUE;VALUE=DATE:20261118\r\nPRIORITY:1\r\n"
                         "CATEGORIES:Home,Money\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n")},
    {"water.ics", calendar("BEGIN:VTODO\r\nUID:water\r\nDTSTAMP:20261001T080000Z\r\n"
                           "SUMMARY:Water the plants\r\nDUE;VALUE=DATE:20261118\r\n"
                           "RRULE:FREQ=WEEKLY\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n")},
    {"call.ics", calendar("BEGIN:VTODO\r\nUID:call\r\nDTSTAMP:20261001T080000Z\r\n"
                          "SUMMARY:Call Mum\r\nPRIORITY:9\r\nCATEGORIES:Family\r\n"
                          "STATUS:NEEDS-ACTION\r\nEND:VTODO\r\n")},
};
const Items kCards = {
    {"ada.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada\r\nFN:Ada Kern\r\nN:Kern;Ada;;;\r\n"
     "TEL;TYPE=CELL:+49 30 7654321\r\nEMAIL;TYPE=WORK:ada@example.com\r\n"
     "END:VCARD\r\n"},
    {"ben.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ben\r\nFN:Ben Vogt\r\nN:Vogt;Ben;;;\r\n"
     "TEL;TYPE=HOME:040 5556667\r\nitem1.ADR:;;Hauptstr. 1;Hamburg;;20095;Germany\r\n"
     "item1.X-ABADR:de\r\nEND:VCARD\r\n"},
};

// A HOME whose vdirsyncer configuration is the guide's, synced with an account that holds the
// calendar "home" (events and to-dos) and the address book "friends".
class SyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One server for the whole program: a test that finds none starts it, and fails
        // (never skips) when it cannot.
        if (!davServer().running()) davServer().start();
        ASSERT_TRUE(davServer().running()) << "no CalDAV/CardDAV server to sync with";
        fs::create_directories(home_ / ".config/vdirsyncer");
        std::ofstream(home_ / ".config/vdirsyncer/config") << guideConfiguration();
        std::ofstream(home_ / ".config/vdirsyncer/password") << "secret\n";
        dav_.makeCalendar("home", "Home");
        dav_.makeAddressBook("friends", "Friends");
        for (const auto* items : {&kEvents, &kTodos}) {
            for (const auto& [name, text] : *items) dav_.put("home", name, text);
        }
        for (const auto& [name, text] : kCards) dav_.put("friends", name, text);
        const Items put = dav_.items("home");
        // Every question of discover ("create the local folder?") is answered yes.
        std::string yes;
        for (int i = 0; i < 20; ++i) yes += "y\n";
        vdirsyncer({"discover"}, yes);
        vdirsyncer({"sync"});
        vdirsyncer({"metasync"});
        server_ = dav_.items("home");
        ASSERT_EQ(server_.size(), kEvents.size() + kTodos.size());
        EXPECT_EQ(server_, put) << "the first sync changed the server's copy";
    }
    void TearDown() override {
        // The server lives as long as the program: leave the account empty for the next test.
        dav_.removeCollection("home");
        dav_.removeCollection("friends");
    }

    Outcome vdirsyncer(const std::vector<std::string>& words, const std::string& input = "") {
        RunOptions options{
            home_.string(), "Europe/Berlin", {{"LANG", "C.UTF-8"}}, input, "/usr/bin/vdirsyncer"};
        Outcome outcome = run(words, options);
        EXPECT_EQ(outcome.status, 0) << "vdirsyncer " << words[0] << ":\n"
                                     << outcome.out << outcome.err;
        std::string said = outcome.out + outcome.err;
        std::transform(said.begin(), said.end(), said.begin(), ::tolower);
        EXPECT_EQ(said.find("conflict"), std::string::npos) << said;
        return outcome;
    }
    // olvex-apple on the HOME; its answer, which must be a success.
    nlohmann::json apple(const std::vector<std::string>& words) {
        Outcome outcome = run(words, {home_.string(), "Europe/Berlin", {{"LANG", "C.UTF-8"}}});
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        return outcome.status == 0 ? outcome.outJson() : nlohmann::json::object();
    }

    // Syncs, and expects the server's calendar to hold what it held before, byte for byte, but
    // for the items `changed` (each checked by its callback against its old text), without the
    // items `gone`, and with as many new items as `created` has checks (each new item must pass
    // one, in the order of the items' names); one item per UID.
    struct Expect {
        std::map<std::string,
                 std::function<void(const std::string& before, const std::string& after)>>
            changed;
        std::set<std::string> gone;
        std::vector<std::function<void(const std::string& text)>> created;
    };
    void syncAndExpect(const Expect& expect) {
        vdirsyncer({"sync"});
        const Items now = dav_.items("home");
        std::vector<std::string> fresh;
        for (const auto& [name, text] : now) {
            if (!server_.count(name)) fresh.push_back(name);
        }
        for (const auto& [name, text] : server_) {
            SCOPED_TRACE(name);
            if (expect.gone.count(name)) {
                EXPECT_FALSE(now.count(name)) << "still on the server";
            } else if (!now.count(name)) {
                ADD_FAILURE() << "lost from the server";
            } else if (expect.changed.count(name)) {
                expect.changed.at(name)(text, now.at(name));
            } else {
                EXPECT_EQ(now.at(name), text) << "changed on the server";
            }
        }
        ASSERT_EQ(fresh.size(), expect.created.size()) << "new items on the server";
        for (size_t i = 0; i < fresh.size(); ++i) expect.created[i](now.at(fresh[i]));
        std::multiset<std::string> uids;
        for (const auto& [name, text] : now) {
            for (const auto& line : contentLines(text).lines) {
                if (line.rfind("VEVENT UID:", 0) == 0 || line.rfind("VTODO UID:", 0) == 0) {
                    uids.insert(line.substr(line.find(':') + 1));
                    break;
                }
            }
        }
        for (const auto& uid : uids) EXPECT_EQ(uids.count(uid), 1u) << uid << " is duplicated";
        server_ = now;
    }

    // An edit check: exactly these lines went and came.
    static std::function<void(const std::string&, const std::string&)> edit(
        std::vector<std::string> removed, std::vector<std::string> added) {
        return [removed, added](const std::string& before, const std::string& after) {
            expectEdit(before, after, removed, added);
        };
    }
    // A check of a new item: it holds these lines (and perhaps more).
    static std::function<void(const std::string&)> holding(std::vector<std::string> lines) {
        return [lines](const std::string& text) {
            const auto got = contentLines(text).lines;
            for (const auto& line : lines) EXPECT_TRUE(got.count(line)) << line << "\n" << text;
        };
    }

    fs::path root_ = scratchDirectory("sync");
    fs::path home_ = root_ / "home";
    DavClient dav_{kUser};
    Items server_;  // the server's calendar as the last sync left it
};

std::map<std::string, nlohmann::json> byTitle(const nlohmann::json& list) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& item : list) out[item["title"].get<std::string>()] = item;
    return out;
}

TEST_F(SyncTest, WhatTheServerHoldsReadsRight) {
    // The mixed calendar is both a calendar and a reminder list, titled from the server.
    auto calendars = apple({"calendar", "list"});
    ASSERT_EQ(calendars.size(), 1u) << calendars;
    EXPECT_EQ(calendars[0]["id"], "Server/home");
    EXPECT_EQ(calendars[0]["title"], "Home");
    auto lists = apple({"reminders", "lists"});
    ASSERT_EQ(lists.size(), 1u) << lists;
    EXPECT_EQ(lists[0]["title"], "Home");

    std::vector<std::string> seen;
    const auto november =
        apple({"calendar", "events", "--from", "2026-11-01", "--to", "2026-11-30"});
    for (const auto& e : november["events"]) {
        seen.push_back(e["id"].get<std::string>() + " " + e["title"].get<std::string>() + " " +
                       e["start"].get<std::string>() + " " + e["end"].get<std::string>());
    }
    EXPECT_EQ(
        seen,
        (std::vector<std::string>{
            "Server/home/standup|2026-11-04T09:30:00+01:00 Standup 2026-11-04T09:30:00+01:00 "
            "2026-11-04T10:00:00+01:00",
            "Server/home/standup|2026-11-11T10:30:00+01:00 Standup (moved) "
            "2026-11-11T10:30:00+01:00 2026-11-11T11:00:00+01:00",
            "Server/home/holiday Day off 2026-11-18 2026-11-18",
            "Server/home/standup|2026-11-18T09:30:00+01:00 Standup 2026-11-18T09:30:00+01:00 "
            "2026-11-18T10:00:00+01:00",
            "Server/home/tokyo Call with Tokyo 2026-11-19T10:00:00+01:00 2026-11-19T11:00:00+01:00",
            "Server/home/trip Trip to Lyon 2026-11-20 2026-11-22",
            "Server/home/standup|2026-11-25T09:30:00+01:00 Standup 2026-11-25T09:30:00+01:00 "
            "2026-11-25T10:00:00+01:00",
        }));
    auto tokyo = apple({"calendar", "get", "tokyo"});
    EXPECT_EQ(tokyo["time_zone"], "Asia/Tokyo");
    auto trip = apple({"calendar", "get", "trip"});
    EXPECT_EQ(trip["all_day"], true);
    EXPECT_EQ(trip["notes"], "Train at 7, platform 3");

    auto reminders = byTitle(apple({"reminders", "list"})["reminders"]);
    ASSERT_EQ(reminders.size(), 3u);
    EXPECT_EQ(reminders["Pay rent"]["due"], "2026-11-18");
    EXPECT_EQ(reminders["Pay rent"]["priority"], "high");
    EXPECT_EQ(reminders["Call Mum"]["priority"], "low");
    EXPECT_EQ(reminders["Water the plants"]["repeats"], "weekly");
    // Reading wrote nothing: the next sync leaves the server as it was.
    syncAndExpect({});
}

TEST_F(SyncTest, EventWritesReachTheServerAsAsked) {
    // A new event: one new item, in the zone of the process.
    std::string review =
        apple({"calendar", "create", "--title", "Review", "--start", "2026-11-26T14:00", "--end",
               "2026-11-26T15:00", "--calendar", "home"})["id"];
    review = uidOfId(review);
    syncAndExpect({.created = {holding({"VEVENT UID:" + review, "VEVENT SUMMARY:Review",
                                        "VEVENT DTSTART;TZID=Europe/Berlin:20261126T140000",
                                        "VEVENT DTEND;TZID=Europe/Berlin:20261126T150000"})}});

    // A plain edit of an all-day event.
    apple({"calendar", "update", "holiday", "--title", "Day off (doctor)", "--location", "Home"});
    syncAndExpect({.changed = {{"holiday.ics",
                                edit({"VEVENT SUMMARY:Day off"}, {"VEVENT SUMMARY:Day off (doctor)",
                                                                  "VEVENT LOCATION:Home"})}}});

    // An event in another zone keeps its zone when moved from here; then an all-day event of
    // several days.
    apple({"calendar", "update", "tokyo", "--start", "2026-11-19T11:00"});
    std::string fair = apple({"calendar", "create", "--title", "Fair", "--start", "2026-11-27",
                              "--end", "2026-11-29", "--all-day", "--calendar", "home"})["id"];
    fair = uidOfId(fair);
    syncAndExpect(
        {.changed = {{"tokyo.ics", edit({"VEVENT DTSTART;TZID=Asia/Tokyo:20261119T180000",
                                         "VEVENT DTEND;TZID=Asia/Tokyo:20261119T190000"},
                                        {"VEVENT DTSTART;TZID=Asia/Tokyo:20261119T190000",
                                         "VEVENT DTEND;TZID=Asia/Tokyo:20261119T200000"})}},
         .created = {
             holding({"VEVENT UID:" + fair, "VEVENT SUMMARY:Fair",
                      "VEVENT DTSTART;VALUE=DATE:20261127", "VEVENT DTEND;VALUE=DATE:20261130"})}});
    auto moved = apple({"calendar", "get", "tokyo"});
    EXPECT_EQ(moved["start"], "2026-11-19T11:00:00+01:00");
    EXPECT_EQ(moved["time_zone"], "Asia/Tokyo");

    // Whole events removed.
    apple({"calendar", "delete", "tokyo"});
    apple({"calendar", "delete", review});
    syncAndExpect({.gone = {"tokyo.ics", review + ".ics"}});

    std::vector<std::string> seen;
    const auto listing =
        apple({"calendar", "events", "--from", "2026-11-16", "--to", "2026-11-30"});
    for (const auto& e : listing["events"]) {
        seen.push_back(e["title"].get<std::string>() + " " + e["start"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Day off (doctor) 2026-11-18", "Standup 2026-11-18T09:30:00+01:00",
                        "Trip to Lyon 2026-11-20", "Standup 2026-11-25T09:30:00+01:00",
                        "Fair 2026-11-27"}));
}

// A write edits the file's own text, and a new override or series is a copy of the series' own
// lines: the server sees only what was asked, with CATEGORIES:Team,Daily still one line.
TEST_F(SyncTest, SeriesWritesReachTheServerAsAsked) {
    // One occurrence of the series: an override in the series' file.
    apple({"calendar", "update", "standup|2026-11-18T09:30:00+01:00", "--title", "Standup (long)",
           "--end", "2026-11-18T10:30", "--span", "this"});
    const std::string o18 = "VEVENT@20261118T093000 ";
    syncAndExpect({.changed = {{"standup.ics",
                                edit({}, {o18 + "UID:standup",
                                          o18 + "RECURRENCE-ID;TZID=Europe/Berlin:20261118T093000",
                                          o18 + "DTSTART;TZID=Europe/Berlin:20261118T093000",
                                          o18 + "DTEND;TZID=Europe/Berlin:20261118T103000",
                                          o18 + "SUMMARY:Standup (long)",
                                          // the rest of the series' own properties
                                          o18 + "LOCATION:Room 4", o18 + "CATEGORIES:Team,Daily",
                                          o18 + "X-SERVER-NOTE:kept as it is"})}}});

    // This and future occurrences: the series ends, a new one starts in a new item.
    std::string v2 = apple({"calendar", "update", "standup|2026-12-02T09:30:00+01:00", "--title",
                            "Standup v2", "--span", "future"})["id"];
    v2 = uidOfId(v2);
    syncAndExpect(
        {.changed = {{"standup.ics", edit({"VEVENT RRULE:FREQ=WEEKLY"},
                                          {"VEVENT RRULE:FREQ=WEEKLY;UNTIL=20261202T082959Z"})}},
         .created = {
             holding({"VEVENT UID:" + v2, "VEVENT SUMMARY:Standup v2",
                      "VEVENT DTSTART;TZID=Europe/Berlin:20261202T093000",
                      "VEVENT DTEND;TZID=Europe/Berlin:20261202T100000", "VEVENT RRULE:FREQ=WEEKLY",
                      "VEVENT LOCATION:Room 4", "VEVENT CATEGORIES:Team,Daily",
                      "VEVENT X-SERVER-NOTE:kept as it is"})}});

    // One occurrence removed: an EXDATE.
    apple({"calendar", "delete", "standup|2026-11-25T09:30:00+01:00", "--span", "this"});
    syncAndExpect({.changed = {{"standup.ics",
                                edit({}, {"VEVENT EXDATE;TZID=Europe/Berlin:20261125T093000"})}}});

    // The future of the new series removed: it ends.
    apple({"calendar", "delete", v2 + "|2026-12-16T09:30:00+01:00", "--span", "future"});
    syncAndExpect({.changed = {{v2 + ".ics", edit({"VEVENT RRULE:FREQ=WEEKLY"},
                                                  {"VEVENT RRULE:FREQ=WEEKLY;UNTIL=*"})}}});

    // A moved occurrence, known by its new start, edited in place.
    apple({"calendar", "update", "standup|2026-11-11T10:30:00+01:00", "--location", "Room 5"});
    syncAndExpect({.changed = {{"standup.ics", edit({"VEVENT@20261111T093000 LOCATION:Room 4"},
                                                    {"VEVENT@20261111T093000 LOCATION:Room 5"})}}});

    std::vector<std::string> seen;
    const auto listing =
        apple({"calendar", "events", "--from", "2026-11-16", "--to", "2026-12-31"});
    for (const auto& e : listing["events"]) {
        seen.push_back(e["title"].get<std::string>() + " " + e["start"].get<std::string>());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "Day off 2026-11-18", "Standup (long) 2026-11-18T09:30:00+01:00",
                  "Call with Tokyo 2026-11-19T10:00:00+01:00", "Trip to Lyon 2026-11-20",
                  "Standup v2 2026-12-02T09:30:00+01:00", "Standup v2 2026-12-09T09:30:00+01:00"}));
}

TEST_F(SyncTest, ReminderWritesReachTheServerAsAsked) {
    std::string milk = apple({"reminders", "create", "--title", "Buy milk", "--due", "2026-11-20",
                              "--priority", "medium", "--list", "home"})["id"];
    milk = uidOfId(milk);
    syncAndExpect({.created = {holding({"VTODO UID:" + milk, "VTODO SUMMARY:Buy milk",
                                        "VTODO DUE;VALUE=DATE:20261120", "VTODO PRIORITY:5"})}});

    std::string dentist = apple({"reminders", "create", "--title", "Dentist", "--due",
                                 "2026-11-20T09:30", "--list", "home"})["id"];
    dentist = uidOfId(dentist);
    syncAndExpect({.created = {holding({"VTODO UID:" + dentist, "VTODO SUMMARY:Dentist",
                                        "VTODO DUE;TZID=Europe/Berlin:20261120T093000"})}});

    // An update keeps what it was not asked to change (its category among it).
    apple({"reminders", "update", "call", "--title", "Call Mum and Dad", "--priority", "high"});
    syncAndExpect(
        {.changed = {{"call.ics", edit({"VTODO SUMMARY:Call Mum", "VTODO PRIORITY:9"},
                                       {"VTODO SUMMARY:Call Mum and Dad", "VTODO PRIORITY:1"})}}});

    apple({"reminders", "complete", "call"});
    syncAndExpect({.changed = {{"call.ics", edit({"VTODO STATUS:NEEDS-ACTION"},
                                                 {"VTODO STATUS:COMPLETED", "VTODO COMPLETED:*",
                                                  "VTODO PERCENT-COMPLETE:100"})}}});
    apple({"reminders", "complete", "call", "--undo"});
    syncAndExpect({.changed = {{"call.ics", edit({"VTODO STATUS:COMPLETED", "VTODO COMPLETED:*",
                                                  "VTODO PERCENT-COMPLETE:100"},
                                                 {"VTODO STATUS:NEEDS-ACTION"})}}});

    // A repeating reminder moves on to its next occurrence and stays open.
    EXPECT_EQ(apple({"reminders", "complete", "water"})["due"], "2026-11-25");
    syncAndExpect({.changed = {{"water.ics", edit({"VTODO DUE;VALUE=DATE:20261118"},
                                                  {"VTODO DUE;VALUE=DATE:20261125"})}}});

    apple({"reminders", "delete", milk});
    apple({"reminders", "delete", dentist});
    syncAndExpect({.gone = {milk + ".ics", dentist + ".ics"}});
    auto left = byTitle(apple({"reminders", "list"})["reminders"]);
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(left["Call Mum and Dad"]["completed"], false);
    EXPECT_EQ(left["Call Mum and Dad"]["priority"], "high");
    EXPECT_EQ(left["Water the plants"]["due"], "2026-11-25");
}

// A write edits the file's own text, so CATEGORIES:Home,Money stays one line on the server.
TEST_F(SyncTest, ReminderUpdatesKeepTheirCategories) {
    apple({"reminders", "update", "pay", "--title", "Pay the rent", "--priority", "low"});
    syncAndExpect(
        {.changed = {{"pay.ics", edit({"VTODO SUMMARY:Pay rent", "VTODO PRIORITY:1"},
                                      {"VTODO SUMMARY:Pay the rent", "VTODO PRIORITY:9"})}}});
    apple({"reminders", "complete", "pay"});
    syncAndExpect({.changed = {{"pay.ics", edit({"VTODO STATUS:NEEDS-ACTION"},
                                                {"VTODO STATUS:COMPLETED", "VTODO COMPLETED:*",
                                                 "VTODO PERCENT-COMPLETE:100"})}}});
    apple({"reminders", "delete", "pay"});
    syncAndExpect({.gone = {"pay.ics"}});
}

TEST_F(SyncTest, ChangesOnTheServerReadBack) {
    dav_.put("home", "trip.ics",
             calendar("BEGIN:VEVENT\r\nUID:trip\r\nDTSTAMP:20261002T080000Z\r\nSEQUENCE:1\r\n"
                      "DTSTART;VALUE=DATE:20261121\r\nDTEND;VALUE=DATE:20261124\r\n"
                      "SUMMARY:Trip to Lyon and Turin\r\nEND:VEVENT\r\n"));
    dav_.remove("home", "tokyo.ics");
    dav_.put("home", "osaka.ics",
             calendar(kTokyo + "BEGIN:VEVENT\r\nUID:osaka\r\nDTSTAMP:20261002T080000Z\r\n"
                               "DTSTART;TZID=Asia/Tokyo:20261127T090000\r\n"
                               "DTEND;TZID=Asia/Tokyo:20261127T093000\r\nSUMMARY:Osaka\r\n"
                               "END:VEVENT\r\n"));
    dav_.put("home", "call.ics",
             calendar("BEGIN:VTODO\r\nUID:call\r\nDTSTAMP:20261002T080000Z\r\n"
                      "SUMMARY:Call Mum\r\nPRIORITY:9\r\nCATEGORIES:Family\r\n"
                      "STATUS:COMPLETED\r\nCOMPLETED:20261102T100000Z\r\nEND:VTODO\r\n"));
    vdirsyncer({"sync"});

    auto events = byTitle(
        apple({"calendar", "events", "--from", "2026-11-19", "--to", "2026-11-30"})["events"]);
    EXPECT_FALSE(events.count("Call with Tokyo"));
    EXPECT_FALSE(events.count("Trip to Lyon"));
    EXPECT_EQ(events["Trip to Lyon and Turin"]["start"], "2026-11-21");
    EXPECT_EQ(events["Trip to Lyon and Turin"]["end"], "2026-11-23");
    EXPECT_EQ(events["Osaka"]["start"], "2026-11-27T01:00:00+01:00");
    auto done = byTitle(apple({"reminders", "list", "--completed"})["reminders"]);
    ASSERT_TRUE(done.count("Call Mum")) << done.size();
    EXPECT_EQ(done["Call Mum"]["completed_at"], "2026-11-02T11:00:00+01:00");
}

// Whether the process waits in flock(2) now, as /proc shows it.
bool waitsInFlock(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_flock;
}

TEST_F(SyncTest, AServerChangePulledWhileOurWriteWaitsForTheLockIsKept) {
    // Rounds: few in the test run, more by hand (OLVEX_SHARED_WRITE_ROUNDS=100).
    const char* wanted = std::getenv("OLVEX_SHARED_WRITE_ROUNDS");
    const int rounds = wanted ? std::max(1, std::atoi(wanted)) : 2;
    // The server changes one field of an event and of a reminder; we set another.
    struct Item {
        std::string name, file;
        std::function<std::string(const std::string&)> serverText;  // with the server's value
        std::string serverLine;                                     // that value's line
        std::vector<std::string> update;                            // ours, less its value
        std::string ourLine;                                        // our value's line
        std::vector<std::string> get;
        std::string serverKey, ourKey;
    };
    const Item items[] = {
        {"event",
         "trip.ics",
         [](const std::string& place) {
             return calendar(
                 "BEGIN:VEVENT\r\nUID:trip\r\nDTSTAMP:20261002T080000Z\r\n"
                 "DTSTART;VALUE=DATE:20261120\r\nDTEND;VALUE=DATE:20261123\r\n"
                 "SUMMARY:Trip to Lyon\r\nLOCATION:" +
                 place + "\r\nEND:VEVENT\r\n");
         },
         "VEVENT LOCATION:",
         {"calendar", "update", "trip", "--notes"},
         "VEVENT DESCRIPTION:",
         {"calendar", "get", "trip"},
         "location",
         "notes"},
        {"reminder",
         "call.ics",
         [](const std::string& title) {
             return calendar(
                 "BEGIN:VTODO\r\nUID:call\r\nDTSTAMP:20261002T080000Z\r\n"
                 "SUMMARY:" +
                 title +
                 "\r\nPRIORITY:9\r\nCATEGORIES:Family\r\n"
                 "STATUS:NEEDS-ACTION\r\nEND:VTODO\r\n");
         },
         "VTODO SUMMARY:",
         {"reminders", "update", "call", "--notes"},
         "VTODO DESCRIPTION:",
         {"reminders", "get", "call"},
         "title",
         "notes"},
    };
    for (int r = 0; r < rounds; ++r) {
        for (const auto& item : items) {
            SCOPED_TRACE(item.name + ", round " + std::to_string(r));
            // The folder of the item as olvex-apple reads it (events and reminders of one
            // server calendar are synced into folders of their own).
            fs::path folder;
            const fs::path store =
                home_ / "Library" / (item.name == "event" ? "Calendars" : "Reminders");
            for (const auto& e : fs::recursive_directory_iterator(store)) {
                if (e.path().filename() == item.file) folder = e.path().parent_path();
            }
            ASSERT_FALSE(folder.empty());
            const std::string theirs = "Server " + std::to_string(r);
            const std::string ours = "Ours " + std::to_string(r);
            dav_.put("home", item.file, item.serverText(theirs));
            // Our write reads the item, then waits for the collection lock, which the test
            // holds while vdirsyncer pulls the server's change into the same file.
            int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);
            auto words = item.update;
            words.push_back(ours);
            const int pid = start(words, {home_.string(), "Europe/Berlin", {{"LANG", "C.UTF-8"}}});
            ASSERT_GT(pid, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!waitsInFlock(pid) && std::chrono::steady_clock::now() < deadline) {
                ::usleep(2000);  // waiting for the other process to reach the lock, not for time
            }
            EXPECT_TRUE(waitsInFlock(pid)) << "the write never reached the lock";
            vdirsyncer({"sync"});
            ::close(lock);
            EXPECT_EQ(finish(pid), 0);
            vdirsyncer({"sync"});
            const std::string server = dav_.items("home").at(item.file);
            const auto lines = contentLines(server).lines;
            EXPECT_TRUE(lines.count(item.serverLine + theirs)) << server;
            EXPECT_TRUE(lines.count(item.ourLine + ours)) << server;
            auto got = apple(item.get);
            EXPECT_EQ(got[item.serverKey], theirs);
            EXPECT_EQ(got[item.ourKey], ours);
        }
    }
}

// The guide puts each server collection in a folder inside the account's folder.
TEST_F(SyncTest, CardsFromTheServerRead) {
    auto found = apple({"contacts", "search", "Kern"})["contacts"];
    ASSERT_EQ(found.size(), 1u) << found;
    EXPECT_EQ(found[0]["id"], "ada");
    // National numbers find their cards where the locale (C.UTF-8) names no region.
    auto ada = apple({"contacts", "search", "030 7654321"})["contacts"];
    ASSERT_EQ(ada.size(), 1u) << ada;
    EXPECT_EQ(ada[0]["id"], "ada");
    auto ben = apple({"contacts", "search", "+49 40 5556667"})["contacts"];
    ASSERT_EQ(ben.size(), 1u) << ben;
    EXPECT_EQ(ben[0]["id"], "ben");
    auto card = apple({"contacts", "get", "ben"});
    EXPECT_EQ(card["name"], "Ben Vogt");
    ASSERT_EQ(card["phones"].size(), 1u) << card;
    EXPECT_EQ(card["phones"][0]["value"], "040 5556667");
    EXPECT_EQ(card["phones"][0]["label"], "home");

    // A card changed on the server, one removed and one added there, as the next sync brings them.
    dav_.put("friends", "ben.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ben\r\nFN:Ben Vogt\r\nN:Vogt;Ben;;;\r\n"
             "TEL;TYPE=CELL:0171 2345678\r\nitem1.ADR:;;Hauptstr. 1;Hamburg;;20095;Germany\r\n"
             "item1.X-ABADR:de\r\nEND:VCARD\r\n");
    dav_.remove("friends", "ada.vcf");
    dav_.put("friends", "cem.vcf",
             "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:cem\r\nFN:Cem Lutz\r\nN:Lutz;Cem;;;\r\n"
             "TEL;VALUE=uri;TYPE=work:tel:+49-89-1234567\r\nEND:VCARD\r\n");
    vdirsyncer({"sync"});
    EXPECT_TRUE(apple({"contacts", "search", "Kern"})["contacts"].empty());
    EXPECT_TRUE(apple({"contacts", "search", "040 5556667"})["contacts"].empty());
    auto moved = apple({"contacts", "search", "+49 171 2345678"})["contacts"];
    ASSERT_EQ(moved.size(), 1u) << moved;
    EXPECT_EQ(moved[0]["id"], "ben");
    auto cem = apple({"contacts", "search", "089 1234567"})["contacts"];
    ASSERT_EQ(cem.size(), 1u) << cem;
    EXPECT_EQ(cem[0]["id"], "cem");
}

}  // namespace
}  // namespace olvex::e2e
