// Feeds arbitrary bytes to the reader of reminder summaries, as a damaged cache file would: it
// must refuse or read them, never crash, and what it reads must survive writing and reading again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/calendar_store/reminder_summary.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::platform;
    const std::string zone = "Europe/Berlin 3600000 2024a";
    std::string_view summary(reinterpret_cast<const char*>(data), size);
    auto read = ical::remindersOfSummary(summary, zone);
    if (!read) return 0;
    // What a listing chooses by is what the built reminders say.
    std::vector<ical::SummarizedReminder> listed;
    ical::summarizedReminders(summary, listed);
    if (listed.size() != read->size()) __builtin_trap();
    for (size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].uid != (*read)[i].calendarItemIdentifier ||
            listed[i].completed != (*read)[i].completed)
            __builtin_trap();
    }
    auto again = ical::remindersOfSummary(ical::reminderSummary({*read, true}, zone), zone);
    if (!again || testing::describe(*again) != testing::describe(*read)) __builtin_trap();
    return 0;
}
