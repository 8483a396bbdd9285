#pragma once

#include <string>

#include "frame/arguments.h"
#include "frame/json.h"
#include "platform/context.h"

namespace olvex {

// The calendar and reminders commands, one function per verb. Each checks the app's privacy
// permission first, then reads the options its verb accepts.
Json calendarList(PlatformContext& context, const Arguments& args);
Json calendarEvents(PlatformContext& context, const Arguments& args);
Json calendarGet(PlatformContext& context, const Arguments& args);
Json calendarCreate(PlatformContext& context, const Arguments& args);
Json calendarUpdate(PlatformContext& context, const Arguments& args);
Json calendarDelete(PlatformContext& context, const Arguments& args);

Json remindersLists(PlatformContext& context, const Arguments& args);
Json remindersList(PlatformContext& context, const Arguments& args);
Json remindersGet(PlatformContext& context, const Arguments& args);
Json remindersCreate(PlatformContext& context, const Arguments& args);
Json remindersUpdate(PlatformContext& context, const Arguments& args);
Json remindersComplete(PlatformContext& context, const Arguments& args);
Json remindersDelete(PlatformContext& context, const Arguments& args);

// The permission check, then the verb; an unknown verb fails with "usage".
Json runCalendar(PlatformContext& context, const std::string& verb, const Arguments& args);
Json runReminders(PlatformContext& context, const std::string& verb, const Arguments& args);

}  // namespace olvex
