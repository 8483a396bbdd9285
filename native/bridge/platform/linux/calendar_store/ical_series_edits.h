#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

#include "platform/event_store.h"

// Edits of a series: splitting it, ending it, excluding or overriding one occurrence.
namespace olvex::platform::ical {

// Makes `copy`, a copy of a series in `calendar`, a new series with this UID from
// its occurrence at occurrenceDate on (DTSTART moved there, COUNT less what came before, earlier
// dates dropped).
void startSeriesAt(icalcomponent* calendar, icalcomponent* copy, StoreInstant occurrenceDate,
                   const std::string& uid);
// Ends the series of `master` before the occurrence at occurrenceDate (UNTIL) and
// drops its RDATEs from then on.
void endSeriesBefore(icalcomponent* master, StoreInstant occurrenceDate);
// The original start of the first occurrence of a series' rules after its occurrence at `slot`
// that starts no earlier than `from`; none when the rules have no such one.
std::optional<StoreInstant> firstStartFrom(icalcomponent* calendar, icalcomponent* master,
                                           StoreInstant slot, StoreInstant from);
// Excludes one occurrence of a series (EXDATE).
void excludeOccurrence(icalcomponent* calendar, icalcomponent* master, StoreInstant occurrenceDate);
// Sets RECURRENCE-ID of an override to the occurrence, in the form of the master's DTSTART.
void setRecurrenceId(icalcomponent* calendar, icalcomponent* master, icalcomponent* override,
                     StoreInstant occurrenceDate);

}  // namespace olvex::platform::ical
