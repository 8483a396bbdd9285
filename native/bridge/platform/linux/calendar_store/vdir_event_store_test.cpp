#include "platform/linux/calendar_store/vdir_event_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/calendar_store/ical_prefilter.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/testing/file_text.h"
#include "platform/testing/scoped_home.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

using olvex::testing::utc;

std::string object(const std::string& body) {
    std::string text =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n" + body + "END:VCALENDAR\n";
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

using platform::testing::readAll;

// The UID in an item id, which names the collection before it.
std::string uidOf(const std::string& id) {
    return id.substr(id.rfind('/') + 1);
}

// A profile in Europe/Berlin with the calendars Work (Local) and Holidays (Subscribed,
// read-only), and the reminder lists Errands and Chores.
class VdirStoreTest : public ::testing::Test {
  protected:
    VdirStoreTest() {
        collection("Calendars/Local/work", " Work \n");
        collection("Calendars/Subscribed/holidays", "Holidays");
        collection("Reminders/Local/errands", "\u00A0Errands\u2028\n");
        collection("Reminders/Local/chores", "");
        file("Calendars/store.json",
             R"({"default": "work", "read_only": ["holidays"], "me": ["MAILTO:Me@Example.com"]})");
    }

    fs::path lib(const std::string& relative) const { return home_.path() / "Library" / relative; }
    void collection(const std::string& relative, const std::string& title) {
        fs::create_directories(lib(relative));
        if (!title.empty()) file(relative + "/displayname", title);
    }
    void file(const std::string& relative, const std::string& text) {
        fs::create_directories(lib(relative).parent_path());
        std::ofstream(lib(relative), std::ios::binary) << text;
    }
    void event(const std::string& name, const std::string& body, const std::string& cal = "work") {
        file("Calendars/Local/" + cal + "/" + name + ".ics", object(body));
    }
    std::string workFile(const std::string& uid) const {
        return readAll(lib("Calendars/Local/work/" + uid + ".ics"));
    }
    CalendarInfo work() { return store_.calendars(EntityType::event).at(0); }
    CalendarInfo errands() {
        for (auto& c : store_.calendars(EntityType::reminder)) {
            if (c.identifier == "Local/errands") return c;
        }
        return {};
    }
    std::vector<Event> window(StoreInstant from, StoreInstant to) {
        return store_.events(from, to, std::nullopt);
    }
    Reminder reminder(const std::string& id) {
        auto item = store_.calendarItemWithIdentifier(id);
        EXPECT_TRUE(item && std::holds_alternative<Reminder>(*item)) << id;
        return item && std::holds_alternative<Reminder>(*item) ? std::get<Reminder>(*item)
                                                               : Reminder{};
    }

    platform::testing::ScopedHome home_;
    olvex::testing::ScopedTimeZone zone_{"Europe/Berlin"};
    VdirEventStore store_{home_.path()};
};

TEST_F(VdirStoreTest, CollectionsTitlesAccountsAndSettings) {
    auto calendars = store_.calendars(EntityType::event);
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[0].identifier, "Local/work");
    EXPECT_EQ(calendars[0].title, "Work");
    EXPECT_EQ(calendars[0].sourceTitle, "Local");
    EXPECT_TRUE(calendars[0].allowsContentModifications);
    EXPECT_EQ(calendars[1].identifier, "Subscribed/holidays");
    EXPECT_FALSE(calendars[1].allowsContentModifications);
    EXPECT_EQ(store_.defaultCalendarForNewEvents()->identifier, "Local/work");

    // Without store.json: the first writable list by title is the default; a list without a
    // displayname is called by its id.
    auto lists = store_.calendars(EntityType::reminder);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].title, "chores");
    EXPECT_EQ(lists[1].title, "Errands");  // trimmed of Unicode white space, not only ASCII's
    EXPECT_EQ(store_.defaultCalendarForNewReminders()->identifier, "Local/errands");
}

TEST_F(VdirStoreTest, InvalidSettingsFailEveryCallAndNameTheFile) {
    for (const char* text : {"{", "[]", R"({"default": 3})", R"({"read_only": ["a", 1]})"}) {
        file("Reminders/store.json", text);
        store_.reset();
        try {
            store_.calendars(EntityType::reminder);
            ADD_FAILURE() << text;
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("Reminders/store.json"), std::string::npos);
        }
    }
    EXPECT_EQ(store_.calendars(EntityType::event).size(), 2u);  // the other store is fine
}

TEST_F(VdirStoreTest, CreatingTheStoreReadsNothing) {
    fs::remove_all(lib(""));
    VdirEventStore store(home_.path() / "missing");
    EXPECT_TRUE(store.calendars(EntityType::event).empty());
    EXPECT_FALSE(store.defaultCalendarForNewEvents());
}

// How each way of writing a time reads, for 2026-11-18 09:30 in Berlin (08:30Z).
TEST_F(VdirStoreTest, TimesAndZones) {
    struct Case {
        const char* uid;
        const char* start;
        StoreInstant expected;
        std::optional<std::string> zone;
    };
    const Case cases[] = {
        {"olson", "DTSTART;TZID=Europe/Berlin:20261118T093000", utc(2026, 11, 18, 8, 30),
         "Europe/Berlin"},
        {"prefixed", "DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20261118T093000",
         utc(2026, 11, 18, 8, 30), "Europe/Berlin"},
        {"windows", "DTSTART;TZID=W. Europe Standard Time:20261118T093000",
         utc(2026, 11, 18, 8, 30), "Europe/Berlin"},
        {"own", "DTSTART;TZID=Far Away:20261118T093000", utc(2026, 11, 18, 6, 30), "Far Away"},
        {"utc", "DTSTART:20261118T083000Z", utc(2026, 11, 18, 8, 30), "UTC"},
        {"floating", "DTSTART:20261118T093000", utc(2026, 11, 18, 8, 30), std::nullopt},
        {"unknown", "DTSTART;TZID=Nowhere/Land:20261118T093000", utc(2026, 11, 18, 8, 30),
         std::nullopt},
        {"escape", "DTSTART;TZID=../../../../etc/passwd:20261118T093000", utc(2026, 11, 18, 8, 30),
         std::nullopt},
    };
    for (const auto& c : cases) {
        event(c.uid, std::string(
                         "BEGIN:VTIMEZONE\nTZID:Far Away\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                         "TZOFFSETFROM:+0300\nTZOFFSETTO:+0300\nEND:STANDARD\nEND:VTIMEZONE\n"
                         "BEGIN:VEVENT\nUID:") +
                         c.uid + "\nDTSTAMP:20260101T000000Z\n" + c.start +
                         "\nDURATION:PT45M\nSUMMARY:x\nEND:VEVENT\n");
        auto e = store_.eventWithIdentifier(c.uid);
        ASSERT_TRUE(e) << c.uid;
        EXPECT_EQ(e->startDate, c.expected) << c.uid;
        EXPECT_EQ(e->endDate, c.expected + 45 * 60) << c.uid;
        EXPECT_EQ(e->timeZone, c.zone) << c.uid;
        EXPECT_FALSE(e->allDay);
    }
}

TEST_F(VdirStoreTest, AllDayEventsRunFromLocalMidnightToTheLastSecond) {
    event("trip",
          "BEGIN:VEVENT\nUID:trip\nDTSTAMP:20260101T000000Z\nDTSTART;VALUE=DATE:20261118\n"
          "DTEND;VALUE=DATE:20261121\nSUMMARY:Trip\nEND:VEVENT\n");
    event("day",
          "BEGIN:VEVENT\nUID:day\nDTSTAMP:20260101T000000Z\nDTSTART;VALUE=DATE:20261118\n"
          "SUMMARY:Day\nEND:VEVENT\n");
    auto trip = store_.eventWithIdentifier("trip");
    ASSERT_TRUE(trip);
    EXPECT_TRUE(trip->allDay);
    EXPECT_FALSE(trip->timeZone);
    EXPECT_EQ(trip->startDate, utc(2026, 11, 17, 23));
    EXPECT_EQ(trip->endDate, utc(2026, 11, 20, 23) - 1);
    auto day = store_.eventWithIdentifier("day");
    EXPECT_EQ(day->endDate, utc(2026, 11, 18, 23) - 1);
    // The trip overlaps a window on its last day; the one-day event does not.
    auto found = window(utc(2026, 11, 20, 12), utc(2026, 11, 20, 13));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].eventIdentifier, "Local/work/trip");
}

// A weekly series with an override, an exclusion, an extra date and a count.
constexpr const char* kSeries =
    "BEGIN:VEVENT\nUID:standup\nDTSTAMP:20260101T000000Z\nSEQUENCE:2\n"
    "DTSTART;TZID=Europe/Berlin:20261104T093000\nDTEND;TZID=Europe/Berlin:20261104T100000\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\nEXDATE;TZID=Europe/Berlin:20261111T093000\n"
    "RDATE:20261120T120000Z\nSUMMARY:Standup\nX-UNKNOWN;X-P=1:kept\n"
    "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\n"
    "ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com\nATTENDEE:mailto:bob@example.com\n"
    "ORGANIZER;CN=Olga:mailto:olga@example.com\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:-PT15M\nEND:VALARM\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER;RELATED=END:-PT5M\nEND:VALARM\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER;VALUE=DATE-TIME:20261101T080000Z\nEND:"
    "VALARM\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:PT0S\n"
    "X-APPLE-STRUCTURED-LOCATION;X-TITLE=Office:geo:52.5,13.4\nEND:VALARM\n"
    "END:VEVENT\n"
    "BEGIN:VEVENT\nUID:standup\nDTSTAMP:20260101T000000Z\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20261118T093000\n"
    "DTSTART;TZID=Europe/Berlin:20261118T140000\nDTEND;TZID=Europe/Berlin:20261118T143000\n"
    "SUMMARY:Standup (moved)\nEND:VEVENT\n";

TEST_F(VdirStoreTest, SeriesExpandWithOverridesExclusionsAndExtraDates) {
    event("standup", kSeries);
    auto found = window(utc(2026, 11, 1), utc(2027, 1, 1));
    std::vector<StoreInstant> starts;
    for (const auto& e : found) starts.push_back(e.startDate);
    EXPECT_EQ(starts,
              (std::vector<StoreInstant>{utc(2026, 11, 4, 8, 30), utc(2026, 11, 18, 13),
                                         utc(2026, 11, 20, 12), utc(2026, 11, 25, 8, 30),
                                         utc(2026, 12, 2, 8, 30), utc(2026, 12, 9, 8, 30)}));
    const Event& moved = found[1];
    EXPECT_TRUE(moved.detached);
    EXPECT_EQ(moved.title, "Standup (moved)");
    EXPECT_EQ(moved.occurrenceDate, utc(2026, 11, 18, 8, 30));
    EXPECT_EQ(moved.recurrenceRules.size(), 1u);
    const Event& plain = found[3];
    EXPECT_FALSE(plain.detached);
    EXPECT_EQ(plain.occurrenceDate, plain.startDate);
    ASSERT_EQ(plain.recurrenceRules.size(), 1u);
    EXPECT_EQ(plain.recurrenceRules[0].frequency, 1);
    EXPECT_EQ(plain.recurrenceRules[0].recurrenceEnd->occurrenceCount, 6);

    ASSERT_EQ(plain.attendees.size(), 3u);
    EXPECT_EQ(plain.attendees[0].participantStatus, 2);
    EXPECT_EQ(plain.attendees[0].name, "Ann");
    EXPECT_EQ(plain.attendees[0].url, "mailto:ann@example.com");
    EXPECT_FALSE(plain.attendees[0].isCurrentUser);
    EXPECT_EQ(plain.attendees[1].participantStatus, 4);
    EXPECT_TRUE(plain.attendees[1].isCurrentUser);
    EXPECT_EQ(plain.attendees[2].participantStatus, 1);
    EXPECT_EQ(plain.organizerName, "Olga");
    ASSERT_EQ(plain.alarms.size(), 4u);
    EXPECT_EQ(plain.alarms[0].relativeOffset, -900);
    EXPECT_EQ(plain.alarms[1].relativeOffset, 1500);  // 5 minutes before a 30-minute event ends
    EXPECT_EQ(plain.alarms[2].absoluteDate, utc(2026, 11, 1, 8));
    ASSERT_TRUE(plain.alarms[3].structuredLocation);
    EXPECT_EQ(plain.alarms[3].structuredLocation->title, "Office");

    auto series = store_.eventWithIdentifier("standup");
    ASSERT_TRUE(series);
    EXPECT_EQ(series->startDate, utc(2026, 11, 4, 8, 30));
}

TEST_F(VdirStoreTest, RulesOfEveryKindStayBounded) {
    struct Case {
        const char* rule;
        size_t inNovember;
    };
    const Case cases[] = {
        {"FREQ=DAILY;INTERVAL=3;BYDAY=MO,TU,WE,TH,FR", 6},
        {"FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20261115T000000Z", 4},
        {"FREQ=MONTHLY;BYMONTHDAY=1,15,-1", 3},
        {"FREQ=MONTHLY;BYDAY=-1FR", 1},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", 1},
        {"FREQ=YEARLY;BYMONTH=11;BYDAY=2TU", 1},
        {"FREQ=YEARLY;BYYEARDAY=305,320", 2},
        {"FREQ=YEARLY;BYWEEKNO=46;BYDAY=WE", 1},
        {"FREQ=HOURLY;INTERVAL=12;COUNT=10", 10},
        {"FREQ=MINUTELY;INTERVAL=45", (29 * 24 + 15) * 60 / 45},
        {"FREQ=BOGUS", 1},
    };
    for (const auto& c : cases) {
        event("rule", std::string("BEGIN:VEVENT\nUID:rule\nDTSTAMP:20260101T000000Z\n"
                                  "DTSTART:20261101T090000Z\nRRULE:") +
                          c.rule + "\nEND:VEVENT\n");
        EXPECT_EQ(window(utc(2026, 11, 1), utc(2026, 12, 1)).size(), c.inNovember) << c.rule;
    }
    // A rule by the second that began years before the window and never ends.
    event("rule",
          "BEGIN:VEVENT\nUID:rule\nDTSTAMP:20260101T000000Z\nDTSTART:20200101T000000Z\n"
          "RRULE:FREQ=SECONDLY;INTERVAL=10\nEND:VEVENT\n");
    auto found = window(utc(2026, 11, 18, 9), utc(2026, 11, 18, 10));
    ASSERT_EQ(found.size(), 360u);
    EXPECT_EQ(found.front().startDate, utc(2026, 11, 18, 9));
}

TEST_F(VdirStoreTest, BrokenFilesAreReadAsFarAsTheyAreSoundAndNeverRewritten) {
    const std::string broken = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:half\r\nSUMMARY:no end\r\n";
    file("Calendars/Local/work/garbage.ics", "\xff\xfe not a calendar \x01");
    file("Calendars/Local/work/half.ics", broken);
    event("nostart",
          "BEGIN:VEVENT\nUID:nostart\nDTSTAMP:20260101T000000Z\nSUMMARY:x\nEND:VEVENT\n");
    event("backwards",
          "BEGIN:VEVENT\nUID:backwards\nDTSTAMP:20260101T000000Z\n"
          "DTSTART:20261118T100000Z\nDTEND:20261118T090000Z\nSUMMARY:Back\nEND:VEVENT\n");
    event("folded",
          "BEGIN:VEVENT\nUID:folded\nDTSTAMP:20260101T000000Z\nDTSTART:20261118T100000Z\n"
          "SUMMARY:A long\n  title\nBOGUS LINE WITHOUT COLON\nEND:VEVENT\n"
          "BEGIN:VEVENT\nUID:folded\nDTSTART:20261119T100000Z\nSUMMARY:twin\nEND:VEVENT\n");
    fs::create_directories(lib("Calendars/Local/work/dir.ics"));
    ASSERT_EQ(::mkfifo(lib("Calendars/Local/work/fifo.ics").c_str(), 0600), 0);

    auto found = window(utc(2026, 11, 1), utc(2026, 12, 1));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "Back");
    EXPECT_EQ(found[0].endDate, found[0].startDate);
    EXPECT_EQ(found[1].title, "A long title");
    EXPECT_FALSE(store_.eventWithIdentifier("nostart"));

    Event e = *store_.eventWithIdentifier("folded");
    e.title = "Changed";
    store_.saveEvent(e, EventSpan::thisEvent);
    EXPECT_EQ(readAll(lib("Calendars/Local/work/half.ics")), broken);
    EXPECT_EQ(readAll(lib("Calendars/Local/work/garbage.ics")), "\xff\xfe not a calendar \x01");
}

TEST_F(VdirStoreTest, ItemFilesFollowTheCollectionRule) {
    auto at = [](const std::string& uid, int day) {
        return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20260101T000000Z\nDTSTART:202611" +
               std::to_string(day) + "T100000Z\nSUMMARY:" + uid + "\nEND:VEVENT\n";
    };
    file("Calendars/Local/work/up.ICS", object(at("up", 18)));
    file("Calendars/Local/work/mixed.Ics", object(at("mixed", 19)));
    file("Calendars/Local/work/.hidden.ics", object(at("hidden", 20)));
    file("Calendars/Local/work/.up.ICS.tmp-7", object(at("temporary", 21)));
    file("Calendars/Local/.git/objects/x.ics", object(at("git", 22)));
    std::vector<std::string> titles;
    for (const auto& e : window(utc(2026, 11, 1), utc(2026, 12, 1)))
        titles.push_back(e.title.value_or(""));
    EXPECT_EQ(titles, (std::vector<std::string>{"mixed", "up"}));
    EXPECT_TRUE(store_.eventWithIdentifier("up"));
    EXPECT_FALSE(store_.eventWithIdentifier("hidden"));
    for (const auto& c : store_.calendars(EntityType::event)) EXPECT_NE(c.identifier, "objects");
}

TEST_F(VdirStoreTest, LargeItemsAreReadWholeAndFilesPastTheBoundFailPlainly) {
    Event e = store_.newEvent();
    e.calendar = work();
    e.title = "Long notes";
    e.startDate = utc(2026, 11, 18, 8);
    e.endDate = utc(2026, 11, 18, 9);
    std::string notes;
    for (int i = 0; notes.size() < 5'000'000; ++i) notes += "line " + std::to_string(i) + "\n";
    e.notes = notes;
    store_.saveEvent(e, EventSpan::thisEvent);
    auto listed = window(utc(2026, 11, 18), utc(2026, 11, 19));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].notes, notes);
    EXPECT_EQ(store_.eventWithIdentifier(e.eventIdentifier)->notes, notes);

    // Past the bound a file is never read in part: every call that would need it names it.
    fs::path huge = lib("Calendars/Local/work/huge.ics");
    file("Calendars/Local/work/huge.ics", object("BEGIN:VEVENT\nUID:huge\n"));
    fs::resize_file(huge, vdir::kMaxItemFileSize + 1);
    auto failsNamingIt = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find(huge.string()), std::string::npos);
            EXPECT_NE(std::string(error.what()).find("64 MiB"), std::string::npos);
        }
    };
    failsNamingIt([&] { window(utc(2026, 11, 18), utc(2026, 11, 19)); });
    failsNamingIt([&] { store_.eventWithIdentifier("huge"); });
    failsNamingIt([&] { store_.eventWithIdentifier("in-no-file"); });
    EXPECT_EQ(store_.eventWithIdentifier(e.eventIdentifier)->notes, notes);  // found by its name

    fs::path list = lib("Reminders/Local/errands/huge.ics");
    fs::rename(huge, list);
    huge = list;
    failsNamingIt([&] { store_.fetchReminders({}, [](FetchedReminders) {}); });
    fs::resize_file(huge, vdir::kMaxItemFileSize);  // at the bound: read (and not a calendar)
    store_.fetchReminders({}, [](FetchedReminders found) { EXPECT_TRUE(found && found->empty()); });
}

TEST_F(VdirStoreTest, CreatedEventsAreCompleteObjects) {
    Event e = store_.newEvent();
    EXPECT_EQ(e.timeZone, "Europe/Berlin");
    e.calendar = work();
    e.title = "Review, with; commas";
    e.startDate = utc(2026, 11, 18, 8);
    e.endDate = utc(2026, 11, 18, 9);
    e.alarms.push_back(Alarm{std::nullopt, -600});
    e.recurrenceRules.push_back(
        RecurrenceRule{1, 2, {}, {}, {}, {}, {}, {}, RecurrenceEnd{utc(2026, 12, 31), 0}});
    store_.saveEvent(e, EventSpan::thisEvent);
    const std::string uid = uidOf(e.eventIdentifier);
    EXPECT_EQ(e.eventIdentifier, "Local/work/" + uid);
    ASSERT_EQ(uid.size(), 36u);
    EXPECT_EQ(uid, [&] {
        std::string upper = uid;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    std::string text = workFile(uid);
    for (const char* line :
         {"VERSION:2.0", "PRODID:", "UID:", "DTSTAMP:", "SEQUENCE:0",
          "DTSTART;TZID=Europe/Berlin:20261118T090000", "DTEND;TZID=Europe/Berlin:20261118T100000",
          "BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "TRIGGER:-PT10M",
          "SUMMARY:Review\\, with\\; commas",
          "RRULE:FREQ=WEEKLY;UNTIL=20261231T000000Z;INTERVAL=2"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("freeassociation"), std::string::npos);
    EXPECT_EQ(text.find("DTSTART:1893"), std::string::npos);  // the zone's distant past is left out
    auto back = store_.eventWithIdentifier(e.eventIdentifier);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, e.title);
    EXPECT_EQ(back->startDate, utc(2026, 11, 18, 8));
    EXPECT_EQ(back->recurrenceRules.at(0).interval, 2);

    Event day = store_.newEvent();
    day.calendar = work();
    day.title = "Off";
    day.allDay = true;
    day.startDate = day.endDate = utc(2026, 11, 17, 23);
    store_.saveEvent(day, EventSpan::thisEvent);
    text = workFile(uidOf(day.eventIdentifier));
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20261118"), std::string::npos) << text;
    EXPECT_NE(text.find("DTEND;VALUE=DATE:20261119"), std::string::npos) << text;
    EXPECT_EQ(text.find("VTIMEZONE"), std::string::npos);
    EXPECT_EQ(day.endDate, utc(2026, 11, 18, 23) - 1);
}

TEST_F(VdirStoreTest, UpdatesChangeOnlyWhatDiffersAndKeepTheRest) {
    event("standup", kSeries);
    auto first = window(utc(2026, 11, 4), utc(2026, 11, 5)).at(0);
    Event same = first;
    store_.saveEvent(same, EventSpan::futureEvents);  // nothing changed: nothing written
    EXPECT_EQ(workFile("standup"), object(kSeries));

    first.location = "Room 4";
    store_.saveEvent(first, EventSpan::futureEvents);  // the first occurrence: the whole series
    std::string text = workFile("standup");
    EXPECT_NE(text.find("LOCATION:Room 4"), std::string::npos);
    EXPECT_NE(text.find("X-UNKNOWN;X-P=1:kept"), std::string::npos);
    EXPECT_NE(text.find("SEQUENCE:3"), std::string::npos);
    EXPECT_NE(text.find("X-APPLE-STRUCTURED-LOCATION"), std::string::npos);
    EXPECT_EQ(window(utc(2026, 12, 9), utc(2026, 12, 10)).at(0).location, "Room 4");
}

TEST_F(VdirStoreTest, SavingOneOccurrenceWritesAnOverride) {
    event("standup", kSeries);
    Event third = window(utc(2026, 11, 25), utc(2026, 11, 26)).at(0);
    third.title = "Retro";
    third.startDate += 3600;
    third.endDate += 3600;
    store_.saveEvent(third, EventSpan::thisEvent);
    EXPECT_TRUE(third.detached);
    EXPECT_EQ(third.startDate, utc(2026, 11, 25, 9, 30));
    std::string text = workFile("standup");
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20261125T093000"), std::string::npos)
        << text;
    auto found = window(utc(2026, 11, 1), utc(2027, 1, 1));
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(found[3].title, "Retro");
    EXPECT_EQ(found[3].attendees.size(), 3u);  // the override is a copy of the series
    EXPECT_EQ(found[4].title, "Standup");
}

TEST_F(VdirStoreTest, SavingFutureEventsSplitsTheSeries) {
    event("standup", kSeries);
    Event fourth = window(utc(2026, 11, 25), utc(2026, 11, 26)).at(0);
    fourth.title = "Standup v2";
    store_.saveEvent(fourth, EventSpan::futureEvents);
    EXPECT_NE(fourth.eventIdentifier, "Local/work/standup");
    EXPECT_EQ(fourth.startDate, utc(2026, 11, 25, 8, 30));
    EXPECT_NE(workFile("standup").find("UNTIL=20261125T082959Z"), std::string::npos)
        << workFile("standup");
    std::vector<std::pair<std::string, std::string>> seen;
    auto found = window(utc(2026, 11, 1), utc(2027, 1, 1));
    std::stable_sort(found.begin(), found.end(),
                     [](const Event& a, const Event& b) { return a.startDate < b.startDate; });
    for (const auto& e : found) {
        seen.emplace_back(e.eventIdentifier == "Local/work/standup" ? "old" : "new", *e.title);
    }
    // COUNT=6 held 11-04, (11-11 excluded), 11-18 (moved), 11-20 (extra), 11-25, 12-02, 12-09.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"old", "Standup"},
                                                                      {"old", "Standup (moved)"},
                                                                      {"old", "Standup"},
                                                                      {"new", "Standup v2"},
                                                                      {"new", "Standup v2"},
                                                                      {"new", "Standup v2"}}));
}

TEST_F(VdirStoreTest, SavingFutureEventsFromAMovedOccurrenceChangesItToo) {
    event("standup", kSeries);
    Event moved = window(utc(2026, 11, 18), utc(2026, 11, 19)).at(0);
    ASSERT_TRUE(moved.detached);
    moved.title = "Planning";
    store_.saveEvent(moved, EventSpan::futureEvents);
    EXPECT_EQ(moved.title, "Planning");
    EXPECT_EQ(moved.startDate, utc(2026, 11, 18, 13));  // still where it was moved to
    EXPECT_EQ(moved.eventIdentifier,
              "Local/work/standup");  // an occurrence of the series as it was
    // The later ones are a series of their own, on the series' own weekday.
    auto later = window(utc(2026, 11, 25), utc(2026, 11, 26));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].title, "Planning");
    EXPECT_EQ(later[0].startDate, utc(2026, 11, 25, 8, 30));
    EXPECT_NE(later[0].eventIdentifier, "Local/work/standup");
}

TEST_F(VdirStoreTest, RemovingOccurrencesExcludesOrEndsTheSeries) {
    event("standup", kSeries);
    Event moved = window(utc(2026, 11, 18), utc(2026, 11, 19)).at(0);
    store_.removeEvent(moved, EventSpan::thisEvent);
    std::string text = workFile("standup");
    EXPECT_EQ(text.find("RECURRENCE-ID"), std::string::npos);
    EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20261118T093000"), std::string::npos) << text;
    EXPECT_EQ(window(utc(2026, 11, 1), utc(2027, 1, 1)).size(), 5u);

    Event later = window(utc(2026, 12, 2), utc(2026, 12, 3)).at(0);
    store_.removeEvent(later, EventSpan::futureEvents);
    EXPECT_EQ(window(utc(2026, 11, 1), utc(2027, 1, 1)).size(), 3u);

    Event first = window(utc(2026, 11, 4), utc(2026, 11, 5)).at(0);
    store_.removeEvent(first, EventSpan::futureEvents);
    EXPECT_FALSE(fs::exists(lib("Calendars/Local/work/standup.ics")));
}

TEST_F(VdirStoreTest, ReadOnlyCalendarsRefuseChangesAndMovesCarryTheFile) {
    event("feast",
          "BEGIN:VEVENT\nUID:feast\nDTSTAMP:20260101T000000Z\nDTSTART;VALUE=DATE:20261225\n"
          "SUMMARY:Feast\nEND:VEVENT\n",
          "../Subscribed/holidays");
    Event feast = *store_.eventWithIdentifier("feast");
    EXPECT_FALSE(feast.calendar->allowsContentModifications);
    feast.title = "Mine";
    EXPECT_THROW(store_.saveEvent(feast, EventSpan::thisEvent), StoreError);
    EXPECT_THROW(store_.removeEvent(feast, EventSpan::thisEvent), StoreError);
    EXPECT_EQ(store_.eventWithIdentifier("feast")->title, "Feast");

    event("call",
          "BEGIN:VEVENT\nUID:call\nDTSTAMP:20260101T000000Z\nDTSTART:20261118T100000Z\n"
          "SUMMARY:Call\nEND:VEVENT\n");
    collection("Calendars/Local/home", "Home");
    store_.reset();
    Event call = *store_.eventWithIdentifier("call");
    call.calendar = store_.calendars(EntityType::event).at(0);
    ASSERT_EQ(call.calendar->identifier, "Local/home");
    store_.saveEvent(call, EventSpan::thisEvent);
    EXPECT_TRUE(fs::exists(lib("Calendars/Local/home/call.ics")));
    EXPECT_FALSE(fs::exists(lib("Calendars/Local/work/call.ics")));
    EXPECT_EQ(store_.eventWithIdentifier("call")->calendar->title, "Home");
}

TEST_F(VdirStoreTest, RemindersReadDueDatesPrioritiesAndCompletion) {
    file(
        "Reminders/Local/errands/a.ics",
        object(
            "BEGIN:VTODO\nUID:pay\nDTSTAMP:20260101T000000Z\nSUMMARY:Pay\nDUE;VALUE=DATE:20261118\n"
            "PRIORITY:4\nDESCRIPTION:rent\nURL:https://example.com/pay\nEND:VTODO\n"));
    file("Reminders/Local/errands/b.ics",
         object("BEGIN:VTODO\nUID:call\nDTSTAMP:20260101T000000Z\nSUMMARY:Call\n"
                "DUE;TZID=Europe/Berlin:20261118T093000\nSTATUS:COMPLETED\n"
                "COMPLETED:20261117T120000Z\nEND:VTODO\n"));
    file("Reminders/Local/chores/c.ics",
         object("BEGIN:VTODO\nUID:sweep\nDTSTAMP:20260101T000000Z\nSUMMARY:Sweep\nEND:VTODO\n"));
    Reminder pay = reminder("pay");
    EXPECT_EQ(pay.dueDateComponents->day, 18);
    EXPECT_FALSE(pay.dueDateComponents->hour);
    EXPECT_EQ(pay.priority, 4);
    EXPECT_EQ(pay.notes, "rent");
    EXPECT_EQ(pay.url, "https://example.com/pay");
    Reminder call = reminder("call");
    EXPECT_TRUE(call.completed);
    EXPECT_EQ(call.completionDate, utc(2026, 11, 17, 12));
    EXPECT_EQ(call.dueDateComponents->hour, 9);
    EXPECT_EQ(call.dueDateComponents->timeZone, "Europe/Berlin");

    auto fetch = [&](ReminderQuery query) {
        std::vector<std::string> ids;
        store_.fetchReminders(query, [&](FetchedReminders found) {
            ASSERT_TRUE(found);
            for (const auto& r : *found) ids.push_back(r.calendarItemIdentifier);
        });
        return ids;
    };
    EXPECT_EQ(fetch({}), (std::vector<std::string>{"Local/chores/sweep", "Local/errands/pay"}));
    EXPECT_EQ(fetch({true}), (std::vector<std::string>{"Local/errands/call"}));
    EXPECT_EQ(fetch({false, std::nullopt, std::nullopt, std::vector{errands()}}),
              (std::vector<std::string>{"Local/errands/pay"}));
    EXPECT_EQ(fetch({false, utc(2026, 11, 18), utc(2026, 11, 19)}), (std::vector<std::string>{}));
    EXPECT_EQ(fetch({false, utc(2026, 11, 17), utc(2026, 11, 18)}),
              (std::vector<std::string>{"Local/errands/pay"}));

    // An event id names no reminder, and a reminder id no event.
    event(
        "meet",
        "BEGIN:VEVENT\nUID:meet\nDTSTAMP:20260101T000000Z\nDTSTART:20261118T100000Z\nEND:VEVENT\n");
    EXPECT_TRUE(std::holds_alternative<Event>(*store_.calendarItemWithIdentifier("meet")));
    EXPECT_FALSE(store_.eventWithIdentifier("pay"));
}

TEST_F(VdirStoreTest, RemindersSaveWithDueTimesAlarmsAndCompletion) {
    Reminder r = store_.newReminder();
    r.calendar = errands();
    r.title = "Dentist";
    r.priority = 1;
    r.dueDateComponents = DateComponents{2026, 11, 18, 9, 30, std::nullopt, "Europe/Berlin"};
    r.alarms.push_back(Alarm{utc(2026, 11, 18, 8, 30)});
    store_.saveReminder(r);
    std::string text =
        readAll(lib("Reminders/Local/errands/" + uidOf(r.calendarItemIdentifier) + ".ics"));
    for (const char* line : {"BEGIN:VTODO", "DUE;TZID=Europe/Berlin:20261118T093000", "PRIORITY:1",
                             "TRIGGER;VALUE=DATE-TIME:20261118T083000Z", "TZID:Europe/Berlin",
                             "STATUS:NEEDS-ACTION"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    r.completed = true;
    store_.saveReminder(r);
    EXPECT_TRUE(reminder(r.calendarItemIdentifier).completed);
    r.completed = false;
    store_.saveReminder(r);
    EXPECT_FALSE(reminder(r.calendarItemIdentifier).completed);

    Reminder water = store_.newReminder();
    water.calendar = errands();
    water.title = "Water";
    water.dueDateComponents = DateComponents{2026, 11, 18, 9, 30, std::nullopt, "Europe/Berlin"};
    water.alarms = {Alarm{utc(2026, 11, 18, 8, 30)}, Alarm{std::nullopt, -300}};
    water.recurrenceRules.push_back(RecurrenceRule{1});
    store_.saveReminder(water);
    water.completed = true;
    store_.saveReminder(water);
    EXPECT_FALSE(water.completed);
    EXPECT_EQ(water.dueDateComponents->day, 25);
    EXPECT_EQ(water.dueDateComponents->hour, 9);
    ASSERT_EQ(water.alarms.size(), 2u);
    EXPECT_EQ(water.alarms[0].absoluteDate, utc(2026, 11, 25, 8, 30));
    EXPECT_EQ(water.alarms[1].relativeOffset, -300);
    EXPECT_EQ(reminder(water.calendarItemIdentifier).dueDateComponents->day, 25);

    store_.removeReminder(water);
    EXPECT_FALSE(store_.calendarItemWithIdentifier(water.calendarItemIdentifier));
}

TEST_F(VdirStoreTest, ARepeatingReminderAtTheEndOfItsSeriesStaysCompleted) {
    file("Reminders/Local/errands/last.ics",
         object("BEGIN:VTODO\nUID:last\nDTSTAMP:20260101T000000Z\nSUMMARY:Last\n"
                "DUE;VALUE=DATE:20261118\nRRULE:FREQ=DAILY;COUNT=1\nEND:VTODO\n"));
    Reminder r = reminder("last");
    r.completed = true;
    store_.saveReminder(r);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.dueDateComponents->day, 18);
}

// Two processes that save into one calendar at once both keep their change.
TEST_F(VdirStoreTest, ConcurrentSavesIntoOneFileLoseNothing) {
    event("shared",
          "BEGIN:VEVENT\nUID:shared\nDTSTAMP:20260101T000000Z\n"
          "DTSTART;TZID=Europe/Berlin:20261104T093000\nDURATION:PT1H\n"
          "RRULE:FREQ=DAILY;COUNT=40\nSUMMARY:Daily\nEND:VEVENT\n");
    constexpr int kWriters = 4;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            VdirEventStore store(home_.path());
            int failures = 0;
            for (int day = w; day < 40; day += kWriters) {
                auto found = store.events(utc(2026, 11, 4) + day * 86400.0,
                                          utc(2026, 11, 4) + (day + 1) * 86400.0, std::nullopt);
                if (found.size() != 1) {
                    ++failures;
                    continue;
                }
                found[0].title = "Day " + std::to_string(day);
                store.saveEvent(found[0], EventSpan::thisEvent);
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto found = window(utc(2026, 11, 4), utc(2026, 12, 31));
    ASSERT_EQ(found.size(), 40u);
    for (int day = 0; day < 40; ++day) EXPECT_EQ(found[day].title, "Day " + std::to_string(day));
}

// The screen that spares a listing the parse of files outside its window may only ever skip a
// file that holds nothing in the window.
TEST(EventScreen, SkipsOnlyFilesSurelyOutsideTheWindow) {
    const StoreInstant from = utc(2026, 11, 1), to = utc(2026, 12, 1);
    struct Case {
        const char* name;
        std::string body;
        bool mayOverlap;
    };
    auto ev = [](const std::string& lines) {
        return object(
            "BEGIN:VTIMEZONE\nTZID:X\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
            "RRULE:FREQ=YEARLY\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0000\nEND:STANDARD\n"
            "END:VTIMEZONE\nBEGIN:VEVENT\nUID:a\n" +
            lines + "END:VEVENT\n");
    };
    const Case cases[] = {
        {"inside", ev("DTSTART:20261118T090000Z\nDTEND:20261118T100000Z\n"), true},
        {"after", ev("DTSTART;TZID=X:20270118T090000\nDTEND;TZID=X:20270118T100000\n"), false},
        {"before", ev("DTSTART;VALUE=DATE:20260101\nDTEND;VALUE=DATE:20260102\n"), false},
        {"before without end", ev("DTSTART:20260101T090000Z\n"), false},
        {"spanning the window", ev("DTSTART:20260101T090000Z\nDTEND:20270101T090000Z\n"), true},
        {"ending before it starts", ev("DTSTART:20261118T090000Z\nDTEND:20260101T090000Z\n"), true},
        {"the day before, late", ev("DTSTART:20261031T220000Z\nDTEND:20261031T233000Z\n"), true},
        {"lower case", ev("dtstart:20260101T090000Z\nrrule:FREQ=DAILY\n"), true},
        {"repeating", ev("DTSTART:20260101T090000Z\nDTEND:20260101T100000Z\nRRULE:FREQ=DAILY\n"),
         true},
        {"extra dates", ev("DTSTART:20260101T090000Z\nRDATE:20261118T090000Z\n"), true},
        {"an override", ev("RECURRENCE-ID:20261118T090000Z\nDTSTART:20260101T090000Z\n"), true},
        {"a duration", ev("DTSTART:20260101T090000Z\nDURATION:P400D\n"), true},
        {"folded start", ev("DTSTART:2026\n 0101T090000Z\n"), false},
        {"folded end", ev("DTSTART:20260101T090000Z\nDTEND:20\n 270101T090000Z\n"), true},
        {"odd value", ev("DTSTART;TZID=\"a:b\":20260101T0900\n"), true},
        {"two events",
         ev("DTSTART:20260101T090000Z\nEND:VEVENT\nBEGIN:VEVENT\nUID:b\n"
            "DTSTART:20261118T090000Z\n"),
         true},
        {"no event", object("BEGIN:VTODO\nUID:t\nEND:VTODO\n"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ical::mayOverlap(c.body, from, to), c.mayOverlap) << c.name;
        if (c.mayOverlap) continue;
        // What the screen skips, the full reading finds nothing in.
        auto parsed = ical::parseObject(c.body);
        ASSERT_TRUE(parsed) << c.name;
        for (const auto& item : ical::itemsOf(parsed.get(), ICAL_VEVENT_COMPONENT)) {
            EXPECT_TRUE(ical::eventOccurrences(parsed.get(), item, {}, from, to).empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace olvex::platform
