#pragma once

#include <optional>
#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/event_store.h"
#include "time/moment.h"

namespace olvex {

// {"id", "title", "list", "completed", "due", "completed_at", "priority", "notes", "url",
// "repeats"}, the same for listings and single reminders.
Json reminderRecord(const platform::Reminder& reminder);

// 0 "none", 1 to 4 "high", 5 "medium", above 5 "low".
std::string priorityWord(int priority);

// The instant that due-date components name, resolved through the calendar (in their zone when
// they carry one); absent without components or without a year, month and day.
std::optional<Instant> dueInstant(const std::optional<platform::DateComponents>& components);

// The due date as printed: the day form without an hour, the stamp form with one.
std::optional<std::string> dueText(const std::optional<platform::DateComponents>& components);

// The components a --due moment is stored as: year, month and day of a bare day; with a time
// also hour and minute (no seconds) and the process's time zone.
platform::DateComponents dueComponents(const Moment& due);

// The reminder with this id; anything else (an event, nothing) throws "not_found".
platform::Reminder findReminder(platform::EventStore& store, const std::string& id);

// Copies --title, --notes, --url, --list, --priority and --due onto the reminder, in that order,
// where given; a due time brings an alarm at that time, and the alarm of the due time it
// replaces goes. Throws "usage", "not_found" or "read_only".
void applyReminderFields(platform::EventStore& store, platform::Reminder& reminder,
                         const Arguments& args);

}  // namespace olvex
