#pragma once

#include <ctime>

#include "time/moment.h"

namespace olvex::testing {

// Seconds since the reference instant of a UTC wall time (tests only).
inline Instant utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<Instant>(timegm(&tm) - REFERENCE_UNIX_SECONDS);
}

}  // namespace olvex::testing
