#include "platform/linux/calendar_store/reminder_summary.h"

#include <gtest/gtest.h>

#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"
#include "time/testing/scoped_time_zone.h"

namespace olvex::platform::ical {
namespace {

using testing::describe;

const ReadContext kContext{CalendarInfo{"list-1", "Errands", false, "iCloud"}, {}};

// What a listing reads of the text, straight from libical.
std::vector<Reminder> readDirectly(const std::string& text) {
    std::vector<Reminder> out;
    auto object = parseObject(text);
    if (!object) return out;
    for (const auto& item : itemsOf(object.get(), ICAL_VTODO_COMPONENT)) {
        if (item.master) out.push_back(readReminder(object.get(), item.master, kContext));
    }
    return out;
}

std::vector<Reminder> withCalendar(std::vector<Reminder> reminders) {
    for (auto& r : reminders) r.calendar = kContext.calendar;
    return reminders;
}

std::string object(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}
std::string todo(const std::string& lines) {
    return "BEGIN:VTODO\r\n" + lines + "END:VTODO\r\n";
}

const std::string kCustomZone =
    "BEGIN:VTIMEZONE\r\nTZID:Custom\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

struct Case {
    const char* name;
    std::string text;
};

const Case kCases[] = {
    {"no title", object(todo("UID:a\r\n"))},
    {"empty title", object(todo("UID:a\r\nSUMMARY:\r\n"))},
    {"notes and url",
     object(todo("UID:a\r\nSUMMARY:Pay rent\\, soon\r\nDESCRIPTION:Line one\\nLine two: "
                 "caf\xC3\xA9\r\nURL:https://example.com/rent?x=1\r\n"))},
    {"completed with its date",
     object(todo("UID:a\r\nSTATUS:COMPLETED\r\nCOMPLETED:20260301T100000Z\r\n"))},
    {"completed without a date", object(todo("UID:a\r\nSTATUS:COMPLETED\r\n"))},
    {"completed at a floating time", object(todo("UID:a\r\nCOMPLETED:20260301T100000\r\n"))},
    {"completed on a day", object(todo("UID:a\r\nCOMPLETED;VALUE=DATE:20260301\r\n"))},
    {"due on a day", object(todo("UID:a\r\nDUE;VALUE=DATE:20261120\r\n"))},
    {"due at a time in a zone",
     object(todo("UID:a\r\nDUE;TZID=Europe/Berlin:20261118T093015\r\n"))},
    {"due at a time in the file's zone",
     object(kCustomZone + todo("UID:a\r\nDUE;TZID=Custom:20261118T090000\r\n"))},
    {"due at a time in an unknown zone",
     object(todo("UID:a\r\nDUE;TZID=Nowhere:20261118T090000\r\n"))},
    {"due at a floating time", object(todo("UID:a\r\nDUE:20261118T093000\r\n"))},
    {"due in UTC", object(todo("UID:a\r\nDUE:20261118T093000Z\r\n"))},
    {"priorities", object(todo("UID:a\r\nPRIORITY:1\r\n") + todo("UID:b\r\nPRIORITY:12\r\n"))},
    {"alarms",
     object(todo("UID:a\r\nDUE;TZID=Europe/Berlin:20261118T093000\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20261118T060000Z\r\n"
                 "END:VALARM\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:PT1H\r\nEND:VALARM\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-P1D\r\n"
                 "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Home:geo:52.5,13.4\r\n"
                 "END:VALARM\r\n"))},
    {"an alarm at a floating time",
     object(todo("UID:a\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                 "TRIGGER;VALUE=DATE-TIME:20261118T060000\r\nEND:VALARM\r\n"))},
    {"rules with every part",
     object(todo("UID:a\r\nDUE;TZID=Europe/Berlin:20261118T093000\r\n"
                 "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=1MO,-1FR,WE;BYMONTHDAY=1,-1;BYMONTH=1,6;"
                 "BYSETPOS=1,-1;COUNT=5\r\n"
                 "RRULE:FREQ=YEARLY;BYYEARDAY=100,-1;BYWEEKNO=20,-2;UNTIL=20301231T235959Z\r\n"
                 "RRULE:FREQ=SECONDLY;BYMONTH=1,11\r\n"))},
    {"a rule ending on a day", object(todo("UID:a\r\nDUE;VALUE=DATE:20261118\r\n"
                                           "RRULE:FREQ=WEEKLY;UNTIL=20270101\r\n"))},
    {"a floating rule end", object(todo("UID:a\r\nDUE:20261118T090000\r\n"
                                        "RRULE:FREQ=DAILY;UNTIL=20270101T090000\r\n"))},
    {"several to-dos, one without UID, overrides and a second master",
     object(todo("UID:first\r\nSUMMARY:First\r\n") + todo("SUMMARY:No UID\r\n") +
            todo("UID:only-override\r\nRECURRENCE-ID:20261118T090000Z\r\nSUMMARY:Lost\r\n") +
            todo("UID:series\r\nRECURRENCE-ID:20261125T090000Z\r\nSUMMARY:Moved\r\n") +
            todo("UID:series\r\nSUMMARY:Series\r\nDUE:20261118T090000Z\r\n"
                 "RRULE:FREQ=WEEKLY\r\n") +
            todo("UID:first\r\nSUMMARY:Second master\r\n") +
            "BEGIN:VEVENT\r\nUID:event\r\nDTSTART:20261118T090000Z\r\nEND:VEVENT\r\n")},
    {"no to-do at all",
     object("BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20261118T090000Z\r\nEND:VEVENT\r\n")},
    {"not iCalendar", "hello\r\n"},
};

TEST(ReminderSummary, GivesBackExactlyWhatReadingTheFileGives) {
    olvex::testing::ScopedTimeZone zone("Europe/Berlin");
    const std::string key = localZoneKey();
    for (const auto& c : kCases) {
        const std::string expected = describe(readDirectly(c.text));
        FileReminders found = remindersOfFile(c.text);
        EXPECT_EQ(describe(withCalendar(found.reminders)), expected) << c.name;
        auto decoded = remindersOfSummary(reminderSummary(found, key), key);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(describe(withCalendar(*decoded)), expected) << c.name;
    }
}

TEST(ReminderSummary, AListingChoosesByUidAndCompletionBeforeItBuildsTheSame) {
    olvex::testing::ScopedTimeZone zone("Europe/Berlin");
    const std::string key = localZoneKey();
    for (const auto& c : kCases) {
        const FileReminders found = remindersOfFile(c.text);
        const std::string summary = reminderSummary(found, key);
        ASSERT_TRUE(summaryHolds(summary, key)) << c.name;
        std::vector<SummarizedReminder> listed = {{"left as it was", true, 0, {}}};
        summarizedReminders(summary, listed);
        ASSERT_EQ(listed.size(), found.reminders.size() + 1) << c.name;
        EXPECT_EQ(listed[0].uid, "left as it was");
        for (size_t i = 0; i < found.reminders.size(); ++i) {
            const Reminder& read = found.reminders[i];
            EXPECT_EQ(listed[i + 1].uid, read.calendarItemIdentifier) << c.name;
            EXPECT_EQ(listed[i + 1].completed, read.completed) << c.name;
            EXPECT_EQ(describe(reminderOf(listed[i + 1])), describe(read)) << c.name;
        }
    }
}

TEST(ReminderSummary, HoldsOnlyInTheZoneItsTimesWereReadIn) {
    std::string berlinKey, berlinTexts[std::size(kCases)], berlinSummaries[std::size(kCases)];
    bool local[std::size(kCases)] = {};
    {
        olvex::testing::ScopedTimeZone zone("Europe/Berlin");
        berlinKey = localZoneKey();
        EXPECT_EQ(localZoneKey(), berlinKey);
        for (size_t i = 0; i < std::size(kCases); ++i) {
            FileReminders found = remindersOfFile(kCases[i].text);
            local[i] = found.readInLocalZone;
            berlinTexts[i] = describe(found.reminders);
            berlinSummaries[i] = reminderSummary(found, berlinKey);
        }
    }
    olvex::testing::ScopedTimeZone zone("America/New_York");
    const std::string key = localZoneKey();
    EXPECT_NE(key, berlinKey);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        const std::string here = describe(remindersOfFile(c.text).reminders);
        // A reading marked as local is one that another zone reads otherwise, and only such.
        EXPECT_EQ(local[i], here != berlinTexts[i]) << c.name;
        auto decoded = remindersOfSummary(berlinSummaries[i], key);
        if (local[i]) {
            EXPECT_FALSE(decoded) << c.name;
        } else {
            ASSERT_TRUE(decoded) << c.name;
            EXPECT_EQ(describe(*decoded), here) << c.name;
        }
    }
}

TEST(ReminderSummary, ADamagedSummaryReadsAsAbsent) {
    olvex::testing::ScopedTimeZone zone("Europe/Berlin");
    const std::string key = localZoneKey();
    for (const auto& c : kCases) {
        const std::string summary = reminderSummary(remindersOfFile(c.text), key);
        ASSERT_TRUE(remindersOfSummary(summary, key)) << c.name;
        for (size_t size = 0; size < summary.size(); ++size) {
            EXPECT_FALSE(remindersOfSummary(summary.substr(0, size), key))
                << c.name << ", cut at " << size;
        }
        std::string wrongTag = summary, wrongVersion = summary;
        wrongTag[0] = 'E';
        ++wrongVersion[1];
        for (const std::string& damaged : {wrongTag, wrongVersion, summary + '\0'})
            EXPECT_FALSE(remindersOfSummary(damaged, key)) << c.name;
    }
    // A count beyond what the summary could hold.
    EXPECT_FALSE(remindersOfSummary(std::string("R\x02\x00\xff\xff\xff\xff\x0f", 8), key));
}

}  // namespace
}  // namespace olvex::platform::ical
