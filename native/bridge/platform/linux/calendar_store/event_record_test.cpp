#include "platform/linux/calendar_store/event_record.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/linux/calendar_store/testing/event_text.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

namespace olvex::platform::ical {
namespace {

using olvex::testing::utc;

std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" + body + "END:VCALENDAR\r\n";
}

std::string event(const std::string& uid, const std::string& lines) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + lines + "END:VEVENT\r\n";
}

ReadContext userContext() {
    ReadContext context;
    context.calendar.identifier = "Work/home";
    context.calendar.title = "Home";
    context.me = {"mailto:me@example.com"};
    return context;
}

// The occurrences a listing takes of a file in a window, each with the UID it came under.
std::string occurrences(const FileContent& file, StoreInstant start, StoreInstant end) {
    std::string out;
    forEachItemOf(file, userContext(), start, end, nullptr,
                  [&](const std::string& uid, const OfferOccurrences& offer) {
                      out += "item " + uid + "\n";
                      offer([](StoreInstant) { return true; },
                            [&](Event&& e) { out += testing::describe(e); });
                      return true;
                  });
    return out;
}

TEST(EventRecord, ARecordGivesWhatParsingGivesInEveryWindow) {
    olvex::testing::ScopedTimeZone zone("Europe/Berlin");
    const std::string texts[] = {
        calendar(event("full",
                       "DTSTART;TZID=Europe/Berlin:20261112T093000\r\n"
                       "DTEND;TZID=Europe/Berlin:20261112T110000\r\nSUMMARY:Full\r\n"
                       "LOCATION:Room\r\nDESCRIPTION:Notes\r\nURL:https://example.com/\r\n"
                       "STATUS:TENTATIVE\r\nORGANIZER;CN=Org:mailto:org@example.com\r\n"
                       "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:MAILTO:me@EXAMPLE.com\r\n"
                       "ATTENDEE:mailto:other@example.com\r\n"
                       "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
                       "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:"
                       "20261111T080000Z\r\nEND:VALARM\r\n")),
        calendar(event("floating", "DTSTART:20261113T080000\r\nDURATION:PT45M\r\n")),
        calendar(event("days", "DTSTART;VALUE=DATE:20261130\r\nDTEND;VALUE=DATE:20261202\r\n")),
        calendar(event("a", "DTSTART:20261114T120000Z\r\n") + event("startless", "SUMMARY:x\r\n") +
                 event("b", "DTSTART:20261115T120000Z\r\nDTEND:20261115T120000Z\r\n")),
        calendar(event("excluded", "DTSTART:20261116T120000Z\r\nEXDATE:20261116T120000Z\r\n")),
        calendar(""),
    };
    const std::pair<StoreInstant, StoreInstant> windows[] = {
        {utc(2026, 11, 1), utc(2026, 12, 1)},
        {utc(2026, 11, 12, 9), utc(2026, 11, 12, 10)},
        {utc(2026, 11, 15, 12), utc(2026, 11, 15, 13)},
        {utc(2026, 12, 1), utc(2026, 12, 2)},
        {utc(2027, 1, 1), utc(2028, 1, 1)},
    };
    const ZoneKeys keys = zoneKeysNow();
    for (const auto& text : texts) {
        auto object = parseObject(text);
        ASSERT_TRUE(object) << text;
        auto record = eventRecordOf(object.get(), keys);
        ASSERT_TRUE(record) << text;
        auto items = recordedItems(*record, keys);
        ASSERT_TRUE(items) << text;
        for (auto [start, end] : windows) {
            EXPECT_EQ(occurrences({nullptr, &*items}, start, end),
                      occurrences({object.get(), nullptr}, start, end))
                << text << start;
        }
        // Cut short or grown, a record reads as none.
        for (size_t size = 0; size < record->size(); ++size)
            EXPECT_FALSE(recordedItems(record->substr(0, size), keys)) << text << size;
        EXPECT_FALSE(recordedItems(*record + '\0', keys)) << text;
    }
    const std::string shown =
        occurrences({parseObject(texts[0]).get(), nullptr}, utc(2026, 11, 1), utc(2026, 12, 1));
    EXPECT_NE(shown.find("guest 2 name=[Me] url=[MAILTO:me@EXAMPLE.com] me=1"), std::string::npos);
}

TEST(EventRecord, OnlyAFileOfSingleEventsHasARecord) {
    for (const std::string& lines : {
             std::string("DTSTART:20261112T090000Z\r\nRRULE:FREQ=WEEKLY\r\n"),
             std::string("DTSTART:20261112T090000Z\r\nRDATE:20261119T090000Z\r\n"),
         }) {
        auto object = parseObject(calendar(event("series", lines)));
        EXPECT_FALSE(eventRecordOf(object.get(), zoneKeysNow())) << lines;
        // One such item makes the whole file go without.
        object = parseObject(
            calendar(event("single", "DTSTART:20261112T090000Z\r\n") + event("series", lines)));
        EXPECT_FALSE(eventRecordOf(object.get(), zoneKeysNow())) << lines;
    }
    // A changed occurrence alone, or beside its series' single start.
    auto override = parseObject(
        calendar(event("moved", "RECURRENCE-ID:20261112T090000Z\r\nDTSTART:20261112T100000Z\r\n")));
    EXPECT_FALSE(eventRecordOf(override.get(), zoneKeysNow()));
    auto both = parseObject(
        calendar(event("moved", "DTSTART:20261112T090000Z\r\n") +
                 event("moved", "RECURRENCE-ID:20261112T090000Z\r\nDTSTART:20261112T100000Z\r\n")));
    EXPECT_FALSE(eventRecordOf(both.get(), zoneKeysNow()));
    EXPECT_FALSE(eventRecordOf(nullptr, zoneKeysNow()));
}

TEST(EventRecord, ARecordHoldsOnlyUnderTheZonesItsTimesWereReadIn) {
    olvex::testing::ScopedTimeZone zone("Europe/Berlin");
    const ZoneKeys keys = zoneKeysNow();
    const ZoneKeys otherLocal{keys.local + " other", keys.database};
    const ZoneKeys otherDatabase{keys.local, keys.database + " other"};
    struct Case {
        std::string lines;
        bool local, database;  // what the times depend on
    };
    const Case cases[] = {
        {"DTSTART:20261112T090000Z\r\n", false, false},
        {"DTSTART:20261112T090000\r\n", true, false},
        {"DTSTART;VALUE=DATE:20261112\r\n", true, false},
        {"DTSTART;TZID=America/New_York:20261112T090000\r\n", false, true},
    };
    for (const auto& c : cases) {
        auto object = parseObject(calendar(event("e", c.lines)));
        auto record = eventRecordOf(object.get(), keys);
        ASSERT_TRUE(record) << c.lines;
        EXPECT_TRUE(recordedItems(*record, keys)) << c.lines;
        EXPECT_EQ(recordedItems(*record, otherLocal).has_value(), !c.local) << c.lines;
        EXPECT_EQ(recordedItems(*record, otherDatabase).has_value(), !c.database) << c.lines;
    }
}

}  // namespace
}  // namespace olvex::platform::ical
