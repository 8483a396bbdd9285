#include "platform/linux/calendar_store/event_file_summary.h"

#include <gtest/gtest.h>

#include "platform/linux/calendar_store/ical_reading.h"

namespace olvex::platform::ical {
namespace {

std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" + body + "END:VCALENDAR\r\n";
}

std::vector<std::string> parsedUids(const std::string& text) {
    std::vector<std::string> uids;
    auto object = parseObject(text);
    if (!object) return uids;
    for (const auto& item : itemsOf(object.get(), ICAL_VEVENT_COMPONENT)) uids.push_back(item.uid);
    return uids;
}

TEST(EventFileSummary, TheUidsOfATextAreThoseTheParserReads) {
    const std::string event = "DTSTART:20261118T100000Z\r\n";
    const std::vector<std::string> texts = {
        calendar("BEGIN:VEVENT\r\nUID:plain\r\n" + event + "END:VEVENT\r\n"),
        calendar("BEGIN:VEVENT\r\nUID:folded-over-\r\n two-lines\r\n" + event + "END:VEVENT\r\n"),
        calendar("BEGIN:VEVENT\r\nUID:with\\,comma\r\n" + event + "END:VEVENT\r\n"),
        calendar("begin:vevent\r\nuid:lower\r\n" + event + "end:vevent\r\n"),
        // The alarm's own UID is not the event's; an override repeats the series' UID.
        calendar("BEGIN:VEVENT\r\nUID:outer\r\n" + event +
                 "BEGIN:VALARM\r\nUID:alarm\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
                 "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:outer\r\nRECURRENCE-ID:20261125T100000Z\r\n" +
                 event + "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:second\r\n" + event + "END:VEVENT\r\n"),
        calendar("BEGIN:VTODO\r\nUID:todo\r\nEND:VTODO\r\n"),
        // Only the first object of a file is read.
        calendar("BEGIN:VEVENT\r\nUID:first\r\n" + event + "END:VEVENT\r\n") +
            calendar("BEGIN:VEVENT\r\nUID:later\r\n" + event + "END:VEVENT\r\n"),
        "BEGIN:VEVENT\r\nUID:bare\r\n" + event + "END:VEVENT\r\n",
    };
    for (const auto& text : texts) EXPECT_EQ(eventUidsOf(text), parsedUids(text)) << text;
}

TEST(EventFileSummary, AFileNamedAfterItsOneUidKeepsNoUidAndEveryLookReadsBack) {
    const DaySpans spans = {{20000, 20001}};
    struct Case {
        std::vector<std::string> uids;
        std::string path;
        bool named;
    };
    const Case cases[] = {
        {{"a"}, "/c/a.ics", true}, {{"a"}, "/c/b.ics", false}, {{"a", "b"}, "/c/a.ics", false},
        {{}, "/c/a.ics", false},   {{"a"}, "/c/a.ICS", false}, {{"x:y"}, "/c/x:y.ics", true},
    };
    for (const auto& c : cases) {
        for (const auto& s : {std::optional<DaySpans>(spans), std::optional<DaySpans>()}) {
            EventFileLook look = eventFileLook(s, c.uids, c.path);
            EXPECT_EQ(look.named, c.named) << c.path;
            EXPECT_EQ(look.uids.empty(), c.named || c.uids.empty()) << c.path;
            auto back = eventFileLookOf(eventFileSummary(look));
            ASSERT_TRUE(back) << c.path;
            EXPECT_EQ(back->named, look.named);
            EXPECT_EQ(back->uids, look.uids);
            EXPECT_EQ(back->spans, look.spans);
        }
    }
    // Summaries of the form before UIDs were kept, and damaged ones, are read as none.
    for (const char* old : {"1:S5:200005:20001", "1:?", "", "1:U", "1:N1:S5:20000", "2:U"})
        EXPECT_FALSE(eventFileLookOf(old)) << old;
}

}  // namespace
}  // namespace olvex::platform::ical
