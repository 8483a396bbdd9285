#pragma once

#include <libical/ical.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/event_store.h"
#include "platform/linux/calendar_store/ical_reading.h"

// Writing iCalendar objects: EventKit's plain values written back into components, changing
// only what differs.
namespace olvex::platform::ical {

std::string serialize(icalcomponent* calendar);
// An empty VCALENDAR with VERSION and PRODID.
Component newObject();
// Whether saving `after` over `before` changes anything the store keeps.
bool sameEvent(const Event& before, const Event& after);
bool sameReminder(const Reminder& before, const Reminder& after);

// Writes what differs between `before` (null for a new item) and `after` into a component of
// `calendar`, adding the VTIMEZONE of every TZID written, raising SEQUENCE and DTSTAMP.
// Recurrence rules are written only into a master (writeRules).
void writeEvent(icalcomponent* calendar, icalcomponent* event, const Event* before,
                const Event& after, bool writeRules);
void writeReminder(icalcomponent* calendar, icalcomponent* todo, const Reminder* before,
                   const Reminder& after);

// Completing a repeating reminder: moves `after` (completed, as the user saved it) on to the
// next due date, open again, with its due-time alarms; false when the series has ended.
bool advanceRepeating(icalcomponent* calendar, icalcomponent* todo, const Reminder& before,
                      Reminder& after);
// DTSTAMP and LAST-MODIFIED now, SEQUENCE raised (0 for a new item).
void markChanged(icalcomponent* component, bool isNew = false);
// A new VEVENT or VTODO with this UID, DTSTAMP and CREATED.
icalcomponent* newItemComponent(icalcomponent_kind kind, const std::string& uid);
void setUid(icalcomponent* component, const std::string& uid);
// A fresh identifier: a random UUID in upper case.
std::string newIdentifier();
// The identifier of the series that a "this and later" save splits off the series `uid` at
// `occurrenceDate`: a name-based UUID (version 5, SHA-1) in upper case, the same for every
// writer and every retry of that split, so that the continuation is found from the old id.
std::string continuationIdentifier(const std::string& uid, StoreInstant occurrenceDate);
// The name-based UUID (version 5) of `name` in `space` (16 bytes), in upper case.
std::string nameBasedIdentifier(const std::array<uint8_t, 16>& space, std::string_view name);

}  // namespace olvex::platform::ical
