#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/linux/calendar_store/event_file_summary.h"
#include "platform/linux/calendar_store/event_record.h"
#include "platform/linux/calendar_store/testing/demo_calendars.h"
#include "platform/linux/calendar_store/testing/generated_series.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"
#include "platform/linux/calendar_store/testing/todo_files.h"
#include "platform/linux/calendar_store/vdir_event_store.h"
#include "platform/profile.h"
#include "platform/testing/file_times.h"
#include "platform/testing/scoped_home.h"
#include "platform/testing/set_aside.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

// Listings of events and reminders through the summary cache answer exactly as listings that
// read every file, from memory and from the cache file of an earlier run, after every kind of
// change to a file.
namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using olvex::testing::utc;
using testing::todoFile;

std::string event(const std::string& uid, const std::string& day, const std::string& title) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTART:" + day + "T090000Z\r\nDTEND:" + day + "T100000Z\r\nSUMMARY:" + title +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Files of single events, which a listing answers from their records once it has parsed them:
// every field a record keeps, times of each kind, and what gives no occurrence.
std::vector<std::pair<std::string, std::string>> singleEvents() {
    auto object = [](const std::string& body) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body +
               "END:VCALENDAR\r\n";
    };
    return {
        {"full.ics",
         object("BEGIN:VEVENT\r\nUID:full\r\nDTSTART;TZID=Europe/Berlin:20261112T093000\r\n"
                "DTEND;TZID=Europe/Berlin:20261112T110000\r\nSUMMARY:All of it\r\n"
                "LOCATION:Room\\, 4\r\nDESCRIPTION:Line one\\nline two\r\n"
                "URL:https://example.com/a?b=c\r\nSTATUS:CANCELLED\r\n"
                "ORGANIZER;CN=Org Anizer:mailto:org@example.com\r\n"
                "ATTENDEE;CN=Alex;PARTSTAT=DECLINED:MAILTO:ALEX@example.com\r\n"
                "ATTENDEE:mailto:someone@example.com\r\nATTENDEE;PARTSTAT=DELEGATED;CN=No "
                "address:\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:PT5M\r\nEND:VALARM\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20261111T080000Z\r\n"
                "END:VALARM\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\n"
                "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Home:geo:52.5,13.4\r\n"
                "END:VALARM\r\nEND:VEVENT\r\n")},
        {"floating.ics", object("BEGIN:VEVENT\r\nUID:floating\r\nDTSTART:20261113T080000\r\n"
                                "DURATION:PT30M\r\nSUMMARY:Floating\r\nEND:VEVENT\r\n")},
        {"days.ics", object("BEGIN:VEVENT\r\nUID:days\r\nDTSTART;VALUE=DATE:20261129\r\n"
                            "DTEND;VALUE=DATE:20261203\r\nSUMMARY:Across the month's end\r\n"
                            "END:VEVENT\r\n")},
        // Two events in one file, a third without a start, and one whose start is excluded.
        {"several.ics",
         object("BEGIN:VEVENT\r\nUID:first-of-two\r\nDTSTART:20261114T120000Z\r\n"
                "SUMMARY:First of two\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:startless\r\n"
                "SUMMARY:No start\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:second-of-two\r\n"
                "DTSTART:20261115T120000Z\r\nDTEND:20261115T120000Z\r\nSUMMARY:Second, no "
                "length\r\nEND:VEVENT\r\n")},
        {"excluded.ics", object("BEGIN:VEVENT\r\nUID:excluded\r\nDTSTART:20261116T120000Z\r\n"
                                "EXDATE:20261116T120000Z\r\nSUMMARY:Excluded\r\nEND:VEVENT\r\n")},
    };
}

class CalendarSummariesTest : public ::testing::Test {
  protected:
    CalendarSummariesTest() {
        fixtures::writeDemoCalendars(home_.path().string());
        for (const auto& seed : fs::directory_iterator(fs::path(OLVEX_ICAL_SEEDS))) {
            fs::copy_file(seed.path(), work() / seed.path().filename());
        }
        platform::testing::GeneratedSeries generate(7);
        for (int i = 0; i < 80; ++i) {
            std::ofstream(work() / ("gen-" + std::to_string(i) + ".ics"), std::ios::binary)
                << generate.object("gen-" + std::to_string(i));
        }
        write("moving.ics", event("moving", "20261110", "Before"));
        for (const auto& [name, text] : singleEvents()) write(name, text);
        fs::create_directories(imports());
        for (const auto& seed : fs::directory_iterator(fs::path(OLVEX_ICAL_SEEDS)))
            fs::copy_file(seed.path(), imports() / seed.path().filename());
        for (const auto& [name, text] : testing::realWorldTodos())
            std::ofstream(imports() / name, std::ios::binary) << text;
        writeTodo("moving.ics", todoFile("moving", "20261110", "Before"));
    }

    fs::path work() const { return home_.path() / "Library/Calendars/iCloud/work"; }
    fs::path imports() const { return home_.path() / "Library/Reminders/Local/imports"; }
    fs::path cacheFile() const { return cachesFolder(home_.path()) / "calendar-summaries.sqlite"; }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(work() / name, std::ios::binary) << text;
    }
    void writeTodo(const std::string& name, const std::string& text) {
        std::ofstream(imports() / name, std::ios::binary) << text;
    }

    static std::string describe(const std::vector<Event>& events) {
        std::ostringstream out;
        for (const auto& e : events) {
            out << e.eventIdentifier << '|' << e.calendar->identifier << '|'
                << e.title.value_or("-") << '|' << e.startDate << '|' << e.endDate << '|'
                << e.allDay << '|' << e.timeZone.value_or("-") << '|'
                << e.occurrenceDate.value_or(-1) << '|' << e.detached << '|'
                << e.recurrenceRules.size() << '|' << e.location.value_or("-") << '|'
                << e.notes.value_or("-") << '|' << e.url.value_or("-") << '|' << e.status << '|'
                << e.organizerName.value_or("-") << '|';
            for (const auto& who : e.attendees) {
                out << "guest " << who.participantStatus << ' ' << who.name.value_or("-") << ' '
                    << who.url.value_or("-") << ' ' << who.isCurrentUser << '|';
            }
            for (const auto& alarm : e.alarms) {
                out << "alarm " << alarm.absoluteDate.value_or(-1) << ' ' << alarm.relativeOffset
                    << ' ' << (alarm.structuredLocation ? alarm.structuredLocation->title : "-")
                    << '|';
            }
            out << '\n';
        }
        return out.str();
    }

    static std::string answers(VdirEventStore& store) {
        std::ostringstream out;
        // Listings that keep a few, with and without a filter, beside sorting every event of
        // the window.
        using Keep = std::function<bool(const Event&)>;
        const Keep withA = [](const Event& e) {
            return e.title.value_or("").find('a') != std::string::npos;
        };
        const Keep all = [](const Event&) { return true; };
        for (auto [from, to] : {std::pair{utc(2026, 11, 1), utc(2026, 12, 1)},
                                {utc(2026, 3, 27), utc(2026, 4, 3)},
                                {utc(2027, 1, 1), utc(2028, 1, 1)},
                                {utc(2024, 1, 1), utc(2029, 1, 1)}}) {
            const std::vector<Event> window = store.events(from, to, std::nullopt);
            out << describe(window) << "--\n";
            for (size_t most : {1, 51}) {
                for (const Keep& keep : {withA, all}) {
                    std::vector<Event> sorted;
                    std::copy_if(window.begin(), window.end(), std::back_inserter(sorted), keep);
                    std::stable_sort(
                        sorted.begin(), sorted.end(),
                        [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
                    sorted.resize(std::min(sorted.size(), most));
                    auto kept = store.earliestEvents(from, to, std::nullopt, most, keep);
                    EXPECT_EQ(describe(kept), describe(sorted)) << from << " " << most;
                    out << describe(kept) << "--" << most << "\n";
                }
            }
        }
        const auto lists = store.calendars(EntityType::reminder);
        for (auto [completed, from, to, list] :
             {std::tuple{false, std::optional<StoreInstant>(), std::optional<StoreInstant>(), 0},
              {true, {}, {}, 0},
              {false, utc(2026, 11, 17), utc(2026, 11, 21), 0},
              {true, utc(2026, 11, 1), utc(2026, 12, 1), 0},
              {false, {}, {}, 1},
              {true, {}, {}, 2}}) {
            ReminderQuery query{completed, from, to};
            if (list) query.calendars = std::vector{lists.at(list - 1)};
            store.fetchReminders(query, [&](FetchedReminders found) {
                out << testing::describe(found ? *found : std::vector<Reminder>()) << "--\n";
            });
        }
        return out.str();
    }

    // The answers of a store that reads every file: no cache file, a clock that never lets a
    // file settle; the cache file of the others is put back after.
    std::string reference() {
        return platform::testing::withFileAside(cacheFile(), [&] {
            VdirEventStore plain(home_.path(), [] { return int64_t{0}; });
            return answers(plain);
        });
    }

    // The answers of the long-lived store, of a store of a later run, and of the reference,
    // which must show each of `mustShow`.
    void expectSameAnswers(const std::string& step, std::initializer_list<std::string> mustShow) {
        const std::string expected = reference();
        for (const auto& shown : mustShow)
            EXPECT_NE(expected.find(shown), std::string::npos) << step << ": " << shown;
        // Twice: a store that lists again uses the objects its last listing parsed.
        EXPECT_EQ(answers(warm_), expected) << step;
        EXPECT_EQ(answers(warm_), expected) << step;
        VdirEventStore later(home_.path(), clock_);
        EXPECT_EQ(answers(later), expected) << step;
    }

    platform::testing::ScopedHome home_;
    olvex::testing::ScopedTimeZone zone_{"Europe/Berlin"};
    // Files count as settled at once: the cache is used for every file the tests write.
    SummaryCache::WallClock clock_ = [] {
        return platform::testing::wallClockNow() + 10 * SummaryCache::kSettleNanoseconds;
    };
    VdirEventStore warm_{home_.path(), clock_};
};

TEST_F(CalendarSummariesTest, OneFileOfARepeatedUidIsReadInEveryWindowAndByEveryLookup) {
    // Without a file named after it, the first by name: its event lies outside November, and
    // passing over it unread must not let the second file's copy into a November listing,
    // neither read afresh nor from the summaries.
    write("a-twice.ics", event("twice", "20260105", "First"));
    write("b-twice.ics", event("twice", "20261112", "Second"));
    // The file named after the UID, where a lookup by id looks first, though it comes later.
    write("a-named.ics", event("named", "20261113", "Unnamed copy"));
    write("named.ics", event("named", "20270105", "Named copy"));
    writeTodo("a-todo-twice.ics", todoFile("todo-twice", "20261112", "First to-do"));
    writeTodo("b-todo-twice.ics", todoFile("todo-twice", "20261113", "Second to-do"));
    writeTodo("a-todo-named.ics", todoFile("todo-named", "20261112", "Unnamed to-do"));
    writeTodo("todo-named.ics", todoFile("todo-named", "20261113", "Named to-do"));
    for (int run = 0; run < 2; ++run) {
        expectSameAnswers("run " + std::to_string(run),
                          {"twice|iCloud/work|First|", "named|iCloud/work|Named copy|",
                           "title=[First to-do]", "title=[Named to-do]"});
        for (const std::string& answer : {answers(warm_), reference()}) {
            for (const char* other : {"|Second|", "Unnamed copy", "Second to-do", "Unnamed to-do"})
                EXPECT_EQ(answer.find(other), std::string::npos) << other;
        }
    }
    EXPECT_EQ(warm_.eventWithIdentifier("iCloud/work/twice")->title, "First");
    EXPECT_EQ(warm_.eventWithIdentifier("iCloud/work/named")->title, "Named copy");
    auto reminder = [&](const std::string& id) {
        return std::get<Reminder>(*warm_.calendarItemWithIdentifier(id)).title;
    };
    EXPECT_EQ(reminder("Local/imports/todo-twice"), "First to-do");
    EXPECT_EQ(reminder("Local/imports/todo-named"), "Named to-do");
}

TEST_F(CalendarSummariesTest, AnswersAsReadingEveryFileAfterEveryKindOfChange) {
    expectSameAnswers(
        "first run", {"moving|iCloud/work|Before|", "id=[Local/imports/moving]", "title=[Before]"});
    ASSERT_TRUE(fs::exists(cacheFile()));
    expectSameAnswers("warm", {"moving|iCloud/work|Before|", "title=[Before]"});

    write("moving.ics", event("moving", "20261112", "Changed, longer title"));
    writeTodo("moving.ics", todoFile("moving", "20261112", "Changed, longer title", true));
    expectSameAnswers("changed", {"|Changed, longer title|",
                                  "title=[Changed, longer title] notes=- url=- completed=1"});

    write("added.ics", event("added", "20261120", "Added"));
    writeTodo("added.ics", todoFile("added", "20261120", "Added"));
    expectSameAnswers("added", {"added|iCloud/work|Added|", "id=[Local/imports/added]"});

    fs::remove(work() / "added.ics");
    fs::remove(imports() / "added.ics");
    expectSameAnswers("removed",
                      {"moving|iCloud/work|Changed, longer title|", "id=[Local/imports/moving]"});

    // Two files of one UID, neither named after it: the first by name answers for it,
    // whichever may start earlier, both while the second has no summary yet and once both have.
    write("twin-a.ics", event("twin", "20261120", "Twin A"));
    expectSameAnswers("one twin", {"twin|iCloud/work|Twin A|"});
    write("twin-b.ics", event("twin", "20261103", "Twin B"));
    expectSameAnswers("twin added", {"twin|iCloud/work|Twin A|"});
    expectSameAnswers("twins warm", {"twin|iCloud/work|Twin A|"});
    EXPECT_EQ(answers(warm_).find("Twin B"), std::string::npos);
    fs::remove(work() / "twin-a.ics");
    fs::remove(work() / "twin-b.ics");
    // The same where the second copy's summary cannot tell how early it starts (a DURATION),
    // so that it is read first: the first by name still answers.
    write("twin-c.ics", event("dtwin", "20261120", "Twin C"));
    std::string lasting = event("dtwin", "20261103", "Twin D");
    lasting.replace(lasting.find("DTEND:20261103T100000Z"), 22, "DURATION:PT1H");
    write("twin-d.ics", lasting);
    expectSameAnswers("twin of a duration", {"dtwin|iCloud/work|Twin C|"});
    expectSameAnswers("twins of a duration warm", {"dtwin|iCloud/work|Twin C|"});
    EXPECT_EQ(answers(warm_).find("Twin D"), std::string::npos);
    fs::remove(work() / "twin-c.ics");
    fs::remove(work() / "twin-d.ics");
    EXPECT_EQ(answers(warm_).find("added|"), std::string::npos);
    EXPECT_EQ(answers(warm_).find("id=[Local/imports/added]"), std::string::npos);

    // Same size, the old modification time put back: only the change time tells.
    const timespec before = platform::testing::modifiedOf(work() / "moving.ics");
    const timespec todoBefore = platform::testing::modifiedOf(imports() / "moving.ics");
    write("moving.ics", event("moving", "20271112", "Changed, longer title"));
    ASSERT_TRUE(platform::testing::setModified(work() / "moving.ics", before));
    writeTodo("moving.ics", todoFile("moving", "20271112", "Changed, longer title", true));
    ASSERT_TRUE(platform::testing::setModified(imports() / "moving.ics", todoBefore));
    expectSameAnswers("touched with an unchanged time",
                      {"moving|iCloud/work|Changed, longer title|", "y=2027 m=11 d=12"});

    // Replaced by a rename, with the same size and time: another inode.
    write("replacement.tmp", event("moving", "20271113", "Changed, longer title"));
    ASSERT_TRUE(platform::testing::setModified(work() / "replacement.tmp", before));
    fs::rename(work() / "replacement.tmp", work() / "moving.ics");
    writeTodo("replacement.tmp", todoFile("moving", "20271113", "Changed, longer title", true));
    ASSERT_TRUE(platform::testing::setModified(imports() / "replacement.tmp", todoBefore));
    fs::rename(imports() / "replacement.tmp", imports() / "moving.ics");
    expectSameAnswers("replaced by rename",
                      {"moving|iCloud/work|Changed, longer title|", "y=2027 m=11 d=13"});

    // A moved window of time: files written now, read now, changed again within the second.
    clock_ = platform::testing::wallClockNow;
    VdirEventStore now(home_.path(), clock_);
    write("fresh.ics", event("fresh", "20261105", "Fresh"));
    writeTodo("fresh.ics", todoFile("fresh", "20261105", "Fresh"));
    EXPECT_NE(answers(now).find("fresh|iCloud/work|Fresh|"), std::string::npos);
    EXPECT_NE(answers(now).find("y=2026 m=11 d=5"), std::string::npos);
    const timespec fresh = platform::testing::modifiedOf(work() / "fresh.ics");
    const timespec todoFresh = platform::testing::modifiedOf(imports() / "fresh.ics");
    write("fresh.ics", event("fresh", "20271105", "Fresh"));
    ASSERT_TRUE(platform::testing::setModified(work() / "fresh.ics", fresh));
    writeTodo("fresh.ics", todoFile("fresh", "20271105", "Fresh"));
    ASSERT_TRUE(platform::testing::setModified(imports() / "fresh.ics", todoFresh));
    EXPECT_EQ(answers(now), reference());
}

TEST_F(CalendarSummariesTest, SingleEventsAreAnsweredFromWhatTheirSummariesKeep) {
    const std::initializer_list<std::string> shown = {
        "full|iCloud/work|All of it|",
        "|Room, 4|Line one\nline two|https://example.com/a?b=c|3|Org Anizer|"
        "guest 3 Alex MAILTO:ALEX@example.com 1|guest 1 - mailto:someone@example.com 0|",
        "alarm -1 -900 -|alarm -1 5700 -|",
        "|alarm -1 0 Home|",
        "floating|iCloud/work|Floating|",
        "days|iCloud/work|Across the month's end|",
        "first-of-two|iCloud/work|First of two|",
        "second-of-two|iCloud/work|Second, no length|"};
    expectSameAnswers("first run", shown);
    // Each file of single events the listings parsed keeps its record beside its summary; a
    // series keeps that it has none.
    SummaryCache cache(cacheFile());
    cache.load();
    auto lookOf = [&](const std::string& name) {
        const std::string path = (work() / name).string();
        auto summary = cache.find(path, stampOf(path).value());
        auto look = summary ? ical::eventFileLookOf(*summary) : std::nullopt;
        EXPECT_TRUE(look) << name;
        return look.value_or(ical::EventFileLook{});
    };
    for (const char* name :
         {"full.ics", "floating.ics", "days.ics", "several.ics", "excluded.ics", "moving.ics"}) {
        EXPECT_TRUE(lookOf(name).recorded) << name;
        const std::string path = (work() / name).string();
        auto record = cache.detail(path, stampOf(path).value());
        ASSERT_TRUE(record) << name;
        EXPECT_TRUE(ical::recordedItems(*record, ical::zoneKeysNow())) << name;
    }
    EXPECT_FALSE(lookOf("series.ics").recorded);
    EXPECT_TRUE(lookOf("series.ics").recordless);
    expectSameAnswers("warm", shown);
    for (const auto& answer : {answers(warm_), reference()}) {
        EXPECT_EQ(answer.find("Excluded"), std::string::npos);
        EXPECT_EQ(answer.find("No start"), std::string::npos);
    }
    // Who the user is comes from the store's settings, not from the record.
    std::ofstream(home_.path() / "Library/Calendars/store.json", std::ios::trunc)
        << R"({"default": "work", "me": ["mailto:someone@example.com"]})";
    expectSameAnswers("another user", {"guest 3 Alex MAILTO:ALEX@example.com 0|guest 1 - "
                                       "mailto:someone@example.com 1|"});
}

TEST_F(CalendarSummariesTest, ItemsReadInTheLocalZoneAreReadAgainInAnother) {
    // Thunderbird's floating completion time, a rule that ends on a day, a floating event and
    // days are local times.
    const std::string berlin = reference();
    EXPECT_EQ(answers(warm_), berlin);
    olvex::testing::ScopedTimeZone elsewhere("America/New_York");
    const std::string newYork = reference();
    EXPECT_NE(newYork, berlin);
    EXPECT_EQ(answers(warm_), newYork);
    VdirEventStore later(home_.path(), clock_);
    EXPECT_EQ(answers(later), newYork);
}

// One event of 400,000 extra dates, hourly in Berlin's wall time from 2020 on, and an hourly
// series whose 400,000 exclusions leave every tenth hour: each list as one folded line, as
// Outlook writes its exceptions. Listings at the lists' first and last values and at changes of
// the clocks answer alike whether the lists are read from the files, from the list cache kept
// in memory or in its file, or from a cache lost or damaged under a store that lives on.
TEST_F(CalendarSummariesTest, LongDateListsAnswerAlikeUnderEveryStateOfTheListCache) {
    // The wall time of hour h after 2020-01-01T00:00, and its instant in Berlin.
    auto wall = [](long h) {
        std::time_t t = 1577836800 + h * 3600;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
        return std::string(text);
    };
    // (Summer time in Berlin from the last Sunday of March to that of October, at 01:00 UTC.)
    auto instant = [](long h) {
        const std::time_t w = 1577836800 + h * 3600;
        auto lastSunday = [](int year, int month) {
            std::tm tm{};
            tm.tm_year = year - 1900;
            tm.tm_mon = month;  // the first of the month after
            tm.tm_mday = 1;
            std::time_t first = timegm(&tm);
            gmtime_r(&first, &tm);
            return first - (tm.tm_wday == 0 ? 7 : tm.tm_wday) * 86400 + 3600;
        };
        std::tm tm{};
        gmtime_r(&w, &tm);
        const std::time_t summer = w - 7200, year = tm.tm_year + 1900;
        const bool inSummer = summer >= lastSunday(static_cast<int>(year), 3) &&
                              summer < lastSunday(static_cast<int>(year), 10);
        return static_cast<StoreInstant>(inSummer ? summer : w - 3600) - 978307200.0;
    };
    auto file = [&](const std::string& uid, const std::string& rule, const std::string& name,
                    const std::function<long(long)>& hour) {
        std::string line = name + ";TZID=Europe/Berlin:";
        for (long k = 0; k < 400000; ++k) line.append(k ? "," : "").append(wall(hour(k)));
        std::string folded;
        for (size_t at = 0; at < line.size(); at += 74)
            folded.append(at ? "\r\n " : "").append(line, at, 74);
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" +
               uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:" + wall(0) +
               "\r\nDURATION:PT30M\r\nSUMMARY:" + uid + "\r\n" + rule + folded +
               "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    auto skipTenth = [](long k) { return k + k / 9; };  // hours 9, 19, 29, ... stay
    write("rdates.ics", file("rdates", "", "RDATE", [](long k) { return k; }));
    write("exdates.ics", file("exdates", "RRULE:FREQ=HOURLY\r\n", "EXDATE", skipTenth));
    // Values of every form a list can hold, around the night the clocks go back: UTC and wall
    // times, days, periods, and values no reader takes (a month 13, too short, no digits).
    std::string mixed = "RDATE;TZID=Europe/Berlin:";
    const char* forms[] = {"20261025T%02d3000Z",      "20261025T%02d1500", "202610%02d",
                           "20261024T%02d0000Z/PT1H", "2026102",           "garbage%02d",
                           "20261325T%02d0000Z",      "20261026T%02d00Z"};
    for (int k = 0; k < 640; ++k) {
        char value[40];
        std::snprintf(value, sizeof value, forms[k % 8], k % 8 == 2 ? 20 + k / 8 % 8 : k / 8 % 24);
        mixed.append(k ? "," : "").append(value);
    }
    write("mixed.ics",
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
          "UID:mixed\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20261001T080000Z\r\n"
          "SUMMARY:mixed\r\n" +
              mixed + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const long lastRdate = 399999, lastExdate = skipTenth(399999);
    auto around = [&](long h) {
        return std::pair{instant(h) - 3 * 3600.0, instant(h) + 3 * 3600.0};
    };
    const std::vector<std::pair<StoreInstant, StoreInstant>> windows = {
        around(0),
        around(lastRdate),
        around(lastExdate),
        {utc(2026, 3, 28), utc(2026, 3, 30)},
        {utc(2026, 10, 24), utc(2026, 10, 26)},
        {utc(2020, 1, 1), utc(2021, 1, 1)}};
    // Each event with its times to the second, beside all describe() tells of it.
    auto precise = [](const std::vector<Event>& events) {
        std::string out;
        for (const auto& e : events) {
            for (const std::string& part :
                 {e.title.value_or("-"), std::to_string(e.startDate), std::to_string(e.endDate),
                  std::to_string(e.occurrenceDate.value_or(-1))})
                out.append("|").append(part);
            out += "|\n";
        }
        return out + describe(events);
    };
    auto listed = [&](VdirEventStore& store) {
        std::string out;
        for (auto [from, to] : windows) {
            out += precise(store.events(from, to, std::nullopt)) + "--\n";
            out += precise(store.earliestEvents(from, to, std::nullopt, 3,
                                                [](const Event&) { return true; })) +
                   "--\n";
        }
        return out;
    };
    const std::string expected = platform::testing::withFileAside(cacheFile(), [&] {
        VdirEventStore plain(home_.path(), [] { return int64_t{0}; });
        return listed(plain);
    });
    auto has = [&](const std::string& answer, StoreInstant at, const std::string& uid) {
        const std::string key =
            std::string("|").append(uid).append("|").append(std::to_string(at)).append("|");
        return answer.find(key) != std::string::npos;
    };
    // The 400,000th extra date is an occurrence, and the 400,000th exclusion excludes; the hour
    // after it is an occurrence of the rule again.
    EXPECT_TRUE(has(expected, instant(lastRdate), "rdates"));
    EXPECT_FALSE(has(expected, instant(lastRdate + 1), "rdates"));
    EXPECT_FALSE(has(expected, instant(lastExdate), "exdates"));
    EXPECT_TRUE(has(expected, instant(lastExdate + 1), "exdates"));
    EXPECT_TRUE(has(expected, instant(9), "exdates"));
    EXPECT_FALSE(has(expected, instant(8), "exdates"));
    EXPECT_TRUE(has(expected, utc(2026, 10, 25, 2, 30), "mixed"));
    EXPECT_TRUE(has(expected, utc(2026, 10, 24, 22), "mixed"));  // 20261025 in Berlin
    // Read afresh, then kept: in memory, from the file by a later store, by a store that lists
    // again with the objects of its last listing.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(listed(warm_), expected) << run;
    const fs::path lists = cachesFolder(home_.path()) / "calendar-date-lists.sqlite";
    ASSERT_TRUE(fs::exists(lists));
    {
        VdirEventStore later(home_.path(), clock_);
        EXPECT_EQ(listed(later), expected);
        // The list cache damaged under a store that lives on, whose objects read from it still
        // stand for the files: their values come from the files, which have not changed.
        for (const char* damage : {"", "garbage"}) {
            std::ofstream(lists, std::ios::binary | std::ios::trunc) << damage;
            EXPECT_EQ(listed(later), expected) << damage;
        }
    }
    fs::remove(lists);
    EXPECT_EQ(listed(warm_), expected);
    for (const char* damage : {"garbage", ""}) {
        std::ofstream(lists, std::ios::binary | std::ios::trunc) << damage;
        EXPECT_EQ(listed(warm_), expected) << damage;
        VdirEventStore later(home_.path(), clock_);
        EXPECT_EQ(listed(later), expected) << damage;
    }
    // A list changed: the entry of its old text is never paired with the new.
    std::string changed = file("rdates", "", "RDATE", [](long k) { return k + 1; });
    write("rdates.ics", changed);
    const std::string moved = platform::testing::withFileAside(cacheFile(), [&] {
        VdirEventStore plain(home_.path(), [] { return int64_t{0}; });
        return listed(plain);
    });
    EXPECT_TRUE(has(moved, instant(lastRdate + 1), "rdates"));
    EXPECT_NE(moved, expected);
    EXPECT_EQ(listed(warm_), moved);
    VdirEventStore later(home_.path(), clock_);
    EXPECT_EQ(listed(later), moved);
}

TEST_F(CalendarSummariesTest, ADamagedOrDeletedCacheChangesNoAnswer) {
    const std::string expected = reference();
    EXPECT_EQ(answers(warm_), expected);
    for (const char* damage : {"garbage", ""}) {
        std::ofstream(cacheFile(), std::ios::binary | std::ios::trunc) << damage;
        VdirEventStore later(home_.path(), clock_);
        EXPECT_EQ(answers(later), expected) << damage;
    }
    fs::remove_all(cachesFolder(home_.path()));
    VdirEventStore later(home_.path(), clock_);
    EXPECT_EQ(answers(later), expected);
    EXPECT_TRUE(fs::exists(cacheFile()));  // built anew
    // Records gone, or damaged, where the summaries say they are kept: the files are read.
    VdirEventStore again(home_.path(), clock_);
    EXPECT_EQ(answers(again), expected);  // the records are made
    for (const char* damage : {"UPDATE details SET detail = x'00'", "DELETE FROM details"}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(cacheFile().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM details", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK) << damage;
        EXPECT_GT(sqlite3_changes(db), 0) << damage;
        sqlite3_close(db);
        VdirEventStore damaged(home_.path(), clock_);
        EXPECT_EQ(answers(damaged), expected) << damage;
    }
}

}  // namespace
}  // namespace olvex::platform
