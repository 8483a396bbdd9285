#include "calendar/calendar_command.h"

#include <map>

#include "access/privacy_access.h"
#include "calendar/verbs.h"
#include "frame/failure.h"

namespace olvex {
namespace {

using Verb = Json (*)(PlatformContext&, const Arguments&);

// The permission comes before anything else, reading and writing alike.
template <AppleApp app, Verb verb>
Json guarded(PlatformContext& context, const Arguments& args) {
    ensureAccess(context, app);
    return verb(context, args);
}

const std::map<std::string, Verb>& calendarVerbTable() {
    static const std::map<std::string, Verb> table = {
        {"list", calendarVerbs::list},     {"events", calendarVerbs::events},
        {"get", calendarVerbs::get},       {"create", calendarVerbs::create},
        {"update", calendarVerbs::update}, {"delete", calendarVerbs::remove}};
    return table;
}

const std::map<std::string, Verb>& reminderVerbTable() {
    static const std::map<std::string, Verb> table = {
        {"lists", reminderVerbs::lists},   {"list", reminderVerbs::list},
        {"get", reminderVerbs::get},       {"create", reminderVerbs::create},
        {"update", reminderVerbs::update}, {"complete", reminderVerbs::complete},
        {"delete", reminderVerbs::remove}};
    return table;
}

Json runVerb(PlatformContext& context, AppleApp app, const std::map<std::string, Verb>& table,
             const std::string& noun, const std::string& verb, const Arguments& args) {
    ensureAccess(context, app);
    auto it = table.find(verb);
    if (it == table.end()) throw usageFailure("Unknown " + noun + " verb " + verb + ".");
    return it->second(context, args);
}

}  // namespace

Json calendarList(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::calendar, calendarVerbs::list>(c, a);
}
Json calendarEvents(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::calendar, calendarVerbs::events>(c, a);
}
Json calendarGet(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::calendar, calendarVerbs::get>(c, a);
}
Json calendarCreate(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::calendar, calendarVerbs::create>(c, a);
}
Json calendarUpdate(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::calendar, calendarVerbs::update>(c, a);
}
Json calendarDelete(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::calendar, calendarVerbs::remove>(c, a);
}

Json remindersLists(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::lists>(c, a);
}
Json remindersList(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::list>(c, a);
}
Json remindersGet(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::get>(c, a);
}
Json remindersCreate(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::create>(c, a);
}
Json remindersUpdate(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::update>(c, a);
}
Json remindersComplete(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::complete>(c, a);
}
Json remindersDelete(PlatformContext& c, const Arguments& a) {
    return guarded<AppleApp::reminders, reminderVerbs::remove>(c, a);
}

Json runCalendar(PlatformContext& context, const std::string& verb, const Arguments& args) {
    return runVerb(context, AppleApp::calendar, calendarVerbTable(), "calendar", verb, args);
}

Json runReminders(PlatformContext& context, const std::string& verb, const Arguments& args) {
    return runVerb(context, AppleApp::reminders, reminderVerbTable(), "reminders", verb, args);
}

}  // namespace olvex
