#include "toolserver/tool_catalogue.h"

#include "commands/commands.h"

namespace olvex {
namespace {

std::string when(const std::string& before, const std::string& after) {
    return before + MCP_WHEN + after;
}

Json choiceSchema(std::vector<std::string> choices, const std::string& description) {
    return Json{{"type", "string"}, {"enum", std::move(choices)}, {"description", description}};
}

Json scopeSchema() {
    return choiceSchema({"this", "future"},
                        "For a repeating event: \"this\" (default) changes only this occurrence; "
                        "\"future\" changes it and every later one.");
}

Json prioritySchema() {
    return choiceSchema({"none", "low", "medium", "high"}, "Priority: none, low, medium or high.");
}

Json formatSchema() {
    return choiceSchema({"plain", "html"}, "Body format: \"plain\" (default) or \"html\".");
}

Json serviceSchema() {
    return choiceSchema({"imessage", "sms"},
                        "Service when sending with to: \"imessage\" (default) or \"sms\".");
}

const char* const kLinkExample = "A full link, such as https://example.com/agenda.";

std::vector<McpToolEntry> calendarTools() {
    return {
        mcpToolEntry({
            .name = "mac_calendar_list_calendars",
            .app = "calendar",
            .verb = "list",
            .title = "List Mac Calendars",
            .description = "List the calendars in this Mac's Calendar app across every macOS "
                           "account (iCloud, Exchange, Google and others).",
        }),
        mcpToolEntry({
            .name = "mac_calendar_search",
            .app = "calendar",
            .verb = "events",
            .title = "Search Mac Calendar",
            .description = "Search or list events in this Mac's Calendar app, soonest first. "
                           "Covers the next 7 days unless from and to say otherwise.",
            .properties =
                {
                    {"query", mcpTextSchema("Text to find in an event's title, place or notes.")},
                    {"from", mcpTextSchema(when("Start of the window (", "). Defaults to now."))},
                    {"to", mcpTextSchema(
                               when("End of the window (", "). Defaults to 7 days after from."))},
                    {"calendar_ids", mcpTextListSchema(
                                         "Only these calendars: ids from mac_calendar_list_calendars.")},
                    {"limit", mcpIntegerSchema(1, 500, "Most results to return (1-500). Defaults to 50.")},
                },
        }),
        mcpToolEntry({
            .name = "mac_calendar_read_event",
            .app = "calendar",
            .verb = "get",
            .title = "Read Mac Calendar Event",
            .description = "Open one event in this Mac's Calendar app by its event_ref: time, "
                           "calendar, place, notes, link, alerts, organizer and guests.",
            .properties = {{"event_ref", mcpTextSchema("The event_ref from mac_calendar_search.")}},
            .required = {"event_ref"},
        }),
        mcpToolEntry({
            .name = "mac_calendar_create_event",
            .app = "calendar",
            .verb = "create",
            .title = "Create Mac Calendar Event",
            .description = "Create an event in this Mac's Calendar app, in the default calendar "
                           "unless calendar_id names another.",
            .properties =
                {
                    {"title", mcpTextSchema("The event's title.")},
                    {"start", mcpTextSchema(when("When the event starts (", ")."))},
                    {"end", mcpTextSchema(when("When the event ends (", ")."))},
                    {"all_day", mcpSwitchSchema("true for an all-day event.")},
                    {"calendar_id",
                     mcpTextSchema("Target calendar id from mac_calendar_list_calendars.")},
                    {"location", mcpTextSchema("Where the event is.")},
                    {"notes", mcpTextSchema("Notes for the event.")},
                    {"url", mcpTextSchema(kLinkExample)},
                    {"repeat", mcpRepeatSchema("event")},
                    {"alert_minutes",
                     mcpIntegerSchema(0, 40320, "Alert minutes before start (0-40320).")},
                },
            .required = {"title", "start"},
            .idempotent = false,
        }),
        mcpToolEntry({
            .name = "mac_calendar_edit_event",
            .app = "calendar",
            .verb = "update",
            .title = "Edit Mac Calendar Event",
            .description = "Change an event in this Mac's Calendar app. Omitted fields stay as "
                           "they are; empty location, notes or url clears them.",
            .properties =
                {
                    {"event_ref", mcpTextSchema("The event_ref from mac_calendar_search.")},
                    {"title", mcpTextSchema("The event's title.")},
                    {"start", mcpTextSchema(when("New start (", ")."))},
                    {"end", mcpTextSchema(when("New end (", ")."))},
                    {"calendar_id", mcpTextSchema("Move the event to this calendar id.")},
                    {"location", mcpTextSchema("New place. Empty removes it.")},
                    {"notes", mcpTextSchema("New notes. Empty removes them.")},
                    {"url", mcpTextSchema("New link. Empty removes it.")},
                    {"scope", scopeSchema()},
                },
            .required = {"event_ref"},
        }),
        mcpToolEntry({
            .name = "mac_calendar_delete_event",
            .app = "calendar",
            .verb = "delete",
            .title = "Delete Mac Calendar Event",
            .description = "Delete an event from this Mac's Calendar app. Cannot be undone.",
            .properties =
                {
                    {"event_ref", mcpTextSchema("The event_ref from mac_calendar_search.")},
                    {"scope", scopeSchema()},
                },
            .required = {"event_ref"},
            .destructive = true,
        }),
    };
}

std::vector<McpToolEntry> reminderTools() {
    Json reminderRef = mcpTextSchema("The reminder_ref from mac_reminders_search.");
    return {
        mcpToolEntry({
            .name = "mac_reminders_list_lists",
            .app = "reminders",
            .verb = "lists",
            .title = "List Reminders Lists",
            .description = "List the lists in this Mac's Reminders app: id, title, account, "
                           "writable status, and default.",
        }),
        mcpToolEntry({
            .name = "mac_reminders_search",
            .app = "reminders",
            .verb = "list",
            .title = "Search Reminders",
            .description = "Search or list reminders in this Mac's Reminders app: open ones "
                           "soonest due first, or finished ones with completed=true.",
            .properties =
                {
                    {"query", mcpTextSchema("Text to find in a reminder's title or notes.")},
                    {"list_ids",
                     mcpTextListSchema("Only these lists: ids from mac_reminders_list_lists.")},
                    {"completed",
                     mcpSwitchSchema("true lists finished reminders instead of open ones.")},
                    {"due_before", mcpTextSchema(when("Only reminders due before this (", ")."))},
                    {"limit", mcpIntegerSchema(1, 500, "Most results to return (1-500). Defaults to 50.")},
                },
        }),
        mcpToolEntry({
            .name = "mac_reminders_create",
            .app = "reminders",
            .verb = "create",
            .title = "Add Reminder",
            .description = "Add a reminder to this Mac's Reminders app, in the default list "
                           "unless list_id names another.",
            .properties =
                {
                    {"title", mcpTextSchema("The reminder's title.")},
                    {"due", mcpTextSchema(when("When it is due (", ")."))},
                    {"list_id", mcpTextSchema("Target list id from mac_reminders_list_lists.")},
                    {"notes", mcpTextSchema("Notes for the reminder.")},
                    {"priority", prioritySchema()},
                    {"url", mcpTextSchema(kLinkExample)},
                    {"repeat", mcpRepeatSchema("reminder (needs due)")},
                },
            .required = {"title"},
            .idempotent = false,
        }),
        mcpToolEntry({
            .name = "mac_reminders_edit",
            .app = "reminders",
            .verb = "update",
            .title = "Edit Reminder",
            .description = "Change a reminder in this Mac's Reminders app. Omitted fields stay "
                           "as they are; empty due, notes or url clears them.",
            .properties =
                {
                    {"reminder_ref", reminderRef},
                    {"title", mcpTextSchema("The reminder's title.")},
                    {"due", mcpTextSchema(when("New due date or time (", "). Empty removes it."))},
                    {"list_id", mcpTextSchema("Move the reminder to this list id.")},
                    {"notes", mcpTextSchema("New notes. Empty removes them.")},
                    {"priority", prioritySchema()},
                    {"url", mcpTextSchema("New link. Empty removes it.")},
                },
            .required = {"reminder_ref"},
        }),
        mcpToolEntry({
            .name = "mac_reminders_complete",
            .app = "reminders",
            .verb = "complete",
            .title = "Complete Reminder",
            .description = "Mark a reminder done in this Mac's Reminders app, or with "
                           "reopen=true mark it not done again.",
            .properties =
                {
                    {"reminder_ref", reminderRef},
                    {"reopen", mcpSwitchSchema("true marks a finished reminder as not done again.")},
                },
            .required = {"reminder_ref"},
            .idempotent = false,
        }),
        mcpToolEntry({
            .name = "mac_reminders_delete",
            .app = "reminders",
            .verb = "delete",
            .title = "Delete Reminder",
            .description = "Delete a reminder from this Mac's Reminders app. Cannot be undone.",
            .properties = {{"reminder_ref", reminderRef}},
            .required = {"reminder_ref"},
            .destructive = true,
        }),
    };
}

std::vector<McpToolEntry> contactTools() {
    return {
        mcpToolEntry({
            .name = "mac_contacts_search",
            .app = "contacts",
            .verb = "search",
            .title = "Search Contacts",
            .description = "Look up people in this Mac's Contacts app by name, email address or "
                           "phone number. Read-only.",
            .properties =
                {
                    {"query", mcpTextSchema("A name, email address or phone number.")},
                    {"limit", mcpIntegerSchema(1, 100, "Most results to return (1-100). Defaults to 20.")},
                },
            .required = {"query"},
        }),
        mcpToolEntry({
            .name = "mac_contacts_read",
            .app = "contacts",
            .verb = "get",
            .title = "Read Contact",
            .description = "Open one contact in this Mac's Contacts app by its contact_ref.",
            .properties = {{"contact_ref", mcpTextSchema("The contact_ref from mac_contacts_search.")}},
            .required = {"contact_ref"},
        }),
    };
}

std::vector<McpToolEntry> noteTools() {
    Json noteRef = mcpTextSchema("The note_ref from mac_notes_search.");
    return {
        mcpToolEntry({
            .name = "mac_notes_list_folders",
            .app = "notes",
            .verb = "folders",
            .title = "List Mac Notes Folders",
            .description = "List folders in this Mac's Apple Notes app across accounts "
                           "(excluding Recently Deleted).",
        }),
        mcpToolEntry({
            .name = "mac_notes_search",
            .app = "notes",
            .verb = "list",
            .title = "Search Mac Notes",
            .description = "Search or list notes in this Mac's Apple Notes app, newest modified "
                           "first. Locked notes omit body and snippet.",
            .properties =
                {
                    {"query", mcpTextSchema("Text to find in a note's title, snippet or body.")},
                    {"folder_id",
                     mcpTextSchema("Only notes in this folder id from mac_notes_list_folders.")},
                    {"limit", mcpIntegerSchema(1, 200, "Most results to return (1-200). Defaults to 30.")},
                },
        }),
        mcpToolEntry({
            .name = "mac_notes_read",
            .app = "notes",
            .verb = "get",
            .title = "Read Mac Note",
            .description = "Read the full plain-text body and metadata of one note in Apple "
                           "Notes by its note_ref.",
            .properties = {{"note_ref", noteRef}},
            .required = {"note_ref"},
        }),
        mcpToolEntry({
            .name = "mac_notes_create",
            .app = "notes",
            .verb = "create",
            .title = "Create Mac Note",
            .description = "Create a new note in this Mac's Apple Notes app, in the default "
                           "folder unless folder_id names another.",
            .properties =
                {
                    {"title", mcpTextSchema("The note's title.")},
                    {"body", mcpTextSchema("The note's body text or HTML.")},
                    {"folder_id", mcpTextSchema("Target folder id from mac_notes_list_folders.")},
                    {"format", formatSchema()},
                },
            .required = {"title", "body"},
            .idempotent = false,
        }),
        mcpToolEntry({
            .name = "mac_notes_append",
            .app = "notes",
            .verb = "append",
            .title = "Append to Mac Note",
            .description = "Append content to the end of an existing unlocked note in Apple Notes.",
            .properties =
                {
                    {"note_ref", noteRef},
                    {"body", mcpTextSchema("Content to append to the note.")},
                    {"format", formatSchema()},
                },
            .required = {"note_ref", "body"},
            .idempotent = false,
        }),
        mcpToolEntry({
            .name = "mac_notes_edit",
            .app = "notes",
            .verb = "update",
            .title = "Edit Mac Note",
            .description = "Replace the body (and optionally title) of an existing unlocked note "
                           "in Apple Notes.",
            .properties =
                {
                    {"note_ref", noteRef},
                    {"title", mcpTextSchema("Optional new title for the note.")},
                    {"body", mcpTextSchema("Replacement body text or HTML.")},
                    {"format", formatSchema()},
                },
            .required = {"note_ref", "body"},
        }),
    };
}

std::vector<McpToolEntry> messageTools() {
    return {
        mcpToolEntry({
            .name = "mac_messages_list_chats",
            .app = "messages",
            .verb = "chats",
            .title = "List Mac Message Chats",
            .description = "List recent 1:1 and group conversations in this Mac's Messages app.",
            .properties =
                {
                    {"query", mcpTextSchema("Filter by participant name, handle, chat name or "
                                            "chat_ref.")},
                    {"limit", mcpIntegerSchema(1, 100, "Most chats to return (1-100). Defaults to 30.")},
                },
        }),
        mcpToolEntry({
            .name = "mac_messages_read_chat",
            .app = "messages",
            .verb = "read",
            .title = "Read Mac Messages Chat",
            .description = "Read messages in one conversation from this Mac's Messages app, "
                           "oldest to newest. Use before_rowid (from next_before_rowid or the "
                           "oldest message's rowid) to page older without skipping messages sent "
                           "in the same second.",
            .properties =
                {
                    {"chat_ref", mcpTextSchema("The chat_ref from mac_messages_list_chats.")},
                    {"before", mcpTextSchema(when("Only messages sent before this time (", ")."))},
                    {"before_rowid",
                     Json{{"type", "integer"},
                          {"minimum", 1},
                          {"description",
                           "Page older messages strictly before this message rowid (pass "
                           "next_before_rowid from the previous page to avoid skipping "
                           "same-second rows)."}}},
                    {"limit", mcpIntegerSchema(1, 200, "Most messages to return (1-200). Defaults to 50.")},
                },
            .required = {"chat_ref"},
        }),
        mcpToolEntry({
            .name = "mac_messages_search",
            .app = "messages",
            .verb = "search",
            .title = "Search Mac Messages",
            .description = "Search message text across chats or within one chat in this Mac's "
                           "Messages app.",
            .properties =
                {
                    {"query", mcpTextSchema("Text to search for in messages.")},
                    {"chat_ref", mcpTextSchema("Optional chat_ref to restrict the search to one "
                                               "conversation.")},
                    {"from", mcpTextSchema(when("Only messages on or after this time (", ")."))},
                    {"to", mcpTextSchema(when("Only messages before this time (", ")."))},
                    {"limit", mcpIntegerSchema(1, 100, "Most messages to return (1-100). Defaults to 30.")},
                },
            .required = {"query"},
        }),
        mcpToolEntry({
            .name = "mac_messages_send",
            .app = "messages",
            .verb = "send",
            .title = "Send Mac Message",
            .description = "Send an iMessage or SMS from this Mac's Messages app to a recipient "
                           "handle (to) or an existing thread (chat_ref). Cannot be undone.",
            .properties =
                {
                    {"body", mcpTextSchema("Message text to send.")},
                    {"to", mcpTextSchema("Recipient phone number or email address. Provide "
                                         "either to or chat_ref.")},
                    {"chat_ref", mcpTextSchema("Existing chat_ref from mac_messages_list_chats. "
                                               "Provide either to or chat_ref.")},
                    {"service", serviceSchema()},
                },
            .required = {"body"},
            .destructive = true,
            .idempotent = false,
            .openWorld = true,
        }),
    };
}

}  // namespace

McpToolEntry mcpToolEntry(const McpToolParts& parts) {
    const bool readOnly = isReadOnlyCommand(parts.app, parts.verb);
    Json properties = Json::object();
    for (const auto& [name, schema] : parts.properties) properties[name] = schema;
    Json inputSchema = {{"type", "object"},
                        {"properties", std::move(properties)},
                        {"additionalProperties", false}};
    if (!parts.required.empty()) inputSchema["required"] = parts.required;
    Json definition = {
        {"name", parts.name},
        {"title", parts.title},
        {"description", parts.description},
        {"inputSchema", std::move(inputSchema)},
        {"annotations",
         {{"title", parts.title},
          {"readOnlyHint", readOnly},
          {"destructiveHint", parts.destructive},
          {"idempotentHint", parts.idempotent},
          {"openWorldHint", parts.openWorld}}},
    };
    return McpToolEntry{parts.name, parts.app, parts.verb, readOnly, std::move(definition)};
}

Json mcpTextSchema(const std::string& description) {
    return Json{{"type", "string"}, {"description", description}};
}

Json mcpIntegerSchema(int64_t minimum, int64_t maximum, const std::string& description) {
    return Json{{"type", "integer"},
                {"minimum", minimum},
                {"maximum", maximum},
                {"description", description}};
}

Json mcpSwitchSchema(const std::string& description) {
    return Json{{"type", "boolean"}, {"description", description}};
}

Json mcpTextListSchema(const std::string& description) {
    return Json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
}

Json mcpRepeatSchema(const std::string& subject) {
    return choiceSchema({"daily", "weekly", "monthly", "yearly"},
                        "Makes the " + subject + " repeat: daily, weekly, monthly or yearly.");
}

std::vector<McpToolEntry> allMcpTools() {
    std::vector<McpToolEntry> tools;
    for (auto group : {calendarTools, reminderTools, contactTools, noteTools, messageTools}) {
        for (auto& entry : group()) tools.push_back(std::move(entry));
    }
    return tools;
}

const std::vector<McpToolEntry>& mcpCatalogue() {
    static const std::vector<McpToolEntry> catalogue = allMcpTools();
    return catalogue;
}

std::vector<Json> mcpToolsList(const AppModes& modes) {
    std::vector<Json> list;
    for (const auto& entry : mcpCatalogue()) {
        if (allowsOperation(entry.app, entry.readOnly, modes)) list.push_back(entry.definition);
    }
    return list;
}

}  // namespace olvex
