#include "calendar/calendar_command.h"

#include "frame/failure.h"

namespace olvex {

// The EventKit-backed calendar and reminders commands are not built yet; they say so honestly.
Json runCalendar(PlatformContext&, const std::string&, const Arguments&) {
    throw Failure{"failed", "The calendar command is not available in this build yet."};
}

Json runReminders(PlatformContext&, const std::string&, const Arguments&) {
    throw Failure{"failed", "The reminders command is not available in this build yet."};
}

}  // namespace olvex
