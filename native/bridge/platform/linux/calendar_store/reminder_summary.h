#pragma once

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

// The process's time zone as local times are read in it: equal for two zones only when they
// read every wall time alike.
std::string localZoneKey();

}  // namespace olvex::platform::ical
