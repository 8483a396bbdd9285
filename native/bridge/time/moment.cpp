#include "time/moment.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/failure.h"
#include "time/civil.h"

namespace olvex {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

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

bool isLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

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

// Reads the fixed numeric forms below from left to right. Digits are ASCII digits only.
class FormReader {
  public:
    explicit FormReader(std::string_view text) : text_(text) {}

    // Exactly `count` digits, as a number.
    std::optional<int> digits(size_t count) {
        if (text_.size() - at_ < count) return std::nullopt;
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return value;
    }
    // One digit or more, as written.
    std::optional<std::string_view> digitRun() {
        size_t end = at_;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
        if (end == at_) return std::nullopt;
        std::string_view run = text_.substr(at_, end - at_);
        at_ = end;
        return run;
    }
    // Reads `c` when it comes next.
    bool skip(char c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool atEnd() const { return at_ == text_.size(); }
    size_t position() const { return at_; }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// "YYYY-MM-DD" into numbers[0..2].
bool readDate(FormReader& in, int numbers[3]) {
    const auto y = in.digits(4);
    if (!y || !in.skip('-')) return false;
    const auto m = in.digits(2);
    if (!m || !in.skip('-')) return false;
    const auto d = in.digits(2);
    if (!d) return false;
    numbers[0] = *y, numbers[1] = *m, numbers[2] = *d;
    return true;
}

// "YYYY-MM-DDThh:mm:ss" into numbers[0..5].
bool readDateTime(FormReader& in, int numbers[6]) {
    if (!readDate(in, numbers) || !in.skip('T')) return false;
    const auto h = in.digits(2);
    if (!h || !in.skip(':')) return false;
    const auto mi = in.digits(2);
    if (!mi || !in.skip(':')) return false;
    const auto s = in.digits(2);
    if (!s) return false;
    numbers[3] = *h, numbers[4] = *mi, numbers[5] = *s;
    return true;
}

// A zone designator, "Z" or a sign, two digits, an optional colon and two digits, as the
// signed offset in seconds, or absent (offsets past 23:59 included, which no zone has).
std::optional<int64_t> readZone(FormReader& in) {
    if (in.skip('Z')) return 0;
    int sign;
    if (in.skip('+')) {
        sign = 1;
    } else if (in.skip('-')) {
        sign = -1;
    } else {
        return std::nullopt;
    }
    const auto hours = in.digits(2);
    if (!hours) return std::nullopt;
    in.skip(':');
    const auto minutes = in.digits(2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return sign * (*hours * 3600 + *minutes * 60);
}

// An RFC 3339 internet date-time ("2026-11-18T09:30:00+01:00", "...Z", offset also without its
// colon), optionally with a fraction of a second kept to the millisecond. Absent when the text
// is not one or names an impossible date, time or offset.
std::optional<Instant> parseInternetDateTime(const std::string& text, bool withFraction) {
    FormReader in(text);
    int n[6];
    if (!readDateTime(in, n)) return std::nullopt;
    std::optional<std::string_view> fractionDigits;
    if (withFraction && (!in.skip('.') || !(fractionDigits = in.digitRun()))) return std::nullopt;
    const std::optional<int64_t> offset = readZone(in);
    if (!offset || !in.atEnd()) return std::nullopt;
    const int64_t y = n[0], mo = n[1], d = n[2], h = n[3], mi = n[4], s = n[5];
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    double fraction = 0;
    if (fractionDigits) {
        std::string digits(fractionDigits->substr(0, 3));
        digits.resize(3, '0');
        fraction = std::stoi(digits) / 1000.0;
    }
    int64_t unix = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - *offset;
    return static_cast<Instant>(unix - REFERENCE_UNIX_SECONDS) + fraction;
}

// The local forms "YYYY-MM-DD", "...Thh:mm", "...Thh:mm:ss" and "...Thh:mm:ss.fff": how many
// numbers were written (3, 5 or 6, else 0 for anything else) into numbers[0..5].
int readLocalForm(std::string_view text, int numbers[6]) {
    FormReader in(text);
    if (!readDate(in, numbers)) return 0;
    if (in.atEnd()) return 3;
    if (!in.skip('T')) return 0;
    const auto h = in.digits(2);
    if (!h || !in.skip(':')) return 0;
    const auto mi = in.digits(2);
    if (!mi) return 0;
    numbers[3] = *h, numbers[4] = *mi;
    if (in.atEnd()) return 5;
    if (!in.skip(':')) return 0;
    const auto s = in.digits(2);
    if (!s) return 0;
    numbers[5] = *s;
    if (in.atEnd()) return 6;
    return in.skip('.') && in.digitRun() && in.atEnd() ? 6 : 0;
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

// The calendars of one thread, one per zone, made once: making a Gregorian calendar costs far
// more than a conversion, and a listing converts thousands of times. Every use clears or sets
// the calendar's time first.
struct Calendars {
    std::unique_ptr<icu::Calendar> local;
    std::map<std::string, std::unique_ptr<icu::Calendar>, std::less<>> named;  // null: unknown
};

Calendars& calendars() {
    thread_local Calendars c;
    return c;
}

// The calendar of the process's time zone, which may change while the process runs.
icu::Calendar* localCalendar() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    auto& local = calendars().local;
    if (!local) {
        local = calendarIn(zone.release());
    } else if (*zone != local->getTimeZone()) {
        local->adoptTimeZone(zone.release());
    }
    return local.get();
}

// The calendar of a named zone; the process's one for a name the database does not know.
icu::Calendar* zoneCalendar(const std::string& name) {
    auto& named = calendars().named;
    auto found = named.find(name);
    if (found == named.end()) {
        if (named.size() >= 256) named.clear();  // a bound for files that name many zones
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
        bool known = zone && *zone != icu::TimeZone::getUnknown();
        found = named.emplace(name, known ? calendarIn(zone.release()) : nullptr).first;
    }
    return found->second ? found->second.get() : localCalendar();
}

std::unique_ptr<icu::Calendar> currentCalendar() {
    icu::Calendar* local = localCalendar();
    return std::unique_ptr<icu::Calendar>(local ? local->clone() : nullptr);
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

    int numbers[6] = {};
    if (const int count = readLocalForm(text, numbers)) {
        size_t dot = text.find('.');
        std::string fractionDigits = dot == std::string::npos ? "" : text.substr(dot + 1);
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

    // A full date-time with a fraction of any length and a zone: the fraction is kept to the
    // nanosecond, the rest read as an internet date-time.
    FormReader in(text);
    int fields[6];
    if (readDateTime(in, fields)) {
        const size_t secondsEnd = in.position();
        std::optional<std::string_view> fractionDigits;
        if (in.skip('.')) fractionDigits = in.digitRun();
        const size_t zoneStart = in.position();
        if ((fractionDigits || zoneStart == secondsEnd) && readZone(in) && in.atEnd()) {
            const std::string whole = text.substr(0, secondsEnd) + text.substr(zoneStart);
            if (std::optional<Instant> parsed = parseInternetDateTime(whole, false)) {
                int64_t fraction =
                    fractionDigits ? parseFractionalNanoseconds(std::string(*fractionDigits)) : 0;
                int64_t s = roundedSeconds(*parsed);
                Moment moment;
                moment.date = fraction != 0 ? static_cast<double>(s) + fraction / 1e9 : *parsed;
                moment.referenceNanoseconds = referenceNanoseconds(s, fraction);
                return moment;
            }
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
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                             icu::Locale("en_US_POSIX"), status);
    std::unique_ptr<icu::Calendar> calendar = currentCalendar();
    if (U_FAILURE(status) || !calendar) return nullptr;
    formatter->adoptCalendar(calendar.release());  // the same calendar the parser resolves with
    return formatter;
}

std::string day(Instant instant) {
    // Made once a thread, and again only when the process's zone has changed: a listing prints
    // a day for each of hundreds of records.
    thread_local std::unique_ptr<icu::SimpleDateFormat> formatter;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!formatter || *zone != formatter->getTimeZone()) formatter = localFormatter("yyyy-MM-dd");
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
    icu::Calendar* calendar = zone ? zoneCalendar(*zone) : localCalendar();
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
