#include "time/process_zone.h"

#include <sys/stat.h>
#include <unicode/simpletz.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace olvex {
namespace {

constexpr int32_t kMillisPerHour = 3600 * 1000;
constexpr std::string_view kZoneinfo = "/usr/share/zoneinfo/";

// Reads a POSIX TZ value ("std offset [dst [offset] [,start[/time],end[/time]]]") from the front
// of the text, as the C library does.
class PosixRuleReader {
public:
    explicit PosixRuleReader(std::string_view text) : text_(text) {}

    // When a transition happens: an ICU rule (month, day, day of week) and its wall time.
    struct Change {
        int8_t month = 0;      // 0-based
        int8_t day = 0;        // day of month, or the week in the month (-1: the last)
        int8_t dayOfWeek = 0;  // UCAL_SUNDAY... for a week rule, 0 for a day of month
        int32_t millis = 2 * kMillisPerHour;
    };
    struct Rule {
        int32_t standardMillis = 0;  // offset east of UTC, as ICU counts
        std::optional<int32_t> daylightMillis;
        Change start{2, 2, 1}, end{10, 1, 1};  // without rules: the second Sunday in March, the
                                               // first in November (the C library's posixrules)
    };

    std::optional<Rule> read() {
        Rule rule;
        if (!name()) return std::nullopt;
        auto standard = offset();
        if (!standard) return std::nullopt;
        rule.standardMillis = -*standard;
        if (atEnd()) return rule;
        if (!name()) return std::nullopt;
        rule.daylightMillis = rule.standardMillis + kMillisPerHour;
        if (!atEnd() && peek() != ',') {
            auto daylight = offset();
            if (!daylight) return std::nullopt;
            rule.daylightMillis = -*daylight;
        }
        if (atEnd()) return rule;
        if (!take(',') || !change(rule.start) || !take(',') || !change(rule.end) || !atEnd()) {
            return std::nullopt;
        }
        return rule;
    }

private:
    bool atEnd() const { return pos_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Three or more letters, or any letters, digits and signs in angle brackets.
    bool name() {
        size_t begin = pos_;
        if (take('<')) {
            while (!atEnd() &&
                   (isAlpha(peek()) || isDigit(peek()) || peek() == '+' || peek() == '-')) {
                ++pos_;
            }
            return pos_ - begin >= 4 && take('>');
        }
        while (isAlpha(peek())) ++pos_;
        return pos_ - begin >= 3;
    }
    std::optional<int32_t> number(int32_t most) {
        if (!isDigit(peek())) return std::nullopt;
        int32_t value = 0;
        while (isDigit(peek())) {
            value = value * 10 + (text_[pos_++] - '0');
            if (value > most) return std::nullopt;
        }
        return value;
    }
    // [+-]hh[:mm[:ss]] in milliseconds; west of UTC is positive, as POSIX counts.
    std::optional<int32_t> clock(int32_t mostHours) {
        int32_t sign = take('-') ? -1 : (take('+'), 1);
        auto hours = number(mostHours);
        if (!hours) return std::nullopt;
        int32_t millis = *hours * kMillisPerHour;
        for (int32_t unit : {60 * 1000, 1000}) {
            if (!take(':')) break;
            auto part = number(59);
            if (!part) return std::nullopt;
            millis += *part * unit;
        }
        return sign * millis;
    }
    std::optional<int32_t> offset() { return clock(24); }

    // Mm.w.d, Jn or n, then an optional /time.
    bool change(Change& into) {
        static const int8_t monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (take('M')) {
            auto month = number(12);
            if (!month || *month < 1 || !take('.')) return false;
            auto week = number(5);
            if (!week || *week < 1 || !take('.')) return false;
            auto weekday = number(6);
            if (!weekday) return false;
            into.month = static_cast<int8_t>(*month - 1);
            into.day = static_cast<int8_t>(*week == 5 ? -1 : *week);
            into.dayOfWeek = static_cast<int8_t>(UCAL_SUNDAY + *weekday);
        } else {
            // Jn counts 1 to 365 and never February 29; n counts from 0 with it, so n names the
            // same day every year only before the end of February.
            bool julian = take('J');
            auto number365 = number(365);
            if (!number365 || (julian && *number365 < 1) || (!julian && *number365 >= 59)) {
                return false;
            }
            int32_t dayOfYear = julian ? *number365 - 1 : *number365;
            int8_t month = 0;
            while (dayOfYear >= monthDays[month]) dayOfYear -= monthDays[month++];
            into.month = month;
            into.day = static_cast<int8_t>(dayOfYear + 1);
            into.dayOfWeek = 0;
        }
        if (take('/')) {
            auto time = clock(167);
            // ICU places a change within its day; earlier or later times it cannot express.
            if (!time || *time < 0 || *time > 24 * kMillisPerHour) return false;
            into.millis = *time;
        }
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

std::unique_ptr<icu::TimeZone> zoneFromRule(const PosixRuleReader::Rule& rule,
                                            const icu::UnicodeString& id) {
    UErrorCode status = U_ZERO_ERROR;
    if (!rule.daylightMillis || *rule.daylightMillis == rule.standardMillis) {
        return std::make_unique<icu::SimpleTimeZone>(rule.standardMillis, id);
    }
    // ICU's daylight saving only moves clocks forward; a zone whose "daylight" time is behind
    // its standard time has the same offsets with the roles swapped.
    bool forward = *rule.daylightMillis > rule.standardMillis;
    const auto& start = forward ? rule.start : rule.end;
    const auto& end = forward ? rule.end : rule.start;
    int32_t raw = forward ? rule.standardMillis : *rule.daylightMillis;
    int32_t savings = std::abs(*rule.daylightMillis - rule.standardMillis);
    auto zone = std::make_unique<icu::SimpleTimeZone>(
        raw, id, start.month, start.day, start.dayOfWeek, start.millis,
        icu::SimpleTimeZone::WALL_TIME, end.month, end.day, end.dayOfWeek, end.millis,
        icu::SimpleTimeZone::WALL_TIME, savings, status);
    if (U_FAILURE(status)) return nullptr;
    return zone;
}

// The Olson name of a zone file, when it lies below the zone directory and ICU knows it.
std::unique_ptr<icu::TimeZone> zoneFromFile(const std::string& path) {
    std::error_code error;
    std::string resolved = std::filesystem::canonical(path, error).string();
    if (error || resolved.compare(0, kZoneinfo.size(), kZoneinfo) != 0) return nullptr;
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(resolved.substr(kZoneinfo.size()));
    icu::UnicodeString canonical;
    UBool isSystemId = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, isSystemId, status);
    if (U_FAILURE(status) || !isSystemId) return nullptr;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id));
}

}  // namespace

std::unique_ptr<icu::TimeZone> zoneForTZ(std::string_view tz) {
    if (!tz.empty() && tz[0] == ':') tz.remove_prefix(1);
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(tz.data(), tz.size()));
    if (tz.empty()) return std::make_unique<icu::SimpleTimeZone>(0, "UTC");
    // Like the C library, a zone file of that name comes first, then the value as a rule.
    std::string path = tz[0] == '/' ? std::string(tz) : std::string(kZoneinfo) + std::string(tz);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return zoneFromFile(path);
    }
    PosixRuleReader reader(tz);
    if (auto rule = reader.read()) return zoneFromRule(*rule, id);
    return std::make_unique<icu::SimpleTimeZone>(0, "UTC");  // the C library's reading too
}

void adoptZoneFromTZ() {
    const char* tz = std::getenv("TZ");
    if (!tz) return;
    if (std::unique_ptr<icu::TimeZone> zone = zoneForTZ(tz))
        icu::TimeZone::adoptDefault(zone.release());
}

}  // namespace olvex
