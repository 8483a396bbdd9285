#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar_store/ical_prefilter.h"

// What a listing keeps of an event file between runs: the spans of days its occurrences can
// touch and how they repeat, and the UIDs of its VEVENTs, so that a file passed over unread still
// keeps another file of its collection from listing a second copy of one of its items; and, for a
// file of single events that a listing has parsed, what it gives, so that it is not parsed again.
namespace olvex::platform::ical {

struct EventFileLook {
    std::optional<DaySpans> spans;  // absent: only parsing can tell
    // The file holds the one UID its name says (<uid>.ics), as nearly every file does; `uids`
    // is then left empty.
    bool named = false;
    std::vector<std::string> uids;
    std::vector<DayPeriod> periods;  // one per span, or none
    // The UIDs hold every one the parser reads of the file (a closer look at the text agreed):
    // a listing may then leave the file unread without missing a copy of a UID in it.
    bool whole = false;
    // Once a listing parsed the file: whether the cache keeps, beside the summary, the record of
    // what it gives (event_record.h: every item is a single event), or that it has none, so that
    // a listing need not look for one again.
    bool recorded = false;
    bool recordless = false;
};

// The UIDs of a text's VEVENTs in their order, each once, as its lines spell them (unfolded,
// unescaped).
std::vector<std::string> eventUidsOf(std::string_view text);
// The look of the file at `path` that holds these UIDs.
EventFileLook eventFileLook(std::optional<DaySpans> spans, std::vector<std::string> uids,
                            std::string_view path);

// The look of the text of the file at `path`.
EventFileLook eventFileLookOfText(std::string_view text, std::string_view path);

std::string eventFileSummary(const EventFileLook& look);
// Absent for a damaged summary, or one kept before summaries held the UIDs.
std::optional<EventFileLook> eventFileLookOf(std::string_view summary);

}  // namespace olvex::platform::ical
