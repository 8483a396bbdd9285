#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_store.h"

// The look at a file's text that decides, without parsing it, whether it may hold an
// occurrence in a window, and the summary kept of that look.
namespace olvex::platform::ical {

// A look at a file's text that costs far less than parsing it: the spans of days (first, last)
// that its VEVENTs' occurrences can touch, from their plainly written DTSTART and DTEND and,
// for a series, where its rule ends (UNTIL, or the instance its COUNT reaches).
// Absent when the text holds anything the look does not fully understand (DURATION, RDATE, a
// range of overrides, a line the parser may read otherwise): then only parsing can tell.
using DaySpans = std::vector<std::pair<long, long>>;
// The UIDs of a file's VEVENTs as the look found them (each once, perhaps some the parser does
// not take); absent when it cannot tell them as the parser reads them.
using EventUids = std::optional<std::vector<std::string>>;
// How a span's event repeats on the calendar, where its rule is a plain daily or weekly one:
// every `step` days from the span's first (none when 0), on the `weekdays` named (bit 0 Sunday;
// all when 0), each occurrence lasting at most `length` days.
struct DayPeriod {
    long step = 0;
    int weekdays = 0;
    long length = 0;
    bool operator==(const DayPeriod&) const = default;
};
std::optional<DaySpans> eventSpans(std::string_view text, EventUids* uids = nullptr,
                                   std::vector<DayPeriod>* periods = nullptr);
// False only when the spans surely hold no occurrence overlapping [start, end).
bool spansMayOverlap(const std::optional<DaySpans>& spans, StoreInstant start, StoreInstant end);
inline bool mayOverlap(std::string_view text, StoreInstant start, StoreInstant end) {
    return spansMayOverlap(eventSpans(text), start, end);
}
// An instant before which no occurrence of the spans that overlaps [start, end) starts; absent
// when none overlaps.
std::optional<StoreInstant> earliestStart(const DaySpans& spans,
                                          const std::vector<DayPeriod>& periods, StoreInstant start,
                                          StoreInstant end);
// The spans and their periods as a summary kept for the file, and back; a damaged summary reads
// as absent.
std::string spansSummary(const std::optional<DaySpans>& spans,
                         const std::vector<DayPeriod>& periods);
struct SummarySpans {
    std::optional<DaySpans> spans;
    std::vector<DayPeriod> periods;  // one per span, or none
};
std::optional<SummarySpans> spansOfSummary(std::string_view summary);

}  // namespace olvex::platform::ical
