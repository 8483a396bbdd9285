// Feeds arbitrary bytes to the reader of reminder summaries, as a damaged cache file would: it
// must refuse or read them, never crash, and what it reads must survive writing and reading again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/calendar_store/reminder_summary.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::platform;
    const std::string zone = "Europe/Berlin 3600000 2024a";
    std::string_view summary(reinterpret_cast<const char*>(data), size);
    auto read = ical::remindersOfSummary(summary, zone);
    if (!read) return 0;
    auto again = ical::remindersOfSummary(ical::reminderSummary({*read, true}, zone), zone);
    if (!again || testing::describe(*again) != testing::describe(*read)) __builtin_trap();
    return 0;
}
