#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/calendar_store/ical_items.h"
#include "platform/linux/calendar_store/testing/generated_series.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

// The screen over generated series: whatever it skips, the full reading finds nothing in the
// window, also on the days the clocks change.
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
        // The same file with CR alone ending its lines, as old Mac exports have it.
        std::string cr = text;
        std::erase(cr, '\r');
        std::replace(cr.begin(), cr.end(), '\n', '\r');
        for (const auto& w : windows) {
            ++total;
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

}  // namespace
}  // namespace olvex::platform
