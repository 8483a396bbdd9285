#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace olvex {

// Option names that never take a value, for every command alike.
bool isSwitch(std::string_view name);

// Reads an optional sign and ASCII digits that fit a signed 64-bit integer, nothing else.
std::optional<int64_t> parseWholeNumber(std::string_view text);

// A parsed command line: positional words, every value of each option in order, and switches.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;
    std::set<std::string> flags;

    Arguments() = default;
    // Parses command-line words (without --modes); throws a "usage" Failure.
    static Arguments parse(const std::vector<std::string>& words);

    // The last value given for the option; an empty value is present.
    std::optional<std::string> value(const std::string& name) const;
    // Every value given for the option, in order (empty when absent).
    std::vector<std::string> values(const std::string& name) const;
    bool flag(const std::string& name) const { return flags.count(name) > 0; }
    bool has(const std::string& name) const { return options.count(name) > 0; }

    // The last value when present and not empty, else "--NAME is required.".
    std::string required(const std::string& name) const;
    // The third positional word when there are exactly three and it is not empty.
    std::string subject(const std::string& expected) const;
    // --limit as a whole number from 1 to `most`, `fallback` when absent.
    int64_t limit(int64_t fallback, int64_t most) const;
    // Fails when an option or switch on the line is not among `names` (table order).
    void allow(const std::vector<std::string>& names) const;
};

}  // namespace olvex
