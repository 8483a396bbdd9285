#include <gtest/gtest.h>

#include "platform/linux/calendar_store/ical_items.h"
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
            if (ical::mayOverlap(text, w.from, w.to)) continue;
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

}  // namespace
}  // namespace olvex::platform
