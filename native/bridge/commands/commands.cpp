#include "commands/commands.h"

#include <algorithm>
#include <utility>

#include "calendar/calendar_command.h"
#include "contacts/contacts_command.h"
#include "messages/messages_command.h"
#include "notes/notes_command.h"

namespace olvex {

namespace {

// Made on first use, so that a caller's static initialisation finds the table whole.
std::vector<CommandSpec> programCommands() {
    return {
        {.app = "calendar",
         .verb = "list",
         .readOnly = true,
         .permission = AppleApp::calendar,
         .usage = "  olvex-apple calendar list\n",
         .handler = calendarList},
        {.app = "calendar",
         .verb = "events",
         .options = {"from", "to", "calendar", "query", "limit"},
         .readOnly = true,
         .permission = AppleApp::calendar,
         .usage =
             "  olvex-apple calendar events [--from WHEN] [--to WHEN] [--calendar ID]... [--query "
             "TEXT] [--limit N]\n",
         .handler = calendarEvents},
        {.app = "calendar",
         .verb = "get",
         .subject = "id",
         .readOnly = true,
         .permission = AppleApp::calendar,
         .usage = "  olvex-apple calendar get ID\n",
         .handler = calendarGet},
        {.app = "calendar",
         .verb = "create",
         .options = {"title", "start", "end", "all-day", "calendar", "location", "notes", "url",
                     "repeat", "alert"},
         .permission = AppleApp::calendar,
         .required = {"title", "start"},
         .usage =
             "  olvex-apple calendar create --title TEXT --start WHEN [--end WHEN] [--all-day] "
             "[--calendar ID]\n"
             "                              [--location TEXT] [--notes TEXT] [--url URL] "
             "[--repeat RULE] [--alert MINUTES]\n",
         .handler = calendarCreate},
        {.app = "calendar",
         .verb = "update",
         .options = {"title", "start", "end", "calendar", "location", "notes", "url", "span"},
         .subject = "id",
         .permission = AppleApp::calendar,
         .usage =
             "  olvex-apple calendar update ID [--title --start --end --location --notes --url "
             "--calendar] [--span this|future]\n",
         .handler = calendarUpdate},
        {.app = "calendar",
         .verb = "delete",
         .options = {"span"},
         .subject = "id",
         .permission = AppleApp::calendar,
         .usage = "  olvex-apple calendar delete ID [--span this|future]\n",
         .handler = calendarDelete},

        {.app = "reminders",
         .verb = "lists",
         .readOnly = true,
         .permission = AppleApp::reminders,
         .usage = "  olvex-apple reminders lists\n",
         .handler = remindersLists},
        {.app = "reminders",
         .verb = "list",
         .options = {"list", "completed", "due-before", "query", "limit"},
         .readOnly = true,
         .permission = AppleApp::reminders,
         .usage =
             "  olvex-apple reminders list [--list ID] [--completed] [--due-before WHEN] [--query "
             "TEXT] [--limit N]\n",
         .handler = remindersList},
        {.app = "reminders",
         .verb = "get",
         .subject = "id",
         .readOnly = true,
         .permission = AppleApp::reminders,
         .usage = "  olvex-apple reminders get ID\n",
         .handler = remindersGet},
        {.app = "reminders",
         .verb = "create",
         .options = {"title", "due", "list", "notes", "priority", "url", "repeat"},
         .permission = AppleApp::reminders,
         .required = {"title"},
         .usage =
             "  olvex-apple reminders create --title TEXT [--due WHEN] [--list ID] [--notes TEXT] "
             "[--priority LEVEL]\n"
             "                               [--url URL] [--repeat RULE]\n",
         .handler = remindersCreate},
        {.app = "reminders",
         .verb = "update",
         .options = {"title", "due", "list", "notes", "priority", "url"},
         .subject = "id",
         .permission = AppleApp::reminders,
         .usage =
             "  olvex-apple reminders update ID [--title --due --list --notes --priority --url]\n",
         .handler = remindersUpdate},
        {.app = "reminders",
         .verb = "complete",
         .options = {"undo"},
         .subject = "id",
         .permission = AppleApp::reminders,
         .usage = "  olvex-apple reminders complete ID [--undo]\n",
         .handler = remindersComplete},
        {.app = "reminders",
         .verb = "delete",
         .subject = "id",
         .permission = AppleApp::reminders,
         .usage = "  olvex-apple reminders delete ID\n",
         .handler = remindersDelete},

        {.app = "contacts",
         .verb = "search",
         .options = {"limit"},
         .subject = "name, email or phone number",
         .readOnly = true,
         .mostLimit = 100,
         .permission = AppleApp::contacts,
         .usage = "  olvex-apple contacts search QUERY [--limit N]\n",
         .handler = {contactsSearch, LocalTime::unused}},
        {.app = "contacts",
         .verb = "get",
         .subject = "id",
         .readOnly = true,
         .permission = AppleApp::contacts,
         .usage = "  olvex-apple contacts get ID\n",
         .handler = {contactsGet, LocalTime::unused}},

        {.app = "notes",
         .verb = "folders",
         .readOnly = true,
         .usage = "  olvex-apple notes folders\n",
         .handler = notesFolders},
        {.app = "notes",
         .verb = "list",
         .options = {"folder", "query", "limit"},
         .readOnly = true,
         .mostLimit = 200,
         .usage = "  olvex-apple notes list [--folder ID] [--query TEXT] [--limit N]\n",
         .handler = notesList},
        {.app = "notes",
         .verb = "get",
         .subject = "note id",
         .readOnly = true,
         .usage = "  olvex-apple notes get ID\n",
         .handler = notesGet},
        {.app = "notes",
         .verb = "create",
         .options = {"title", "body", "folder", "format"},
         .required = {"title", "body"},
         .usage = "  olvex-apple notes create --title TEXT --body TEXT [--folder ID] [--format "
                  "plain|html]\n",
         .handler = notesCreate},
        {.app = "notes",
         .verb = "append",
         .options = {"body", "format"},
         .subject = "note id",
         .required = {"body"},
         .usage = "  olvex-apple notes append ID --body TEXT [--format plain|html]\n",
         .handler = notesAppend},
        {.app = "notes",
         .verb = "update",
         .options = {"title", "body", "format"},
         .subject = "note id",
         .required = {"body"},
         .usage =
             "  olvex-apple notes update ID [--title TEXT] --body TEXT [--format plain|html]\n",
         .handler = notesUpdate},

        {.app = "messages",
         .verb = "chats",
         .options = {"query", "limit"},
         .readOnly = true,
         .mostLimit = 100,
         .usage = "  olvex-apple messages chats [--query TEXT] [--limit N]\n",
         .handler = messagesChats},
        {.app = "messages",
         .verb = "read",
         .options = {"before", "before-rowid", "limit"},
         .subject = "chat id",
         .readOnly = true,
         .mostLimit = 200,
         .checks = messagesReadChecks,
         .usage =
             "  olvex-apple messages read CHAT_ID [--before WHEN] [--before-rowid N] [--limit N]\n",
         .handler = messagesRead},
        {.app = "messages",
         .verb = "search",
         .options = {"chat", "from", "to", "limit"},
         .subject = "search query",
         .readOnly = true,
         .mostLimit = 100,
         .usage = "  olvex-apple messages search QUERY [--chat CHAT_ID] [--from WHEN] [--to WHEN] "
                  "[--limit N]\n",
         .handler = messagesSearch},
        {.app = "messages",
         .verb = "since",
         .options = {"head", "rowid", "limit", "include-self"},
         .readOnly = true,
         .mostLimit = 200,
         .checks = messagesSinceChecks,
         .usage = "  olvex-apple messages since --rowid N [--limit N] [--include-self]\n"
                  "  olvex-apple messages since --head\n",
         .handler = messagesSince},
        {.app = "messages",
         .verb = "send",
         .options = {"to", "chat", "body", "service"},
         .required = {"body"},
         .checks = messagesSendChecks,
         .plainText = {"to"},
         .usage =
             "  olvex-apple messages send --to RECIPIENT --body TEXT [--service imessage|sms]\n"
             "  olvex-apple messages send --chat CHAT_ID --body TEXT\n",
         .handler = messagesSend},
    };
}

}  // namespace

CommandTable::CommandTable(std::vector<CommandSpec> entries) : entries_(std::move(entries)) {
    usage_ = std::string("olvex-apple ") + VERSION +
             ": Calendar, Reminders, Contacts, Notes and Messages on this Mac, as JSON.\n"
             "\n"
             "  olvex-apple status\n"
             "  olvex-apple mcp [--modes SPEC]\n"
             "  olvex-apple doctor\n";
    for (const CommandSpec& spec : entries_) {
        usage_ += spec.usage;
        verbs_[spec.app][spec.verb] = spec.options;
    }
    usage_ +=
        "\n"
        "WHEN is 2026-11-18 (a day), 2026-11-18T09:30 (this Mac's time zone) or "
        "2026-11-18T09:30:00+01:00.\n"
        "RULE is daily, weekly, monthly or yearly. LEVEL is none, low, medium or high.\n"
        "SPEC is a JSON object or comma-separated pairs "
        "(calendar=act,reminders=act,contacts=read,notes=off,messages=off).\n"
        "Any command also accepts --modes SPEC. An empty value clears a field on update: "
        "--location \"\" or --due \"\".";
}

const CommandSpec* CommandTable::find(const std::string& app, const std::string& verb) const {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const CommandSpec& spec) {
        return spec.app == app && spec.verb == verb;
    });
    return found == entries_.end() ? nullptr : &*found;
}

const CommandTable& commandTable() {
    static const CommandTable table(programCommands());
    return table;
}

const std::vector<CommandSpec>& COMMAND_TABLE = commandTable().entries();

const CommandSpec* findCommand(const std::string& app, const std::string& verb) {
    return commandTable().find(app, verb);
}

// The views the rest of the program reads.
const std::string USAGE = commandTable().usage();
const VerbMap COMMANDS = commandTable().verbs();

bool verbTakesSubject(const std::string& verb) {
    return std::any_of(COMMAND_TABLE.begin(), COMMAND_TABLE.end(), [&](const CommandSpec& spec) {
        return spec.verb == verb && spec.subject != nullptr;
    });
}

bool isReadOnlyCommand(const std::string& app, const std::string& verb) {
    const CommandSpec* spec = findCommand(app, verb);
    return spec && spec->readOnly;
}

}  // namespace olvex
