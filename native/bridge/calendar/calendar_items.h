#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/json.h"
#include "platform/event_store.h"

namespace olvex {

// The words for an item's repeat rules (only the first rule is described), such as
// "every 2, weekly" or "daily, 10 times"; absent when there are none.
std::optional<std::string> repeatWord(const std::vector<platform::RecurrenceRule>& rules);

// The rule a --repeat word stands for: its frequency, every occurrence, no end.
platform::RecurrenceRule recurrenceRule(const std::string& repeatWord);

// An option value that clears its field when empty: absent for the empty text.
std::optional<std::string> presentUnlessEmpty(const std::string& text);

// The link of a --url value: absent for the empty text, else checked to be a full link.
std::optional<std::string> linkUnlessEmpty(const std::string& text);

// The calendar a new or moved event (or reminder, for the reminder type) goes into: the one
// with this id, or the default; throws "not_found" or "read_only".
platform::CalendarInfo targetCalendar(platform::EventStore& store,
                                      const std::optional<std::string>& id,
                                      platform::EntityType type);

// The calendars named by repeated --calendar or --list options, in the given order; absent for
// no ids (meaning every calendar of the type). Throws "not_found" at the first unknown id.
std::optional<std::vector<platform::CalendarInfo>> calendars(platform::EventStore& store,
                                                             const std::vector<std::string>& ids,
                                                             platform::EntityType type);

// {"id", "title", "writable", "default", "account"}.
Json calendarRecord(const platform::CalendarInfo& calendar, bool isDefault);

// Every calendar of the type as records, sorted by title (stable), the default marked:
// what `calendar list` and `reminders lists` print.
Json calendarList(platform::EventStore& store, platform::EntityType type);

}  // namespace olvex
