#pragma once

#include <map>
#include <string>
#include <vector>

namespace olvex {

inline constexpr const char* VERSION = "1";

// The usage text, without a trailing line feed.
const std::string& usageText();

// Option names accepted by one verb, in their fixed order.
using OptionList = std::vector<std::string>;
// App word -> verb -> accepted options: the single table of what commands exist.
const std::map<std::string, std::map<std::string, OptionList>>& commandTable();

// App word -> display name ("notes" -> "Notes").
const std::map<std::string, std::string>& appDisplayNames();

// Verbs that take a subject word (id or query) after them.
bool verbTakesSubject(const std::string& verb);

}  // namespace olvex
