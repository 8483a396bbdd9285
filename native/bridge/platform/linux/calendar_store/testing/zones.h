#pragma once

#include <string>
#include <string_view>

namespace olvex::platform::testing {

// Europe/Berlin as calendar programs commonly write it (CET, summer time from the last Sunday of
// March to the last Sunday of October), in the line ends of the file it goes into.
inline std::string berlinZone(std::string_view newline = "\r\n") {
    std::string out;
    for (const char* line :
         {"BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "BEGIN:STANDARD", "DTSTART:19701025T030000",
          "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
          "END:STANDARD", "BEGIN:DAYLIGHT", "DTSTART:19700329T020000",
          "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
          "END:DAYLIGHT", "END:VTIMEZONE"}) {
        out += line;
        out += newline;
    }
    return out;
}

}  // namespace olvex::platform::testing
