#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/json.h"

namespace olvex {

enum class AppMode { off, read, act };

using AppModes = std::map<std::string, AppMode>;

const char* modeText(AppMode mode);
// App word -> display name ("notes" -> "Notes").
extern const std::map<std::string, std::string> APP_DISPLAY_NAME;
// The mode of each app when none is given.
extern const AppModes DEFAULT_APP_MODES;

AppMode normalizeAppMode(const std::string& app, AppMode mode);
bool allowsOperation(const std::string& app, bool readOnly, const AppModes& modes);
// Without a map every command passes; with one, fails "disabled" when the mode forbids it.
void enforceMode(const std::string& app, bool readOnly, const std::optional<AppModes>& modes);
std::map<std::string, std::string> modesDictionary(const AppModes& modes);
// `update` must be a JSON object; the result is `onto` with its entries applied.
AppModes applyModesUpdate(const Json& update, const AppModes& onto);
AppModes parseModesSpec(const std::string& spec);

struct ModesSplit {
    std::optional<AppModes> modes;
    std::vector<std::string> remaining;
};
ModesSplit extractModesArg(const std::vector<std::string>& words);

}  // namespace olvex
