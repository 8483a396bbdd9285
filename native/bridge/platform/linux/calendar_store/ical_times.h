#pragma once

#include <string>

// Zones and times of the calendar store.
namespace olvex::platform::ical {

// The Olson name of the process's time zone (ICU's default, which follows TZ).
std::string processZoneName();

}  // namespace olvex::platform::ical
