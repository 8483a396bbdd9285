#include "frame/dispatch.h"

#include "calendar/calendar_command.h"
#include "contacts/contacts_command.h"
#include "frame/failure.h"
#include "messages/messages_command.h"
#include "notes/notes_command.h"

namespace olvex {

Json dispatchCommand(PlatformContext& context, const std::string& app, const std::string& verb,
                     const Arguments& args, const std::optional<AppModes>& modes) {
    enforceMode(app, isReadOnlyCommand(app, verb), modes);
    if (app == "calendar") return runCalendar(context, verb, args);
    if (app == "reminders") return runReminders(context, verb, args);
    if (app == "contacts") return runContacts(context, verb, args);
    if (app == "notes") return runNotes(context, verb, args);
    if (app == "messages") return runMessages(context, verb, args, modes);
    throw usageFailure("Unknown app " + app + ".");
}

}  // namespace olvex
