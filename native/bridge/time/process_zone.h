#pragma once

#include <unicode/timezone.h>

#include <memory>
#include <string_view>

namespace olvex {

// The zone the C library takes for a value of TZ, as an ICU zone: an Olson name (with or
// without the leading colon, or a zone file named by its path), a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3" or "IST-5:30", and UTC for an empty or unreadable value. Two
// rare rules that ICU cannot express are read as UTC too: a change at a time before midnight
// or after 24:00, and a zero-based day of the year (n) after February. Null for a zone file
// whose zone ICU does not know, for which ICU's own reading of TZ stands.
std::unique_ptr<icu::TimeZone> zoneForTZ(std::string_view tz);

// Makes ICU's default zone, through which every local time is resolved, the one that TZ names,
// as any program reading TZ through the C library would. With TZ unset ICU's default is already
// the zone of /etc/localtime. Called once, at start.
void adoptZoneFromTZ();

}  // namespace olvex
