#include "platform/linux/calendar_store/ical_prefilter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/testing/generated_series.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

// The screen over generated series: whatever it skips, the full reading finds nothing in the
// window, and nothing starts before the earliest start it tells, also on the days the clocks
// change.
namespace olvex::platform {
namespace {

using olvex::testing::utc;
using testing::GeneratedSeries;

TEST(EventScreenOverGeneratedSeries, SkipsNothingThatHasAnOccurrenceInTheWindow) {
    olvex::testing::ScopedTimeZone zone{"Europe/Berlin"};
    struct Window {
        StoreInstant from, to;
    };
    const Window windows[] = {
        {utc(2026, 11, 1), utc(2026, 12, 1)},                  // a month
        {utc(2026, 3, 27), utc(2026, 4, 3)},                   // the week the clocks go forward
        {utc(2025, 10, 26, 0, 30), utc(2025, 10, 26, 1, 30)},  // the hour they go back
        {utc(2027, 1, 1), utc(2028, 1, 1)},                    // a year
    };
    ical::ReadContext context{{"work", "Work", true, "Local"}, {}};
    GeneratedSeries generate(20261118);
    int skipped = 0, total = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string text = generate.object();
        auto object = ical::parseObject(text);
        ASSERT_TRUE(object) << text;
        auto items = ical::itemsOf(object.get(), ICAL_VEVENT_COMPONENT);
        std::vector<ical::DayPeriod> periods;
        auto spans = ical::eventSpans(text, nullptr, &periods);
        // The same file with CR alone ending its lines, as old Mac exports have it.
        std::string cr = text;
        std::erase(cr, '\r');
        std::replace(cr.begin(), cr.end(), '\n', '\r');
        for (const auto& w : windows) {
            ++total;
            // No occurrence starts before the earliest start the look tells.
            auto earliest =
                spans ? ical::earliestStart(*spans, periods, w.from, w.to) : std::nullopt;
            for (const auto& item : items) {
                for (const auto& e :
                     ical::eventOccurrences(object.get(), item, context, w.from, w.to)) {
                    EXPECT_TRUE(!spans || (earliest && e.startDate >= *earliest))
                        << "starts at " << e.startDate << " in [" << w.from << ", " << w.to
                        << "):\n"
                        << text;
                }
            }
            if (ical::mayOverlap(text, w.from, w.to) && ical::mayOverlap(cr, w.from, w.to))
                continue;
            ++skipped;
            for (const auto& item : items) {
                EXPECT_TRUE(
                    ical::eventOccurrences(object.get(), item, context, w.from, w.to).empty())
                    << "skipped in [" << w.from << ", " << w.to << "):\n"
                    << text;
            }
        }
    }
    // The screen earns its keep: most generated series end or start far from a window.
    EXPECT_GT(skipped, total / 3) << skipped << " of " << total;
}

// The UIDs the look tells are the parser's, each once; whatever the parser might read otherwise
// leaves them untold, so that a listing never trusts a UID it cannot be sure of.
TEST(EventScreen, TellsTheUidsOnlyAsTheParserReadsThem) {
    auto file = [](const std::string& events) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n";
    };
    auto event = [](const std::string& uidLine, const std::string& extra = "") {
        return "BEGIN:VEVENT\r\n" + uidLine + "\r\nDTSTART:20261118T090000Z\r\n" + extra +
               "END:VEVENT\r\n";
    };
    const struct {
        const char* name;
        std::string text;
        std::optional<std::vector<std::string>> uids;
    } cases[] = {
        {"one", file(event("UID:a")), std::vector<std::string>{"a"}},
        {"a series and its override",
         file(event("UID:s") + event("UID:s", "RECURRENCE-ID:20261118T090000Z\r\n")),
         std::vector<std::string>{"s"}},
        {"two items", file(event("UID:b") + event("uid;X-A=1:c")),
         std::vector<std::string>{"b", "c"}},
        {"folded", file(event("UID:lo\r\n ng")), std::vector<std::string>{"long"}},
        {"escaped", file(event("UID:a\\,b")), std::nullopt},
        {"a control character", file(event("UID:a\f")), std::nullopt},
        {"a name the parser may trim", file(event("UID\t:a")), std::nullopt},
    };
    for (const auto& c : cases) {
        ical::EventUids uids;
        ASSERT_TRUE(ical::eventSpans(c.text, &uids)) << c.name;
        EXPECT_EQ(uids, c.uids) << c.name;
        if (!c.uids) continue;
        auto object = ical::parseObject(c.text);
        ASSERT_TRUE(object) << c.name;
        std::vector<std::string> parsed;
        for (const auto& item : ical::itemsOf(object.get(), ICAL_VEVENT_COMPONENT))
            parsed.push_back(item.uid);
        EXPECT_EQ(parsed, *c.uids) << c.name;
    }
}

TEST(EventScreen, KnowsWhereACountedRuleOfEveryFrequencyEnds) {
    olvex::testing::ScopedTimeZone zone{"Europe/Berlin"};
    struct Case {
        const char* rule;
        StoreInstant lastStart;  // the start of the rule's last instance
    };
    const Case cases[] = {
        {"FREQ=SECONDLY;INTERVAL=90;BYSECOND=0,30;COUNT=5000", utc(2026, 1, 10, 9) + 4999 * 90},
        {"FREQ=HOURLY;BYDAY=SA;COUNT=30", utc(2026, 1, 17, 14)},
        {"FREQ=DAILY;BYMONTH=3;COUNT=40", utc(2027, 3, 9, 9)},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,FR;COUNT=10", utc(2026, 3, 20, 9)},
        {"FREQ=MONTHLY;BYDAY=-1FR;BYSETPOS=-1;COUNT=12", utc(2026, 12, 25, 9)},
        {"FREQ=MONTHLY;BYMONTHDAY=31;COUNT=7", utc(2026, 12, 31, 9)},
        {"FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO;COUNT=2", utc(2032, 12, 27, 9)},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=2", utc(2032, 2, 29, 9)},
    };
    for (const auto& c : cases) {
        std::string text =
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:c\r\nDTSTART:20260110T090000Z\r\n"
            "DTEND:20260110T093000Z\r\nRRULE:" +
            std::string(c.rule) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        // Found in the window of its last instance, skipped in a week five days after it.
        EXPECT_TRUE(ical::mayOverlap(text, c.lastStart, c.lastStart + 60)) << c.rule;
        EXPECT_FALSE(ical::mayOverlap(text, c.lastStart + 5 * 86400, c.lastStart + 12 * 86400))
            << c.rule;
        auto object = ical::parseObject(text);
        auto item = ical::itemsOf(object.get(), ICAL_VEVENT_COMPONENT).at(0);
        ical::ReadContext context{{"work", "Work", true, "Local"}, {}};
        // (What overlaps the month from the last start: the last and those just before it.)
        auto last = ical::eventOccurrences(object.get(), item, context, c.lastStart - 1,
                                           c.lastStart + 30 * 86400);
        ASSERT_FALSE(last.empty()) << c.rule;
        EXPECT_EQ(last.back().startDate, c.lastStart) << c.rule;
    }
}

// Times of day past midnight (hour 99) and zones of offsets of days (+9900, -9959), which the
// parser takes: every instant it reads is in view of the screen.
TEST(EventScreen, SeesWhereTheReaderPutsOddTimesAndZones) {
    olvex::testing::ScopedTimeZone zone{"Europe/Berlin"};
    auto calendar = [](const std::string& offset, const std::string& event) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VTIMEZONE\r\n"
               "TZID:Odd\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" +
               offset + "\r\nTZOFFSETTO:" + offset +
               "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:odd\r\n"
               "DTSTAMP:20261101T000000Z\r\n" +
               event + "SUMMARY:Odd\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const std::string texts[] = {
        calendar("+0000", "DTSTART:20261118T990000Z\r\nDTEND:20261118T995959Z\r\n"),
        calendar("+0000", "DTSTART:20261118T090000Z\r\nDTEND:20261118T990000Z\r\n"),
        calendar("+0000", "DTSTART:20261118T239999Z\r\n"),
        calendar("+9900", "DTSTART;TZID=Odd:20261118T090000\r\nDTEND;TZID=Odd:20261118T100000\r\n"),
        calendar("-9959", "DTSTART;TZID=Odd:20261118T090000\r\nDTEND;TZID=Odd:20261118T100000\r\n"),
        calendar("-9959", "DTSTART;TZID=Odd:20261118T990000\r\nDTEND;TZID=Odd:20261118T995900\r\n"),
        calendar("+995959", "DTSTART;TZID=Odd:20261118T090000\r\n"),
        calendar("+0000",
                 "DTSTART:20261110T090000Z\r\nRRULE:FREQ=DAILY;UNTIL=20261112T990000Z\r\n"),
        calendar("+0000", "RECURRENCE-ID:20261118T990000Z\r\nDTSTART:20261101T090000Z\r\n"),
    };
    ical::ReadContext context{{"work", "Work", true, "Local"}, {}};
    const StoreInstant from = utc(2026, 10, 1), to = utc(2027, 1, 1);
    for (const auto& text : texts) {
        auto object = ical::parseObject(text);
        ASSERT_TRUE(object) << text;
        int seen = 0;
        for (const auto& item : ical::itemsOf(object.get(), ICAL_VEVENT_COMPONENT)) {
            for (const auto& event :
                 ical::eventOccurrences(object.get(), item, context, from, to)) {
                ++seen;
                // A listing of the second the event starts, and of its last second.
                EXPECT_TRUE(ical::mayOverlap(text, event.startDate, event.startDate + 1)) << text;
                const StoreInstant last = std::max(event.startDate, event.endDate - 1);
                EXPECT_TRUE(ical::mayOverlap(text, last, last + 1)) << text;
            }
        }
        EXPECT_GT(seen, 0) << text;
    }
}

}  // namespace
}  // namespace olvex::platform
