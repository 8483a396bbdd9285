#include "calendar/calendar_items.h"

#include <gtest/gtest.h>

#include "calendar/testing/calendar_fixture.h"

namespace olvex {
namespace {

using platform::CalendarInfo;
using platform::EntityType;
using platform::RecurrenceEnd;
using platform::RecurrenceRule;

TEST(RepeatWord, DescribesTheFirstRule) {
    testing::ScopedTimeZone zone("Europe/Berlin");
    const double nov18 = parseMoment("2026-11-18", "t").date;
    const double dec31 = parseMoment("2026-12-31T23:00", "t").date;
    struct Case {
        std::vector<RecurrenceRule> rules;
        std::optional<std::string> words;
    } cases[] = {
        {{}, std::nullopt},
        {{{.frequency = 1}}, "weekly"},
        {{{.frequency = 1, .interval = 2}}, "every 2, weekly"},
        {{{.frequency = 2, .daysOfTheMonth = {1, 15}}}, "monthly, custom"},
        {{{.frequency = 3, .recurrenceEnd = RecurrenceEnd{.endDate = nov18}}},
         "yearly, until 2026-11-18"},
        {{{.frequency = 0, .recurrenceEnd = RecurrenceEnd{.occurrenceCount = 10}}},
         "daily, 10 times"},
        {{{.frequency = 0,
           .interval = 3,
           .daysOfTheWeek = {{2}, {3}, {4}, {5}, {6}},
           .recurrenceEnd = RecurrenceEnd{.endDate = dec31}}},
         "every 3, daily, custom, until 2026-12-31"},
        // Every restriction list counts, and so does a second rule.
        {{{.frequency = 3, .daysOfTheYear = {100}}}, "yearly, custom"},
        {{{.frequency = 3, .weeksOfTheYear = {20}}}, "yearly, custom"},
        {{{.frequency = 3, .monthsOfTheYear = {11}}}, "yearly, custom"},
        {{{.frequency = 2, .setPositions = {-1}}}, "monthly, custom"},
        {{{.frequency = 0}, {.frequency = 1}}, "daily, custom"},
        {{{.frequency = 7}}, "custom"},
        // An end with neither a date nor a count adds nothing.
        {{{.frequency = 1, .recurrenceEnd = RecurrenceEnd{}}}, "weekly"},
        {{{.frequency = 1, .recurrenceEnd = RecurrenceEnd{.endDate = nov18, .occurrenceCount = 4}}},
         "weekly, until 2026-11-18"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repeatWord(c.rules), c.words) << c.words.value_or("(absent)");
    }
}

class CalendarLookup : public testing::CalendarFixture {};

TEST_F(CalendarLookup, TargetCalendarTakesTheIdOrTheDefault) {
    EXPECT_EQ(targetCalendar(store, "work", EntityType::event).identifier, "work");
    EXPECT_EQ(targetCalendar(store, std::nullopt, EntityType::event).identifier, "home");
    EXPECT_EQ(targetCalendar(store, "shop", EntityType::reminder).identifier, "shop");
    // Ids are compared exactly, and each entity type has its own calendars.
    struct Case {
        std::optional<std::string> id;
        EntityType type;
        std::string code, message;
    } cases[] = {
        {"Work", EntityType::event, "not_found",
         "No calendar has the id Work. Take one from `olvex-apple calendar list`."},
        {"todo", EntityType::event, "not_found",
         "No calendar has the id todo. Take one from `olvex-apple calendar list`."},
        {"X", EntityType::reminder, "not_found",
         "No list has the id X. Take one from `olvex-apple reminders lists`."},
        {"holidays", EntityType::event, "read_only",
         "The calendar \"Holidays\" is read-only. Pick another one."},
        {"shared", EntityType::reminder, "read_only",
         "The list \"Shared\" is read-only. Pick another one."},
    };
    for (const auto& c : cases) {
        Failure f = testing::failureOf([&] { targetCalendar(store, c.id, c.type); });
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.message, c.message);
    }
}

TEST_F(CalendarLookup, TargetCalendarWithoutIdNeedsAWritableDefault) {
    store.defaultEventCalendar.reset();
    Failure none =
        testing::failureOf([&] { targetCalendar(store, std::nullopt, EntityType::event); });
    EXPECT_EQ(none.code, "not_found");
    EXPECT_EQ(none.message,
              "This Mac has no default calendar. Name one from `olvex-apple calendar list`.");
    store.defaultReminderList = "shared";
    Failure readOnly =
        testing::failureOf([&] { targetCalendar(store, std::nullopt, EntityType::reminder); });
    EXPECT_EQ(readOnly.code, "read_only");
    EXPECT_EQ(readOnly.message, "The list \"Shared\" is read-only. Pick another one.");
}

TEST_F(CalendarLookup, CalendarsKeepTheGivenOrderAndFailOnTheFirstUnknownId) {
    EXPECT_EQ(calendars(store, {}, EntityType::event), std::nullopt);
    auto found = calendars(store, {"work", "home", "work"}, EntityType::event);
    ASSERT_TRUE(found);
    std::vector<std::string> ids;
    for (const auto& c : *found) ids.push_back(c.identifier);
    EXPECT_EQ(ids, (std::vector<std::string>{"work", "home", "work"}));

    Failure f = testing::failureOf([&] { calendars(store, {"work", "X"}, EntityType::event); });
    EXPECT_EQ(f.code, "not_found");
    EXPECT_EQ(f.message, "Nothing has the id X. Take one from `olvex-apple calendar list`.");
    Failure list = testing::failureOf([&] { calendars(store, {"home"}, EntityType::reminder); });
    EXPECT_EQ(list.message,
              "Nothing has the id home. Take one from `olvex-apple reminders lists`.");
}

TEST(CalendarRecord, LeavesOutAnEmptyOrMissingAccount) {
    EXPECT_EQ(calendarRecord({"c1", "Home", false, "iCloud"}, true),
              Json::parse(R"({"id":"c1","title":"Home","writable":false,"default":true,
                              "account":"iCloud"})"));
    for (const auto& source : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(calendarRecord({"c2", "", true, source}, false),
                  Json::parse(R"({"id":"c2","title":"","writable":true,"default":false})"));
    }
}

TEST_F(CalendarLookup, ListSortsByNormalizedScalarValuesAndMarksTheDefault) {
    // "A" + COMBINING DIAERESIS is canonically "Ä" (U+00C4), which sorts after every ASCII
    // letter; equal titles keep the store's order.
    store.eventCalendars = {{"b", "b"}, {"a1", "a"}, {"auml", "A\u0308"},
                            {"B", "B"}, {"a2", "a"}, {"zed", "Zed"}};
    store.defaultEventCalendar = "a2";
    std::vector<std::string> ids, defaults;
    for (const auto& record : calendarList(store, EntityType::event)) {
        ids.push_back(record["id"]);
        if (record["default"]) defaults.push_back(record["id"]);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "zed", "a1", "a2", "b", "auml"}));
    EXPECT_EQ(defaults, (std::vector<std::string>{"a2"}));
}

}  // namespace
}  // namespace olvex
