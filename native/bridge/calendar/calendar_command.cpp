#include "calendar/calendar_command.h"

#include "frame/failure.h"

namespace olvex {
namespace {

// The EventKit-backed calendar and reminders commands are not built yet; they say so honestly.
[[noreturn]] void calendarNotBuilt() {
    throw Failure{"failed", "The calendar command is not available in this build yet."};
}

[[noreturn]] void remindersNotBuilt() {
    throw Failure{"failed", "The reminders command is not available in this build yet."};
}

}  // namespace

Json calendarList(PlatformContext&, const Arguments&) {
    calendarNotBuilt();
}
Json calendarEvents(PlatformContext&, const Arguments&) {
    calendarNotBuilt();
}
Json calendarGet(PlatformContext&, const Arguments&) {
    calendarNotBuilt();
}
Json calendarCreate(PlatformContext&, const Arguments&) {
    calendarNotBuilt();
}
Json calendarUpdate(PlatformContext&, const Arguments&) {
    calendarNotBuilt();
}
Json calendarDelete(PlatformContext&, const Arguments&) {
    calendarNotBuilt();
}

Json remindersLists(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}
Json remindersList(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}
Json remindersGet(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}
Json remindersCreate(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}
Json remindersUpdate(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}
Json remindersComplete(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}
Json remindersDelete(PlatformContext&, const Arguments&) {
    remindersNotBuilt();
}

Json runCalendar(PlatformContext& context, const std::string& verb, const Arguments& args) {
    if (verb == "list") return calendarList(context, args);
    if (verb == "events") return calendarEvents(context, args);
    if (verb == "get") return calendarGet(context, args);
    if (verb == "create") return calendarCreate(context, args);
    if (verb == "update") return calendarUpdate(context, args);
    if (verb == "delete") return calendarDelete(context, args);
    throw usageFailure("Unknown calendar verb " + verb + ".");
}

Json runReminders(PlatformContext& context, const std::string& verb, const Arguments& args) {
    if (verb == "lists") return remindersLists(context, args);
    if (verb == "list") return remindersList(context, args);
    if (verb == "get") return remindersGet(context, args);
    if (verb == "create") return remindersCreate(context, args);
    if (verb == "update") return remindersUpdate(context, args);
    if (verb == "complete") return remindersComplete(context, args);
    if (verb == "delete") return remindersDelete(context, args);
    throw usageFailure("Unknown reminders verb " + verb + ".");
}

}  // namespace olvex
