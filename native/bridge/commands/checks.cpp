#include "commands/checks.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "frame/failure.h"
#include "frame/validators.h"
#include "time/moment.h"

namespace olvex {
namespace {

bool supplied(const Arguments& args, const std::string& name) {
    std::optional<std::string> v = args.value(name);
    return v && !v->empty();
}

// "The first word is status, mcp, calendar, ... or messages.", the apps in table order.
std::string firstWordMessage() {
    std::vector<std::string> words{"status", "mcp"};
    for (const CommandSpec& spec : COMMAND_TABLE) {
        if (std::find(words.begin(), words.end(), spec.app) == words.end()) {
            words.push_back(spec.app);
        }
    }
    std::string message = "The first word is ";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) message += i + 1 == words.size() ? " or " : ", ";
        message += words[i];
    }
    return message + ". See `olvex-apple help`.";
}

}  // namespace

void checkValues(const std::string& app, const std::string& verb, const Arguments& args) {
    const CommandSpec* spec = findCommand(app, verb);
    if (spec && spec->subject) args.subject(spec->subject);

    if (verb == "create") {
        args.required("title");
        if (app == "calendar") args.required("start");
        if (app == "notes") args.required("body");
    }
    if (app == "notes" && (verb == "append" || verb == "update")) args.required("body");

    if (app == "notes" && args.has("format")) notesFormat(args);

    if (app == "messages" && verb == "send") {
        args.required("body");
        bool to = supplied(args, "to"), chat = supplied(args, "chat");
        if (to == chat) throw usageFailure("Provide exactly one of --to or --chat.");
        if (std::optional<std::string> service = args.value("service")) {
            if (*service != "imessage" && *service != "sms") {
                throw usageFailure("--service is imessage or sms.");
            }
            if (chat) throw usageFailure("Use --service only with --to, not --chat.");
        }
    }

    if (app == "messages" && verb == "read") {
        if (std::optional<std::string> before = args.value("before-rowid")) {
            std::optional<int64_t> n = parseWholeNumber(*before);
            if (!n || *n <= 0) throw usageFailure("--before-rowid must be a positive integer.");
        }
    }

    if (app == "messages" && verb == "since") {
        bool head = args.flag("head");
        std::optional<std::string> rowid = args.value("rowid");
        if (head && rowid) throw usageFailure("Use either --head or --rowid, not both.");
        if (!head && !rowid) throw usageFailure("Give either --head or --rowid N.");
        if (rowid) {
            std::optional<int64_t> n = parseWholeNumber(*rowid);
            if (!n || *n < 0) throw usageFailure("--rowid must be a non-negative integer.");
        }
    }

    for (const char* option : {"from", "to", "start", "end", "due", "due-before", "before"}) {
        std::optional<std::string> text = args.value(option);
        if (!text) continue;
        if (app == "messages" && verb == "send" && std::string_view(option) == "to") continue;
        if (std::string_view(option) == "due" && text->empty()) continue;
        parseMoment(*text, option);
    }

    if (args.has("limit")) args.limit(1, spec ? spec->mostLimit : 500);

    if (std::optional<std::string> v = args.value("repeat")) repeatRule(*v);
    if (args.has("span")) span(args);
    if (std::optional<std::string> v = args.value("priority")) priority(*v);
    if (std::optional<std::string> v = args.value("url"); v && !v->empty()) fullLink(*v);
    if (std::optional<std::string> v = args.value("alert")) alertMinutes(*v);
}

const CommandSpec& checkCommand(const Arguments& args) {
    const std::vector<std::string>& positional = args.positional;
    const std::string app = positional.size() > 0 ? positional[0] : "";
    const std::string verb = positional.size() > 1 ? positional[1] : "";
    auto verbs = COMMANDS.find(app);
    if (verbs == COMMANDS.end()) {
        throw usageFailure(firstWordMessage());
    }
    auto options = verbs->second.find(verb);
    if (options == verbs->second.end()) {
        std::string list;
        for (const auto& [name, _] : verbs->second) list += (list.empty() ? "" : ", ") + name;
        throw usageFailure(app + " takes " + list + ". See `olvex-apple help`.");
    }
    const CommandSpec& spec = *findCommand(app, verb);
    args.allow(spec.options);
    checkValues(app, verb, args);
    const size_t most = spec.subject ? 3 : 2;
    if (positional.size() > most) {
        throw usageFailure("Unexpected word \"" + positional.back() +
                           "\". Put a value with spaces in quotes.");
    }
    return spec;
}

}  // namespace olvex
