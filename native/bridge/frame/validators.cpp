#include "frame/validators.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "frame/failure.h"

namespace olvex {

std::string fullLink(const std::string& text) {
    // A URL needs a scheme (letter, then letters, digits, "+", "-" or ".", then ":"); what
    // follows may be anything a link can carry, but no white space or control character.
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    bool clean = std::none_of(text.begin(), text.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
    if (!clean || !std::regex_search(text, scheme)) {
        throw usageFailure("--url needs a full link, such as https://example.com/agenda.");
    }
    return text;
}

double alertMinutes(const std::string& text) {
    static const std::regex decimal("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$");
    double minutes = -1;
    if (std::regex_match(text, decimal)) {
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        auto [end, error] = std::from_chars(begin, text.data() + text.size(), minutes);
        if (error != std::errc() || end != text.data() + text.size()) minutes = -1;
    }
    if (!(minutes >= 0 && minutes <= 40320)) {
        throw usageFailure("--alert is minutes before the start, from 0 to 40320 (4 weeks).");
    }
    return minutes;
}

int priority(const std::string& word) {
    for (const auto& p : PRIORITIES) {
        if (word == p.word) return p.number;
    }
    throw usageFailure("--priority is none, low, medium or high.");
}

RepeatRule repeatRule(const std::string& word) {
    if (word == "daily") return {RepeatFrequency::daily};
    if (word == "weekly") return {RepeatFrequency::weekly};
    if (word == "monthly") return {RepeatFrequency::monthly};
    if (word == "yearly") return {RepeatFrequency::yearly};
    throw usageFailure("--repeat is daily, weekly, monthly or yearly.");
}

Span span(const Arguments& args) {
    std::optional<std::string> value = args.value("span");
    if (!value || *value == "this") return Span::thisEvent;
    if (*value == "future") return Span::futureEvents;
    throw usageFailure("--span is this or future.");
}

std::string notesFormat(const Arguments& args) {
    std::optional<std::string> value = args.value("format");
    if (!value) return "plain";
    if (*value == "plain" || *value == "html") return *value;
    throw usageFailure("--format is plain or html.");
}

}  // namespace olvex
