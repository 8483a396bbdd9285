#include "frame/arguments.h"

#include <algorithm>
#include <charconv>

#include "frame/commands.h"
#include "frame/failure.h"
#include "frame/validators.h"
#include "time/moment.h"

namespace olvex {

bool isSwitch(std::string_view name) {
    return name == "all-day" || name == "completed" || name == "undo" || name == "head" ||
           name == "include-self";
}

std::optional<int64_t> parseWholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read with the sign attached so that the most negative value still fits.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

Arguments Arguments::parse(const std::vector<std::string>& words) {
    Arguments args;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            std::string name = word.substr(2);
            if (size_t eq = name.find('='); eq != std::string::npos) {
                std::string value = name.substr(eq + 1);
                name.resize(eq);
                if (isSwitch(name)) throw usageFailure("--" + name + " takes no value.");
                args.options[name].push_back(std::move(value));
            } else if (isSwitch(name)) {
                args.flags.insert(name);
            } else {
                if (i + 1 >= words.size()) throw usageFailure("--" + name + " needs a value.");
                args.options[name].push_back(words[++i]);
            }
        } else {
            args.positional.push_back(word);
        }
    }
    return args;
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> Arguments::values(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::vector<std::string>{} : it->second;
}

std::string Arguments::required(const std::string& name) const {
    std::optional<std::string> v = value(name);
    if (!v || v->empty()) throw usageFailure("--" + name + " is required.");
    return *v;
}

std::string Arguments::subject(const std::string& expected) const {
    if (positional.size() != 3 || positional[2].empty()) {
        throw usageFailure("Give one " + expected + " after the command, in quotes.");
    }
    return positional[2];
}

int64_t Arguments::limit(int64_t fallback, int64_t most) const {
    std::optional<std::string> text = value("limit");
    if (!text) return fallback;
    std::optional<int64_t> n = parseWholeNumber(*text);
    if (!n || *n < 1 || *n > most) {
        throw usageFailure("--limit is a whole number from 1 to " + std::to_string(most) + ".");
    }
    return *n;
}

void Arguments::allow(const std::vector<std::string>& names) const {
    std::vector<std::string> present;
    for (const auto& [name, _] : options) present.push_back(name);
    present.insert(present.end(), flags.begin(), flags.end());
    std::sort(present.begin(), present.end());
    for (const auto& name : present) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        std::string takes;
        for (const auto& allowed : names) takes += (takes.empty() ? "--" : ", --") + allowed;
        throw usageFailure("This command does not take --" + name + ". It takes: " +
                           (names.empty() ? "none" : takes) + ".");
    }
}

namespace {

std::string subjectDescription(const std::string& app, const std::string& verb) {
    if (app == "contacts" && verb == "search") return "name, email or phone number";
    if (app == "messages" && verb == "search") return "search query";
    if (app == "messages" && verb == "read") return "chat id";
    if (app == "notes") return "note id";
    return "id";
}

bool supplied(const Arguments& args, const std::string& name) {
    std::optional<std::string> v = args.value(name);
    return v && !v->empty();
}

int64_t limitMaximum(const std::string& app, const std::string& verb) {
    if (app == "contacts" || (app == "messages" && (verb == "chats" || verb == "search"))) {
        return 100;
    }
    if (app == "notes" || (app == "messages" && (verb == "read" || verb == "since"))) return 200;
    return 500;
}

}  // namespace

void checkValues(const std::string& app, const std::string& verb, const Arguments& args) {
    if (verbTakesSubject(verb)) args.subject(subjectDescription(app, verb));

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

    if (args.has("limit")) args.limit(1, limitMaximum(app, verb));

    if (std::optional<std::string> v = args.value("repeat")) repeatRule(*v);
    if (args.has("span")) span(args);
    if (std::optional<std::string> v = args.value("priority")) priority(*v);
    if (std::optional<std::string> v = args.value("url"); v && !v->empty()) fullLink(*v);
    if (std::optional<std::string> v = args.value("alert")) alertMinutes(*v);
}

}  // namespace olvex
