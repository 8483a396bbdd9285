#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar_store/ical_reading.h"

// The summary a listing of reminders keeps for a to-do file: the reminders the file gives, so
// that an unchanged file is answered without reading or parsing it.
namespace olvex::platform::ical {

// The to-dos of one file as a listing takes them: per item with a master, in file order, the
// reminder readReminder makes of it, without its calendar (the collection's, filled in by the
// listing).
struct FileReminders {
    std::vector<Reminder> reminders;
    // A floating time or a day was read as an instant in the process's time zone.
    bool readInLocalZone = false;
};

// The to-dos of a parsed object (null: none), read on the thread that owns libical's zones.
FileReminders remindersOfObject(icalcomponent* object);
// The same of a file's text.
FileReminders remindersOfFile(const std::string& text);

// The summary of what a file gave, in a compact binary form. `localZone` (localZoneKey() of
// the listing) is recorded when the reminders were read in it.
std::string reminderSummary(const FileReminders& found, std::string_view localZone);

// The reminders of a summary, without calendar; absent when the summary is damaged or was made
// in another local zone that its reminders depend on: then the file must be read. Pure, safe on
// any thread.
std::optional<std::vector<Reminder>> remindersOfSummary(std::string_view summary,
                                                        std::string_view localZone);

// Whether a summary is whole and holds in this local zone (else the file must be read). It
// reads every byte and allocates nothing, for the screening threads. Pure, safe on any thread.
bool summaryHolds(std::string_view summary, std::string_view localZone);

// A reminder of a summary as a listing first looks at it: its UID and whether it is completed,
// which choose it, and the rest, built into a Reminder only for those it keeps. It views the
// summary.
struct SummarizedReminder {
    std::string_view uid;
    bool completed = false;
    uint64_t flags = 0;
    std::string_view rest;
};

// The reminders of a summary that holds, appended to `out` in file order, unbuilt.
void summarizedReminders(std::string_view summary, std::vector<SummarizedReminder>& out);
// The whole reminder, without calendar, as remindersOfSummary gives it.
Reminder reminderOf(const SummarizedReminder& summarized);

// The process's time zone as local times are read in it: equal for two zones only when they
// read every wall time alike.
std::string localZoneKey();

}  // namespace olvex::platform::ical
