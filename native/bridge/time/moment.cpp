#include "time/moment.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <regex>

#include "frame/failure.h"

namespace olvex {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year, month, day;
};

Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t daysInMonth(int64_t y, int64_t m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Adds with saturation at the Int64 bound on the side of the overflow.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

int64_t roundedSeconds(Instant t) {
    double r = std::round(t);
    if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

// An RFC 3339 internet date-time ("2026-11-18T09:30:00+01:00", "...Z", offset also without its
// colon), optionally with a fraction of a second kept to the millisecond. Absent when the text
// is not one or names an impossible date, time or offset.
std::optional<Instant> parseInternetDateTime(const std::string& text, bool withFraction) {
    static const std::regex whole(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):?(\\d{2}))$");
    static const std::regex fractional(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|([+-])(\\d{2}):?(\\d{2}))$");
    std::smatch m;
    if (!std::regex_match(text, m, withFraction ? fractional : whole)) return std::nullopt;
    const int z = withFraction ? 8 : 7;
    int64_t y = std::stoll(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
    int64_t h = std::stoi(m[4]), mi = std::stoi(m[5]), s = std::stoi(m[6]);
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    int64_t offset = 0;
    if (m[z] != "Z") {
        int64_t oh = std::stoi(m[z + 2]), om = std::stoi(m[z + 3]);
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (m[z + 1] == "-" ? -1 : 1);
    }
    double fraction = 0;
    if (withFraction) {
        std::string digits = m[7].str().substr(0, 3);
        digits.resize(3, '0');
        fraction = std::stoi(digits) / 1000.0;
    }
    int64_t unix = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
    return static_cast<Instant>(unix - REFERENCE_UNIX_SECONDS) + fraction;
}

// A Gregorian calendar in the zone, which it adopts.
std::unique_ptr<icu::Calendar> calendarIn(icu::TimeZone* zone) {
    UErrorCode status = U_ZERO_ERROR;
    // A skipped wall time moves forward by the gap and a repeated one takes its first
    // occurrence, as the Mac's calendar resolves them; these are ICU's defaults, set explicitly.
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // Proleptic Gregorian, like the Mac's calendar for the years people write.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    return calendar;
}

std::unique_ptr<icu::Calendar> currentCalendar() {
    return calendarIn(icu::TimeZone::createDefault());
}

// Offset from UTC, in seconds, of the process's time zone at the instant.
int64_t zoneOffsetAt(Instant instant) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset((instant + REFERENCE_UNIX_SECONDS) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<int64_t>(raw) + dst) / 1000;
}

struct LocalTime {
    Civil date;
    int64_t secondOfDay;
    int64_t offset;
};

LocalTime localTime(Instant instant) {
    int64_t offset = zoneOffsetAt(instant);
    double whole = std::floor(instant);
    int64_t local = static_cast<int64_t>(whole) + REFERENCE_UNIX_SECONDS + offset;
    int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    return {civilFromDays(days), local - days * 86400, offset};
}

std::string dayText(const Civil& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day));
    return buf;
}

}  // namespace

int64_t parseFractionalNanoseconds(const std::string& digits) {
    std::string nine = digits.substr(0, 9);
    if (nine.empty() || nine.find_first_not_of("0123456789") != std::string::npos) return 0;
    nine.resize(9, '0');
    return std::stoll(nine);
}

int64_t referenceNanoseconds(int64_t wholeSeconds, int64_t subsecondNanoseconds) {
    int64_t product;
    if (__builtin_mul_overflow(wholeSeconds, kNanosPerSecond, &product)) {
        return wholeSeconds >= 0 ? std::numeric_limits<int64_t>::max()
                                 : std::numeric_limits<int64_t>::min();
    }
    return saturatingAdd(product, subsecondNanoseconds);
}

Moment parseMoment(const std::string& text, const std::string& option) {
    const Failure rejection = usageFailure(
        "--" + option + " \"" + text +
        "\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or 2026-11-18T09:30:00+01:00.");

    static const std::regex local(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d+))?)?)?$");
    static const std::regex offset(
        "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d+))?(Z|[+-]\\d{2}:?\\d{2})$");
    std::smatch m;

    if (std::regex_match(text, m, local)) {
        size_t dot = text.find('.');
        std::string head = text.substr(0, dot);
        std::string fractionDigits = dot == std::string::npos ? "" : text.substr(dot + 1);
        int numbers[6] = {};
        int count = 0;
        for (int group = 1; group <= 6; ++group) {
            if (m[group].matched) numbers[count++] = std::stoi(m[group]);
        }
        std::unique_ptr<icu::Calendar> calendar = currentCalendar();
        if (!calendar) throw rejection;
        calendar->clear();
        calendar->set(numbers[0], numbers[1] - 1, numbers[2]);
        if (count >= 5) {
            calendar->set(UCAL_HOUR_OF_DAY, numbers[3]);
            calendar->set(UCAL_MINUTE, numbers[4]);
        }
        if (count == 6) calendar->set(UCAL_SECOND, numbers[5]);
        UErrorCode status = U_ZERO_ERROR;
        UDate millis = calendar->getTime(status);
        if (U_FAILURE(status)) throw rejection;
        calendar->setTime(millis, status);
        int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
        int32_t month = calendar->get(UCAL_MONTH, status) + 1;
        int32_t dayOfMonth = calendar->get(UCAL_DATE, status);
        if (U_FAILURE(status) || year != numbers[0] || month != numbers[1] ||
            dayOfMonth != numbers[2]) {
            throw rejection;
        }
        if (numbers[3] > 23 || numbers[4] > 59 || numbers[5] > 59) throw rejection;
        int64_t fraction = parseFractionalNanoseconds(fractionDigits);
        Instant resolved = millis / 1000.0 - REFERENCE_UNIX_SECONDS;
        int64_t s = roundedSeconds(resolved);
        Moment moment;
        moment.date = fraction != 0 ? static_cast<double>(s) + fraction / 1e9 : resolved;
        moment.referenceNanoseconds = referenceNanoseconds(s, fraction);
        moment.dayOnly = count == 3;
        return moment;
    }

    if (std::regex_match(text, m, offset)) {
        if (std::optional<Instant> parsed = parseInternetDateTime(m[1].str() + m[3].str(), false)) {
            int64_t fraction = m[2].matched ? parseFractionalNanoseconds(m[2]) : 0;
            int64_t s = roundedSeconds(*parsed);
            Moment moment;
            moment.date = fraction != 0 ? static_cast<double>(s) + fraction / 1e9 : *parsed;
            moment.referenceNanoseconds = referenceNanoseconds(s, fraction);
            return moment;
        }
    }

    std::optional<Instant> parsed = parseInternetDateTime(text, false);
    if (!parsed) parsed = parseInternetDateTime(text, true);
    if (!parsed) throw rejection;
    double whole = std::floor(*parsed);
    Moment moment;
    moment.date = *parsed;
    moment.referenceNanoseconds = referenceNanoseconds(
        roundedSeconds(whole), static_cast<int64_t>(std::llround((*parsed - whole) * 1e9)));
    return moment;
}

std::string stamp(Instant instant) {
    LocalTime t = localTime(instant);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld", dayText(t.date).c_str(),
                  static_cast<long long>(t.secondOfDay / 3600),
                  static_cast<long long>(t.secondOfDay / 60 % 60),
                  static_cast<long long>(t.secondOfDay % 60));
    std::string text = buf;
    if (t.offset == 0) return text + "Z";
    int64_t minutes = std::llabs(t.offset) / 60;
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", t.offset < 0 ? '-' : '+',
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    return text + buf;
}

std::unique_ptr<icu::SimpleDateFormat> localFormatter(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(pattern), icu::Locale("en_US_POSIX"), status);
    std::unique_ptr<icu::Calendar> calendar = currentCalendar();
    if (U_FAILURE(status) || !calendar) return nullptr;
    formatter->adoptCalendar(calendar.release());  // the same calendar the parser resolves with
    return formatter;
}

std::string day(Instant instant) {
    std::unique_ptr<icu::SimpleDateFormat> formatter = localFormatter("yyyy-MM-dd");
    if (!formatter) return dayText(localTime(instant).date);
    icu::UnicodeString text;
    formatter->format((instant + REFERENCE_UNIX_SECONDS) * 1000.0, text);
    std::string out;
    return text.toUTF8String(out);
}

Instant nextLocalDay(Instant instant) {
    std::unique_ptr<icu::Calendar> calendar = currentCalendar();
    if (!calendar) return instant + 86400;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime((instant + REFERENCE_UNIX_SECONDS) * 1000.0, status);
    calendar->add(UCAL_DATE, 1, status);
    UDate next = calendar->getTime(status);
    if (U_FAILURE(status)) return instant + 86400;
    return next / 1000.0 - REFERENCE_UNIX_SECONDS;
}

WallTime wallTime(Instant instant) {
    LocalTime t = localTime(instant);
    return {static_cast<int>(t.date.year),
            static_cast<int>(t.date.month),
            static_cast<int>(t.date.day),
            static_cast<int>(t.secondOfDay / 3600),
            static_cast<int>(t.secondOfDay / 60 % 60),
            static_cast<int>(t.secondOfDay % 60)};
}

std::optional<Instant> resolveWallTime(const WallTime& time,
                                       const std::optional<std::string>& zone) {
    // A zone the database does not know reads as the process's zone, like a floating time.
    std::unique_ptr<icu::TimeZone> named;
    if (zone) named.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone)));
    if (named && *named == icu::TimeZone::getUnknown()) named.reset();
    std::unique_ptr<icu::Calendar> calendar =
        calendarIn(named ? named.release() : icu::TimeZone::createDefault());
    if (!calendar) return std::nullopt;
    calendar->clear();
    calendar->set(time.year, time.month - 1, time.day, time.hour, time.minute, time.second);
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return millis / 1000.0 - REFERENCE_UNIX_SECONDS;
}

std::string currentTimeZoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    return id.toUTF8String(out);
}

Instant now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - REFERENCE_UNIX_SECONDS;
}

}  // namespace olvex
