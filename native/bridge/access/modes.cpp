#include "access/modes.h"

#include <algorithm>
#include <cctype>

#include "frame/arguments.h"
#include "frame/failure.h"
#include "frame/text.h"

namespace olvex {
namespace {

const char* const kApps[] = {"calendar", "reminders", "contacts", "notes", "messages"};

bool isApp(const std::string& word) {
    return std::any_of(std::begin(kApps), std::end(kApps),
                       [&](const char* app) { return word == app; });
}

std::string trimmed(const std::string& text) {
    return std::string(trimWhitespace(text));
}

// Trimmed, then lower-cased (ASCII only: every word it is compared with is ASCII).
std::string trimmedLower(const std::string& text) {
    std::string out = trimmed(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<AppMode> modeFromText(const std::string& text) {
    if (text == "off") return AppMode::off;
    if (text == "read") return AppMode::read;
    if (text == "act") return AppMode::act;
    return std::nullopt;
}

}  // namespace

const char* modeText(AppMode mode) {
    switch (mode) {
        case AppMode::off:
            return "off";
        case AppMode::read:
            return "read";
        case AppMode::act:
            return "act";
    }
    return "off";
}

const std::map<std::string, std::string> APP_DISPLAY_NAME = {{"calendar", "Calendar"},
                                                             {"reminders", "Reminders"},
                                                             {"contacts", "Contacts"},
                                                             {"notes", "Notes"},
                                                             {"messages", "Messages"}};

const AppModes DEFAULT_APP_MODES = {{"calendar", AppMode::act},
                                    {"reminders", AppMode::act},
                                    {"contacts", AppMode::read},
                                    {"notes", AppMode::off},
                                    {"messages", AppMode::off}};

AppMode normalizeAppMode(const std::string& app, AppMode mode) {
    return app == "contacts" && mode == AppMode::act ? AppMode::read : mode;
}

bool allowsOperation(const std::string& app, bool readOnly, const AppModes& modes) {
    auto it = modes.find(app);
    if (it == modes.end() || it->second == AppMode::off) return false;
    return it->second == AppMode::act || readOnly;
}

void enforceMode(const std::string& app, bool readOnly, const std::optional<AppModes>& modes) {
    if (!modes || allowsOperation(app, readOnly, *modes)) return;
    auto it = modes->find(app);
    AppMode mode = it == modes->end() ? AppMode::off : it->second;
    auto name = APP_DISPLAY_NAME.find(app);
    const std::string& display = name == APP_DISPLAY_NAME.end() ? app : name->second;
    throw Failure{"disabled", "Apple " + display + " is set to " + modeText(mode) +
                                  " in Settings > Connections."};
}

std::map<std::string, std::string> modesDictionary(const AppModes& modes) {
    std::map<std::string, std::string> out;
    for (const auto& [app, mode] : modes) out[app] = modeText(mode);
    return out;
}

AppModes applyModesUpdate(const Json& update, const AppModes& onto) {
    AppModes result = onto;
    for (const auto& [key, value] : update.items()) {
        std::string app = trimmedLower(key);
        if (!isApp(app)) throw usageFailure("Unknown app \"" + key + "\" in modes.");
        std::optional<AppMode> mode;
        if (value.is_string()) mode = modeFromText(trimmedLower(value.get<std::string>()));
        if (!mode) throw usageFailure("Mode for " + app + " must be off, read or act.");
        result[app] = normalizeAppMode(app, *mode);
    }
    return result;
}

AppModes parseModesSpec(const std::string& spec) {
    const std::string text = trimmed(spec);
    if (text.empty()) throw usageFailure("--modes cannot be empty.");

    if (text[0] == '{') {
        std::optional<Json> parsed = parseJson(text);
        if (!parsed || !parsed->is_object()) {
            throw usageFailure(
                "--modes JSON must be an object mapping app names to off, read or act.");
        }
        return applyModesUpdate(*parsed, DEFAULT_APP_MODES);
    }

    Json pairs = Json::object();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            if (eq == std::string::npos) {
                throw usageFailure(
                    "--modes expects JSON or comma-separated app=mode pairs (for example "
                    "notes=read,messages=off).");
            }
            pairs[piece.substr(0, eq)] = piece.substr(eq + 1);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return applyModesUpdate(pairs, DEFAULT_APP_MODES);
}

ModesSplit extractModesArg(const std::vector<std::string>& words) {
    ModesSplit split;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--modes") {
            if (i + 1 >= words.size()) throw usageFailure("--modes needs a value.");
            split.modes = parseModesSpec(words[++i]);
        } else if (word.compare(0, 8, "--modes=") == 0) {
            split.modes = parseModesSpec(word.substr(8));
        } else {
            split.remaining.push_back(word);
            bool valuedOption = word.size() > 2 && word.compare(0, 2, "--") == 0 &&
                                word.find('=') == std::string::npos && !isSwitch(word.substr(2));
            if (valuedOption && i + 1 < words.size()) split.remaining.push_back(words[++i]);
        }
    }
    return split;
}

}  // namespace olvex
