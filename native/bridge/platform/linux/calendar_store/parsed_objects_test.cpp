#include "platform/linux/calendar_store/parsed_objects.h"

#include <gtest/gtest.h>

#include "platform/linux/calendar_store/ical_reading.h"

namespace olvex::platform::ical {
namespace {

ParsedObjects::Object object() {
    return ParsedObjects::Object(
        parseObject("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n").release(),
        ComponentFree{});
}

const FileStamp kStamp{1, 2, 3, 4, 5};

TEST(ParsedObjects, KeptFromTheSecondListingOnWhileTheStampHolds) {
    ParsedObjects parsed;
    auto a = object(), b = object();
    parsed.begin();  // a one-shot command's only listing keeps nothing
    parsed.used("/a.ics", kStamp, a, 100);
    parsed.end();
    EXPECT_FALSE(parsed.find("/a.ics", kStamp).object);

    parsed.begin();
    parsed.used("/a.ics", kStamp, a, 100);
    parsed.used("/b.ics", kStamp, b, 100);
    parsed.end();
    EXPECT_EQ(parsed.find("/a.ics", kStamp).object, a);
    EXPECT_EQ(parsed.find("/a.ics", kStamp).textBytes, 100u);
    FileStamp changed = kStamp;
    changed.changed += 1;
    EXPECT_FALSE(parsed.find("/a.ics", changed).object);
    EXPECT_FALSE(parsed.find("/c.ics", kStamp).object);

    // Only what the last listing used is kept, and no more than the bound of text.
    parsed.begin();
    parsed.used("/b.ics", kStamp, b, ParsedObjects::kMostTextBytes - 10);
    parsed.used("/a.ics", kStamp, a, 11);
    parsed.end();
    EXPECT_EQ(parsed.find("/b.ics", kStamp).object, b);
    EXPECT_FALSE(parsed.find("/a.ics", kStamp).object);

    parsed.clear();
    EXPECT_FALSE(parsed.find("/b.ics", kStamp).object);
}

}  // namespace
}  // namespace olvex::platform::ical
