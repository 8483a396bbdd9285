#include "frame/validators.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "frame/failure.h"

namespace olvex {
namespace {

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of ASCII digits at the start of `text`.
size_t digitsAt(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && isAsciiDigit(text[n])) ++n;
    return n;
}

// A scheme starts the text: a letter, then letters, digits, "+", "-" or ".", then ":".
bool startsWithScheme(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0])) return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// A plain decimal: an optional sign, digits with an optional point (or a point and digits),
// and an optional exponent.
bool isPlainDecimal(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    const size_t whole = digitsAt(text);
    text.remove_prefix(whole);
    if (!text.empty() && text[0] == '.') {
        text.remove_prefix(1);
        const size_t fraction = digitsAt(text);
        if (whole == 0 && fraction == 0) return false;
        text.remove_prefix(fraction);
    } else if (whole == 0) {
        return false;
    }
    if (!text.empty() && (text[0] == 'e' || text[0] == 'E')) {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
        const size_t exponent = digitsAt(text);
        if (exponent == 0) return false;
        text.remove_prefix(exponent);
    }
    return text.empty();
}

}  // namespace

std::string fullLink(const std::string& text) {
    // A URL needs a scheme (letter, then letters, digits, "+", "-" or ".", then ":"); what
    // follows may be anything a link can carry, but no white space or control character.
    bool clean = std::none_of(text.begin(), text.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
    if (!clean || !startsWithScheme(text)) {
        throw usageFailure("--url needs a full link, such as https://example.com/agenda.");
    }
    return text;
}

double alertMinutes(const std::string& text) {
    double minutes = -1;
    if (isPlainDecimal(text)) {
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
