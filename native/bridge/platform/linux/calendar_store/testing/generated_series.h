#pragma once

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/calendar_store/testing/zones.h"

namespace olvex::platform::testing {

inline const std::string kBerlin = berlinZone();

// Event files of one VEVENT series each (UID "u" unless told), from a seed: rules of every
// frequency, COUNT and UNTIL, BYxxx parts, extra and excluded dates, moved occurrences, zoned (with
// and without VTIMEZONE), floating, UTC and all-day times, some starting on the days the clocks
// change.
class GeneratedSeries {
  public:
    explicit GeneratedSeries(unsigned seed) : random_(seed) {}

    std::string object(const std::string& uid = "u") {
        std::string body;
        zone_ = pick(5);
        if (zone_ == 1) body += kBerlin;
        day_ = pick(6) == 0 ? pick(3) * 217 + 88 : pick(5 * 365);  // some on the change days
        hour_ = pick(24);
        body += "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + property("DTSTART", day_, hour_);
        switch (pick(4)) {
            case 0:
                break;
            case 1:
                body += property("DTEND", day_ + (zone_ == 4 ? 1 : 0), hour_ + 1);
                break;
            case 2:
                body += property("DTEND", day_ + 3, hour_);
                break;
            default:
                body += zone_ == 4 ? "DURATION:P2D\r\n" : "DURATION:PT90M\r\n";
        }
        bool series = pick(5) != 0;
        if (series) body += "RRULE:" + rule() + "\r\n";
        if (series && pick(4) == 0) body += "RRULE:" + rule() + "\r\n";
        if (pick(6) == 0) body += property("RDATE", day_ + pick(400), hour_);
        if (series && pick(3) == 0) body += property("EXDATE", day_ + 7, hour_);
        body += "END:VEVENT\r\n";
        for (int n = series ? pick(3) : 0; n > 0; --n) {
            int original = day_ + 7 * (1 + pick(30)), moved = original + pick(90) - 45;
            body += "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" +
                    property("RECURRENCE-ID", original, hour_) + property("DTSTART", moved, hour_) +
                    property("DTEND", moved, hour_ + 1) + "END:VEVENT\r\n";
        }
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body +
               "END:VCALENDAR\r\n";
    }

    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  private:
    // Day 0 is 2024-01-01; 88 + 217 k fall near the changes of 2024-03-31 and later ones.
    static std::string date(int day) {
        std::tm t{};
        t.tm_year = 124;
        t.tm_mday = 1 + day;
        timegm(&t);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d", &t);
        return text;
    }

    std::string stamp(int day, int hour, bool utc) {
        char time[16];
        std::snprintf(time, sizeof time, "T%02d%02d00", hour % 24, 30 * (hour % 2));
        return date(day + hour / 24) + time + (utc ? "Z" : "");
    }

    std::string property(const char* name, int day, int hour) {
        switch (zone_) {
            case 0:
                return std::string(name) + ":" + stamp(day, hour, true) + "\r\n";
            case 1:
                return std::string(name) + ";TZID=Europe/Berlin:" + stamp(day, hour, false) +
                       "\r\n";
            case 2:
                return std::string(name) + ";TZID=America/New_York:" + stamp(day, hour, false) +
                       "\r\n";
            case 3:
                return std::string(name) + ":" + stamp(day, hour, false) + "\r\n";
            default:
                return std::string(name) + ";VALUE=DATE:" + date(day) + "\r\n";
        }
    }

    std::string rule() {
        // The BYxxx parts that make sense for each frequency (a rule that can never match only
        // spends the expansion's budget).
        static const std::vector<std::vector<const char*>> parts = {
            {"DAILY", "", ";BYDAY=MO,WE", ";BYMONTH=3,10"},
            {"WEEKLY", "", ";BYDAY=MO,WE", ";BYDAY=TU", ";WKST=SU;BYDAY=SA,SU"},
            {"MONTHLY", "", ";BYMONTHDAY=31", ";BYDAY=FR;BYSETPOS=-1", ";BYDAY=1MO"},
            {"YEARLY", "", ";BYMONTH=2;BYMONTHDAY=29", ";BYMONTH=3,10;BYDAY=-1SU"},
            {"HOURLY", "", ";BYDAY=SA"},
        };
        const auto& choice = parts[pick(pick(8) == 0 ? 5 : 4)];
        std::string r = std::string("FREQ=") + choice[0];
        if (pick(2)) r += ";INTERVAL=" + std::to_string(1 + pick(5));
        r += choice[pick(2) ? 1 : 1 + pick(static_cast<int>(choice.size()) - 1)];
        switch (pick(4)) {
            case 0:
                break;
            case 1:
                r += ";COUNT=" + std::to_string(1 + pick(60));
                break;
            default:
                r += ";UNTIL=" + (zone_ == 4 ? date(day_ + pick(700))
                                             : stamp(day_ + pick(700), hour_, zone_ != 3));
        }
        return r;
    }

    std::mt19937 random_;
    int zone_ = 0, day_ = 0, hour_ = 0;
};

}  // namespace olvex::platform::testing
