#include "frame/arguments.h"

#include <algorithm>
#include <charconv>

#include "frame/failure.h"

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
    std::string signedDigits(negative ? 1 : 0, '-');
    signedDigits.append(digits);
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

}  // namespace olvex
