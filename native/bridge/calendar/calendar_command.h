#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The verbs of the calendar command.
Json calendarList(PlatformContext& context, const Arguments& args);
Json calendarEvents(PlatformContext& context, const Arguments& args);
Json calendarGet(PlatformContext& context, const Arguments& args);
Json calendarCreate(PlatformContext& context, const Arguments& args);
Json calendarUpdate(PlatformContext& context, const Arguments& args);
Json calendarDelete(PlatformContext& context, const Arguments& args);

// The verbs of the reminders command.
Json remindersLists(PlatformContext& context, const Arguments& args);
Json remindersList(PlatformContext& context, const Arguments& args);
Json remindersGet(PlatformContext& context, const Arguments& args);
Json remindersCreate(PlatformContext& context, const Arguments& args);
Json remindersUpdate(PlatformContext& context, const Arguments& args);
Json remindersComplete(PlatformContext& context, const Arguments& args);
Json remindersDelete(PlatformContext& context, const Arguments& args);

Json runCalendar(PlatformContext& context, const std::string& verb, const Arguments& args);
Json runReminders(PlatformContext& context, const std::string& verb, const Arguments& args);

}  // namespace olvex
