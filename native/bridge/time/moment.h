#pragma once

#include <unicode/smpdtfmt.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace olvex {

// Seconds since the reference instant 2001-01-01T00:00:00Z, as the Mac counts time.
using Instant = double;

// Seconds between the Unix epoch and the reference instant.
inline constexpr int64_t REFERENCE_UNIX_SECONDS = 978307200;

struct Moment {
    Instant date = 0;
    bool dayOnly = false;
    int64_t referenceNanoseconds = 0;  // saturating at the Int64 bounds
};

// Reads a day, a local time or a time with an offset; option is the name without dashes.
Moment parseMoment(const std::string& text, const std::string& option);

int64_t parseFractionalNanoseconds(const std::string& digits);
int64_t referenceNanoseconds(int64_t wholeSeconds, int64_t subsecondNanoseconds);

// 2026-11-18T09:30:00+01:00 (or ...Z) in the process's time zone, no fraction.
std::string stamp(Instant instant);
// yyyy-MM-dd in the process's time zone.
std::string day(Instant instant);

// A formatter with the fixed locale en_US_POSIX (Western digits, Gregorian years), the
// process's current time zone and the pattern; null if ICU cannot make one.
std::unique_ptr<icu::SimpleDateFormat> localFormatter(const std::string& pattern);

// The same wall time one calendar day later, in the process's time zone (the start of the next
// day for a day's first instant), resolved as parseMoment resolves local times.
Instant nextLocalDay(Instant instant);

// The current instant.
Instant now();

// A wall-clock date and time, as calendar date components name it.
struct WallTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The wall time of an instant in the process's time zone.
WallTime wallTime(Instant instant);

// The instant of a wall time in the named zone (the process's zone when absent or unknown),
// resolved as parseMoment resolves local times; out-of-range fields roll over (day 32 is the
// first of the next month). Absent only when the calendar cannot resolve it.
std::optional<Instant> resolveWallTime(const WallTime& time,
                                       const std::optional<std::string>& zone = std::nullopt);

// The identifier of the process's time zone, such as Europe/Berlin.
std::string currentTimeZoneID();

}  // namespace olvex
