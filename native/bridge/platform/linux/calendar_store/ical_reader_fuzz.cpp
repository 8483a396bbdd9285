// Feeds arbitrary text to the vdir store's iCalendar reader as one event file and one reminder
// file: it must read what it can, never crash and never run away on a rule that never ends; the
// screen of event files never rules out one the reader finds an occurrence of in a window; the
// summary kept of the reminders gives them back exactly, and what the look at the text tells of
// the events (UIDs, how early they start) holds for what the reader finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/calendar_store/event_file_summary.h"
#include "platform/linux/calendar_store/ical_prefilter.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_writing.h"
#include "platform/linux/calendar_store/reminder_summary.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::platform;
    icalerror_set_errors_are_fatal(0);
    std::string text(reinterpret_cast<const char*>(data), size);
    auto object = ical::parseObject(text);
    if (!object) return 0;
    ical::ReadContext context{{"work", "Work", true, "Local"}, {"mailto:me@example.com"}};
    // Sixty days around 2026-11-18, as a month's listing asks.
    const StoreInstant middle = 816652800, from = middle - 30 * 86400.0, to = middle + 30 * 86400.0;
    // The look a listing keeps of the file (the summary's own round trip is fuzzed apart).
    const ical::EventFileLook look = ical::eventFileLookOfText(text, "/c/x.ics");
    const auto& spans = look.spans;
    if (spans != ical::eventSpans(text)) __builtin_trap();
    const bool screened = ical::spansMayOverlap(spans, from, to);
    const auto earliest =
        spans ? ical::earliestStart(*spans, look.periods, from, to) : std::nullopt;
    for (const auto& item : ical::itemsOf(object.get(), ICAL_VEVENT_COMPONENT)) {
        // A listing trusts the UIDs of a whole look, and starts no earlier than it says.
        if (look.whole && !(look.named ? item.uid == "x"
                                       : std::find(look.uids.begin(), look.uids.end(), item.uid) !=
                                             look.uids.end()))
            __builtin_trap();
        auto found = ical::eventOccurrences(object.get(), item, context, from, to);
        if (!found.empty() && !screened) __builtin_trap();  // the screen skipped a file in view
        for (const auto& e : found) {
            if (spans && (!earliest || e.startDate < *earliest)) __builtin_trap();
        }
        // A listing of the one second an occurrence starts or ends in sees it too, wherever odd
        // times of day and zones (hour 99, offsets of +9900) put it.
        for (size_t i = 0; i < found.size() && i < 4; ++i) {
            const StoreInstant start = found[i].startDate;
            const StoreInstant last = found[i].endDate > start ? found[i].endDate - 1 : start;
            if (!ical::mayOverlap(text, start, start + 1) ||
                !ical::mayOverlap(text, last, last + 1))
                __builtin_trap();
        }
        if (!found.empty() && found.front().occurrenceDate) {
            ical::eventOccurrence(object.get(), item, context, *found.front().occurrenceDate);
        }
        ical::eventSeries(object.get(), item, context);
    }
    const std::string zone = ical::localZoneKey();
    const ical::FileReminders found = ical::remindersOfObject(object.get());
    auto back = ical::remindersOfSummary(ical::reminderSummary(found, zone), zone);
    if (!back || testing::describe(*back) != testing::describe(found.reminders)) __builtin_trap();
    for (const auto& item : ical::itemsOf(object.get(), ICAL_VTODO_COMPONENT)) {
        if (!item.master) continue;
        Reminder r = ical::readReminder(object.get(), item.master, context);
        Reminder done = r;
        done.completed = true;
        ical::advanceRepeating(object.get(), item.master, r, done);
    }
    return 0;
}
