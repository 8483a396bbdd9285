#include "frame/commands.h"

#include <algorithm>

namespace olvex {

const std::string USAGE = std::string("olvex-apple ") + VERSION +
        ": Calendar, Reminders, Contacts, Notes and Messages on this Mac, as JSON.\n"
        "\n"
        "  olvex-apple status\n"
        "  olvex-apple mcp [--modes SPEC]\n"
        "  olvex-apple calendar list\n"
        "  olvex-apple calendar events [--from WHEN] [--to WHEN] [--calendar ID]... [--query TEXT] [--limit N]\n"
        "  olvex-apple calendar get ID\n"
        "  olvex-apple calendar create --title TEXT --start WHEN [--end WHEN] [--all-day] [--calendar ID]\n"
        "                              [--location TEXT] [--notes TEXT] [--url URL] [--repeat RULE] [--alert MINUTES]\n"
        "  olvex-apple calendar update ID [--title --start --end --location --notes --url --calendar] [--span this|future]\n"
        "  olvex-apple calendar delete ID [--span this|future]\n"
        "  olvex-apple reminders lists\n"
        "  olvex-apple reminders list [--list ID] [--completed] [--due-before WHEN] [--query TEXT] [--limit N]\n"
        "  olvex-apple reminders get ID\n"
        "  olvex-apple reminders create --title TEXT [--due WHEN] [--list ID] [--notes TEXT] [--priority LEVEL]\n"
        "                               [--url URL] [--repeat RULE]\n"
        "  olvex-apple reminders update ID [--title --due --list --notes --priority --url]\n"
        "  olvex-apple reminders complete ID [--undo]\n"
        "  olvex-apple reminders delete ID\n"
        "  olvex-apple contacts search QUERY [--limit N]\n"
        "  olvex-apple contacts get ID\n"
        "  olvex-apple notes folders\n"
        "  olvex-apple notes list [--folder ID] [--query TEXT] [--limit N]\n"
        "  olvex-apple notes get ID\n"
        "  olvex-apple notes create --title TEXT --body TEXT [--folder ID] [--format plain|html]\n"
        "  olvex-apple notes append ID --body TEXT [--format plain|html]\n"
        "  olvex-apple notes update ID [--title TEXT] --body TEXT [--format plain|html]\n"
        "  olvex-apple messages chats [--query TEXT] [--limit N]\n"
        "  olvex-apple messages read CHAT_ID [--before WHEN] [--before-rowid N] [--limit N]\n"
        "  olvex-apple messages search QUERY [--chat CHAT_ID] [--from WHEN] [--to WHEN] [--limit N]\n"
        "  olvex-apple messages since --rowid N [--limit N] [--include-self]\n"
        "  olvex-apple messages since --head\n"
        "  olvex-apple messages send --to RECIPIENT --body TEXT [--service imessage|sms]\n"
        "  olvex-apple messages send --chat CHAT_ID --body TEXT\n"
        "\n"
        "WHEN is 2026-11-18 (a day), 2026-11-18T09:30 (this Mac's time zone) or 2026-11-18T09:30:00+01:00.\n"
        "RULE is daily, weekly, monthly or yearly. LEVEL is none, low, medium or high.\n"
        "SPEC is a JSON object or comma-separated pairs (calendar=act,reminders=act,contacts=read,notes=off,messages=off).\n"
        "Any command also accepts --modes SPEC. An empty value clears a field on update: --location \"\" or --due \"\".";

const std::map<std::string, std::map<std::string, OptionList>> COMMANDS = {
        {"calendar",
         {{"list", {}},
          {"events", {"from", "to", "calendar", "query", "limit"}},
          {"get", {}},
          {"create", {"title", "start", "end", "all-day", "calendar", "location", "notes", "url",
                      "repeat", "alert"}},
          {"update", {"title", "start", "end", "calendar", "location", "notes", "url", "span"}},
          {"delete", {"span"}}}},
        {"reminders",
         {{"lists", {}},
          {"list", {"list", "completed", "due-before", "query", "limit"}},
          {"get", {}},
          {"create", {"title", "due", "list", "notes", "priority", "url", "repeat"}},
          {"update", {"title", "due", "list", "notes", "priority", "url"}},
          {"complete", {"undo"}},
          {"delete", {}}}},
        {"contacts", {{"search", {"limit"}}, {"get", {}}}},
        {"notes",
         {{"folders", {}},
          {"list", {"folder", "query", "limit"}},
          {"get", {}},
          {"create", {"title", "body", "folder", "format"}},
          {"append", {"body", "format"}},
          {"update", {"title", "body", "format"}}}},
        {"messages",
         {{"chats", {"query", "limit"}},
          {"read", {"before", "before-rowid", "limit"}},
          {"search", {"chat", "from", "to", "limit"}},
          {"since", {"head", "rowid", "limit", "include-self"}},
          {"send", {"to", "chat", "body", "service"}}}},
};

const std::map<std::string, std::string> APP_DISPLAY_NAME = {
    {"calendar", "Calendar"}, {"reminders", "Reminders"}, {"contacts", "Contacts"},
    {"notes", "Notes"},       {"messages", "Messages"}};

bool verbTakesSubject(const std::string& verb) {
    static const char* const verbs[] = {"get",    "update", "delete", "complete",
                                        "search", "append", "read"};
    return std::any_of(std::begin(verbs), std::end(verbs),
                       [&](const char* v) { return verb == v; });
}

}  // namespace olvex
