#pragma once

#include <map>
#include <string>
#include <vector>

namespace olvex {

inline constexpr const char* VERSION = "1";

// The usage text, without a trailing line feed.
extern const std::string USAGE;

// Option names accepted by one verb, in their fixed order.
using OptionList = std::vector<std::string>;
// App word -> verb -> accepted options: the single table of what commands exist.
extern const std::map<std::string, std::map<std::string, OptionList>> COMMANDS;

// App word -> display name ("notes" -> "Notes").
extern const std::map<std::string, std::string> APP_DISPLAY_NAME;

// Verbs that take a subject word (id or query) after them.
bool verbTakesSubject(const std::string& verb);

}  // namespace olvex
