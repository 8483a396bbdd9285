#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "platform/linux/calendar_store/ical_expansion.h"
#include "platform/linux/calendar_store/ical_internal.h"

// Rules of a fixed period (by the second to weekly) stepped through here rather than by libical's
// iterator, whose single calls can scan minute by minute for centuries: each step here lands on
// the rule's own lattice (DTSTART plus a whole number of intervals) and skips at once to the next
// month, day, hour or minute that the rule's limits allow. And the quick test for rules of any
// frequency whose parts exclude each other, so that nothing is searched for them.
namespace olvex::platform::ical {
namespace {

namespace chr = std::chrono;

// Seconds on the axis a rule steps along: wall-clock seconds since 1970-01-01T00:00, every day
// 86,400 of them whatever the zone does (the arithmetic libical uses for DTSTART's fields), or
// elapsed seconds since the reference instant.
using Seconds = std::int64_t;
constexpr Seconds kMinute = 60, kHour = 3600, kDay = 86400, kWeek = 7 * kDay;
// Where the stepping stops in any case: libical's own last year.
constexpr int kLastYear = 2582;

Seconds floorDiv(Seconds a, Seconds b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
Seconds ceilDiv(Seconds a, Seconds b) {
    return -floorDiv(-a, b);
}

Seconds dayNumber(int year, int month, int day) {
    return chr::sys_days{chr::year{year} / month / day}.time_since_epoch().count();
}

Seconds wallSeconds(const icaltimetype& t) {
    Seconds w = dayNumber(t.year, t.month, t.day) * kDay;
    return t.is_date ? w : w + t.hour * kHour + t.minute * kMinute + t.second;
}

// The fields of a wall time, weekdays numbered as libical does (1 is Sunday).
struct Fields {
    int year, month, day, hour, minute, second, weekday, yearDay, monthLength, yearLength;
};

Fields fieldsOf(Seconds w) {
    Seconds days = floorDiv(w, kDay), s = w - days * kDay;
    chr::sys_days date{chr::days{days}};
    chr::year_month_day ymd{date};
    int year = static_cast<int>(ymd.year());
    unsigned month = static_cast<unsigned>(ymd.month());
    auto last = chr::year_month_day_last{ymd.year(), chr::month_day_last{ymd.month()}};
    return Fields{year,
                  static_cast<int>(month),
                  static_cast<int>(static_cast<unsigned>(ymd.day())),
                  static_cast<int>(s / kHour),
                  static_cast<int>(s % kHour / kMinute),
                  static_cast<int>(s % kMinute),
                  static_cast<int>(chr::weekday{date}.c_encoding()) + 1,
                  static_cast<int>(days - dayNumber(year, 1, 1)) + 1,
                  static_cast<int>(static_cast<unsigned>(last.day())),
                  ymd.year().is_leap() ? 366 : 365};
}

icaltimetype timeAt(Seconds w, const icaltimetype& like) {
    Fields f = fieldsOf(w);
    icaltimetype t = like;
    t.year = f.year;
    t.month = f.month;
    t.day = f.day;
    if (!t.is_date) {
        t.hour = f.hour;
        t.minute = f.minute;
        t.second = f.second;
    }
    return t;
}

// The values of a time part in range, sorted and once each; `fallback` (DTSTART's) when the rule
// names none.
template <size_t N>
std::vector<int> timeValues(const short (&values)[N], int below, int fallback) {
    std::vector<int> out;
    for (int v : listOf(values)) {
        if (v >= 0 && v < below) out.push_back(v);
    }
    if (values[0] == ICAL_RECURRENCE_ARRAY_MAX) out.push_back(fallback);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool contains(const std::vector<int>& values, int v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// A day of the month or year named from either end (-1 is the last).
bool namesDay(const std::vector<int>& values, int day, int length) {
    return std::any_of(values.begin(), values.end(),
                       [&](int v) { return v == day || (v < 0 && length + v + 1 == day); });
}

// The smallest allowed value above `v`, or -1.
int nextAllowed(const std::vector<int>& allowed, int v) {
    auto it = std::upper_bound(allowed.begin(), allowed.end(), v);
    return it == allowed.end() ? -1 : *it;
}

Seconds unitOf(icalrecurrencetype_frequency f) {
    switch (f) {
        case ICAL_SECONDLY_RECURRENCE:
            return 1;
        case ICAL_MINUTELY_RECURRENCE:
            return kMinute;
        case ICAL_HOURLY_RECURRENCE:
            return kHour;
        case ICAL_DAILY_RECURRENCE:
            return kDay;
        default:
            return kWeek;
    }
}

// Emits the instances of one period, `count` of them, rising with i (at(i) their seconds): the
// ones BYSETPOS picks when `positions` names any, else every one from the first at or after
// `from` (found by halving). False when emit() stopped the walk.
template <class At, class Emit>
bool emitPeriod(Seconds count, const std::vector<int>& positions, Seconds from, const At& at,
                const Emit& emit) {
    if (!positions.empty()) {
        std::vector<Seconds> chosen;
        for (int pos : positions) {
            Seconds i = pos > 0 ? pos - 1 : count + pos;
            if (i >= 0 && i < count) chosen.push_back(i);
        }
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        return std::all_of(chosen.begin(), chosen.end(), emit);
    }
    Seconds lo = 0, hi = count;
    while (lo < hi) {
        Seconds mid = lo + (hi - lo) / 2;
        if (at(mid) < from) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (Seconds i = lo; i < count; ++i) {
        if (!emit(i)) return false;
    }
    return true;
}

// A rule read for stepping: what limits each period and what each period expands into. Periods
// are counted on an axis of seconds: wall time for days and weeks (a day is a day, whatever the
// clocks do), elapsed time for the finer frequencies in a zone (every two hours stays every two
// hours when the clocks change), with the parts read from the zone's wall time.
class Walk {
  public:
    Walk(const icalrecurrencetype& rule, const EventShape& shape)
        : zone_(shape.start.zone),
          first_(shape.start.time),
          dateOnly_(shape.start.time.is_date != 0),
          unit_(unitOf(rule.freq)),
          step_(unit_ * std::max<Seconds>(1, rule.interval)),
          elapsed_(unit_ < kDay && !dateOnly_ && !shape.start.zone.utc),
          months_(listOf(rule.by_month)),
          monthDays_(listOf(rule.by_month_day)),
          yearDays_(listOf(rule.by_year_day)),
          setPositions_(listOf(rule.by_set_pos)) {
        first_.zone = zone_.zone;
        start_ = elapsed_ ? axisOf(instantOf(first_, zone_)) : wallSeconds(first_);
        Fields f = fieldsOf(wallSeconds(first_));
        for (int day : listOf(rule.by_day)) {
            // Numbered weekdays name no day of these frequencies (a week has one of each).
            int weekday = icalrecurrencetype_day_day_of_week(static_cast<short>(day));
            if (unit_ == kWeek || icalrecurrencetype_day_position(static_cast<short>(day)) == 0)
                weekdays_.push_back(weekday);
        }
        hasWeekdays_ = rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX;
        // The parts finer than the period expand it (DTSTART's value when absent); the others
        // limit it.
        hours_ = timeValues(rule.by_hour, 24, f.hour);
        minutes_ = timeValues(rule.by_minute, 60, f.minute);
        seconds_ = timeValues(rule.by_second, 60, f.second);
        limitHours_ = unit_ <= kHour && rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX;
        limitMinutes_ = unit_ <= kMinute && rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX;
        limitSeconds_ = unit_ == 1 && rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX;
        std::vector<int> h = unit_ > kHour ? hours_ : std::vector<int>{0};
        std::vector<int> m = unit_ > kMinute ? minutes_ : std::vector<int>{0};
        std::vector<int> s = unit_ > 1 ? seconds_ : std::vector<int>{0};
        if (dateOnly_) h = m = s = {0};
        for (int hh : h)
            for (int mm : m)
                for (int ss : s) offsets_.push_back(hh * kHour + mm * kMinute + ss);
        // The lattice: periods start at DTSTART's period plus whole intervals.
        Seconds within = (unit_ >= kDay ? f.hour * kHour : 0) +
                         (unit_ >= kHour ? f.minute * kMinute : 0) +
                         (unit_ >= kMinute ? f.second : 0);
        origin_ = start_ - within;
        if (unit_ == kWeek) {
            int weekStart = rule.week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY
                                                               : static_cast<int>(rule.week_start);
            origin_ -= ((f.weekday - weekStart + 7) % 7) * kDay;
            weekStart_ = weekStart;
            if (weekdays_.empty()) weekdays_.push_back(f.weekday);
        }
    }

    // Visits the instances from `lower` to before `upper`, in order, while visit returns true
    // and steps remain.
    void run(StoreInstant lower, StoreInstant upper, long& steps, const WalkVisit& visit) {
        Seconds from = std::max(axisAt(lower), start_);
        // (The last year as UTC: converting so late a wall time in a zone makes libical work out
        // the zone's changes up to it, at every call.)
        Seconds last = dayNumber(kLastYear + 1, 1, 1) * kDay;
        Seconds end =
            std::min(axisAt(upper), elapsed_ ? last - static_cast<Seconds>(kReferenceUnix) : last);
        Seconds t = from - unit_ + 1;  // the period that holds `from`
        while (steps > 0) {
            --steps;
            Seconds p = origin_ + std::max<Seconds>(0, ceilDiv(t - origin_, step_)) * step_;
            if (p >= end) return;
            if (unit_ < kWeek) {
                if (Seconds skip = rejected(p); skip > p) {
                    t = skip;
                    continue;
                }
            }
            if (!expand(p, from, steps, visit)) return;
            // A day needs one instance however many times the rule names in it.
            t = dateOnly_ && unit_ < kDay ? floorDiv(p, kDay) * kDay + kDay : p + step_;
        }
    }

  private:
    static Seconds axisOf(StoreInstant at) { return static_cast<Seconds>(std::floor(at)); }
    // A point of the axis for an instant, and the wall time at a point.
    Seconds axisAt(StoreInstant at) const {
        return elapsed_ ? axisOf(at) : wallSeconds(wallOf(at, zone_, false));
    }
    Seconds wallAt(Seconds p) const {
        return elapsed_ ? wallSeconds(wallOf(static_cast<StoreInstant>(p), zone_, false)) : p;
    }
    // The first point whose wall time is `w` or later (in a zone, the first of a repeated hour).
    Seconds axisOfWall(Seconds w) const {
        return elapsed_ ? axisOf(instantOf(timeAt(w, first_), zone_)) : w;
    }

    // Where to look next when a limit rules out the period at p (p itself when none does).
    Seconds rejected(Seconds p) const {
        Seconds wall = wallAt(p);
        Fields f = fieldsOf(wall);
        Seconds day = floorDiv(wall, kDay) * kDay, next = wall;
        if (!months_.empty() && !contains(months_, f.month)) {
            next = day + (f.monthLength - f.day + 1) * kDay;
        } else if ((!monthDays_.empty() && !namesDay(monthDays_, f.day, f.monthLength)) ||
                   (!yearDays_.empty() && !namesDay(yearDays_, f.yearDay, f.yearLength)) ||
                   (hasWeekdays_ && !contains(weekdays_, f.weekday))) {
            next = day + kDay;
        } else if (limitHours_ && !contains(hours_, f.hour)) {
            int h = nextAllowed(hours_, f.hour);
            next = h < 0 ? day + kDay : day + h * kHour;
        } else if (limitMinutes_ && !contains(minutes_, f.minute)) {
            Seconds hour = day + f.hour * kHour;
            int m = nextAllowed(minutes_, f.minute);
            next = m < 0 ? hour + kHour : hour + m * kMinute;
        } else if (limitSeconds_ && !contains(seconds_, f.second)) {
            Seconds minute = day + f.hour * kHour + f.minute * kMinute;
            int s = nextAllowed(seconds_, f.second);
            next = s < 0 ? minute + kMinute : minute + s;
        }
        return next == wall ? p : std::max(p + 1, axisOfWall(next));
    }

    // The instances of the period at p (its days times its times, less what BYSETPOS leaves
    // out), from `from` on; false when visit has had enough.
    bool expand(Seconds p, Seconds from, long& steps, const WalkVisit& visit) {
        std::array<Seconds, 7> days{p};
        size_t dayCount = 1;
        if (unit_ == kWeek) {
            dayCount = 0;
            for (int offset = 0; offset < 7; ++offset) {
                Seconds day = p + offset * kDay;
                int weekday = (weekStart_ - 1 + offset) % 7 + 1;
                if (!contains(weekdays_, weekday)) continue;
                if (!months_.empty() && !contains(months_, fieldsOf(day).month)) continue;
                days[dayCount++] = day;
            }
        }
        Seconds count = static_cast<Seconds>(dayCount * offsets_.size());
        auto at = [&](Seconds i) {
            return days[static_cast<size_t>(i) / offsets_.size()] +
                   offsets_[static_cast<size_t>(i) % offsets_.size()];
        };
        auto emit = [&](Seconds i) {
            Seconds w = at(i);
            if (w < from) return true;
            if (steps <= 0) return false;
            --steps;
            if (elapsed_) {
                auto instant = static_cast<StoreInstant>(w);
                icaltimetype t = wallOf(instant, zone_, false);
                t.zone = first_.zone;
                return visit(t, instant);
            }
            icaltimetype t = timeAt(w, first_);
            return visit(t, instantOf(t, zone_));
        };
        return emitPeriod(count, setPositions_, from, at, emit);
    }

    Zone zone_;
    icaltimetype first_;
    bool dateOnly_;
    Seconds unit_, step_;
    bool elapsed_;
    Seconds start_ = 0, origin_ = 0;
    int weekStart_ = ICAL_MONDAY_WEEKDAY;
    std::vector<int> months_, monthDays_, yearDays_, setPositions_, weekdays_;
    bool hasWeekdays_ = false;
    std::vector<int> hours_, minutes_, seconds_;
    bool limitHours_ = false, limitMinutes_ = false, limitSeconds_ = false;
    std::vector<Seconds> offsets_;  // the times of a period that the rule names, from its start
};

// A monthly or yearly rule: each period (a month, or a year) is the set of its days that every
// BYxxx part allows, times the times of day the rule names; BYSETPOS picks from that whole set
// of instants. Periods are stepped in wall time (days for a DATE start) and cost a step for each
// month they span, so that a year costs what its twelve months would.
class PeriodWalk {
  public:
    PeriodWalk(const icalrecurrencetype& rule, const EventShape& shape)
        : zone_(shape.start.zone),
          first_(shape.start.time),
          yearly_(rule.freq == ICAL_YEARLY_RECURRENCE),
          interval_(std::max<int>(1, rule.interval)),
          months_(listOf(rule.by_month)),
          weekNumbers_(listOf(rule.by_week_no)),
          yearDays_(listOf(rule.by_year_day)),
          monthDays_(listOf(rule.by_month_day)),
          setPositions_(listOf(rule.by_set_pos)) {
        first_.zone = zone_.zone;
        start_ = wallSeconds(first_);
        weekStart_ = rule.week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY
                                                        : static_cast<int>(rule.week_start);
        for (int day : listOf(rule.by_day)) {
            int weekday = icalrecurrencetype_day_day_of_week(static_cast<short>(day));
            int position = icalrecurrencetype_day_position(static_cast<short>(day));
            if (position == 0) {
                weekdays_.push_back(weekday);
            } else {
                numbered_.emplace_back(weekday, position);
            }
        }
        // What a rule that names no day stands for: DTSTART's day of the month, and for a yearly
        // rule without months DTSTART's month.
        if (weekdays_.empty() && numbered_.empty() && weekNumbers_.empty() && yearDays_.empty() &&
            monthDays_.empty()) {
            monthDays_.push_back(first_.day);
            if (yearly_ && months_.empty()) months_.push_back(first_.month);
        }
        Fields f = fieldsOf(start_);
        if (first_.is_date) {
            times_ = {0};
        } else {
            for (int h : timeValues(rule.by_hour, 24, f.hour))
                for (int m : timeValues(rule.by_minute, 60, f.minute))
                    for (int s : timeValues(rule.by_second, 60, f.second))
                        times_.push_back(h * kHour + m * kMinute + s);
        }
        firstMonth_ = f.year * 12 + (f.month - 1);
    }

    void run(StoreInstant lower, StoreInstant upper, long& steps, const WalkVisit& visit) {
        Seconds from = std::max(wallAt(lower), start_);
        Seconds end = std::min(wallAt(upper), dayNumber(kLastYear + 1, 1, 1) * kDay);
        // The months of a period, and the first period that can hold `from`.
        int span = yearly_ ? 12 : 1, stride = span * interval_;
        Fields at = fieldsOf(from);
        int monthOfFrom = at.year * 12 + (at.month - 1);
        int period =
            yearly_ ? (at.year - first_.year) / interval_ : (monthOfFrom - firstMonth_) / interval_;
        for (;; ++period) {
            if (steps < span) return;
            steps -= span;
            int month = firstMonth_ - (yearly_ ? first_.month - 1 : 0) + period * stride;
            int year = month / 12;
            if (dayNumber(year, month % 12 + 1, 1) * kDay >= end) return;
            if (!expand(year, month % 12 + 1, from, end, steps, visit)) return;
        }
    }

  private:
    Seconds wallAt(StoreInstant at) const {
        return wallSeconds(wallOf(at, zone_, first_.is_date != 0));
    }

    // Whether the day (a day number, of `year`) is in a week the rule names: weeks begin on WKST,
    // week 1 is the first with four days in its year, and a week late in December may be the
    // next year's first or one early in January the last year's last.
    bool inNamedWeek(Seconds day, int year) const {
        auto weekOne = [&](int y) {
            Seconds jan4 = dayNumber(y, 1, 4);
            int weekday =
                static_cast<int>(chr::weekday{chr::sys_days{chr::days{jan4}}}.c_encoding()) + 1;
            return jan4 - (weekday - weekStart_ + 7) % 7;
        };
        Seconds a = weekOne(year), b = weekOne(year + 1);
        Seconds begins = a, ends = b;
        if (day < a) {
            begins = weekOne(year - 1);
            ends = a;
        } else if (day >= b) {
            begins = b;
            ends = weekOne(year + 2);
        }
        int week = static_cast<int>((day - begins) / 7) + 1,
            weeks = static_cast<int>((ends - begins) / 7);
        return contains(weekNumbers_, week) || contains(weekNumbers_, week - weeks - 1);
    }

    // The days of the month (or of the year, month 0) that the rule's parts allow, as day numbers.
    void daysOf(int year, int month, std::vector<Seconds>& out) const {
        out.clear();
        Seconds jan1 = dayNumber(year, 1, 1);
        int yearLength = chr::year{year}.is_leap() ? 366 : 365;
        int firstMonth = yearly_ ? 1 : month, lastMonth = yearly_ ? 12 : month;
        for (int m = firstMonth; m <= lastMonth; ++m) {
            if (!months_.empty() && !contains(months_, m)) continue;
            Seconds monthStart = dayNumber(year, m, 1);
            int length =
                static_cast<int>(dayNumber(m == 12 ? year + 1 : year, m % 12 + 1, 1) - monthStart);
            int weekdayOfFirst =
                static_cast<int>(chr::weekday{chr::sys_days{chr::days{monthStart}}}.c_encoding()) +
                1;
            // Numbered weekdays count within the month, or within the year for a yearly rule
            // without months.
            bool inYear = yearly_ && months_.empty();
            Seconds rangeStart = inYear ? jan1 : monthStart;
            int rangeLength = inYear ? yearLength : length;
            int weekdayOfRange =
                inYear
                    ? static_cast<int>(chr::weekday{chr::sys_days{chr::days{jan1}}}.c_encoding()) +
                          1
                    : weekdayOfFirst;
            for (int d = 1; d <= length; ++d) {
                Seconds day = monthStart + d - 1;
                int weekday = (weekdayOfFirst - 1 + d - 1) % 7 + 1;
                int yearDay = static_cast<int>(day - jan1) + 1;
                if (!monthDays_.empty() && !namesDay(monthDays_, d, length)) continue;
                if (!yearDays_.empty() && !namesDay(yearDays_, yearDay, yearLength)) continue;
                if (!weekNumbers_.empty() && !inNamedWeek(day, year)) continue;
                if (!weekdays_.empty() || !numbered_.empty()) {
                    bool named = contains(weekdays_, weekday);
                    int index = static_cast<int>(day - rangeStart);  // 0-based within the range
                    for (auto [w, position] : numbered_) {
                        if (named) break;
                        if (w != weekday) continue;
                        // The n-th such weekday of the range, counted from either end.
                        int firstOf = (w - weekdayOfRange + 7) % 7;
                        int n = position > 0 ? (index - firstOf) / 7 + 1
                                             : -((rangeLength - 1 - index) / 7 + 1);
                        named = n == position;
                    }
                    if (!named) continue;
                }
                out.push_back(day);
            }
        }
    }

    bool expand(int year, int month, Seconds from, Seconds end, long& steps,
                const WalkVisit& visit) {
        daysOf(year, month, days_);
        auto count = static_cast<Seconds>(days_.size() * times_.size());
        auto at = [&](Seconds i) {
            return days_[static_cast<size_t>(i) / times_.size()] * kDay +
                   times_[static_cast<size_t>(i) % times_.size()];
        };
        auto emit = [&](Seconds i) {
            Seconds w = at(i);
            if (w < from) return true;
            if (w >= end || steps <= 0) return false;
            --steps;
            icaltimetype t = timeAt(w, first_);
            return visit(t, instantOf(t, zone_));
        };
        return emitPeriod(count, setPositions_, from, at, emit);
    }

    Zone zone_;
    icaltimetype first_;
    bool yearly_;
    int interval_;
    Seconds start_ = 0;
    int firstMonth_ = 0;  // DTSTART's month counted from year 0
    int weekStart_ = ICAL_MONDAY_WEEKDAY;
    std::vector<int> months_, weekNumbers_, yearDays_, monthDays_, setPositions_, weekdays_;
    std::vector<std::pair<int, int>> numbered_;  // weekday and position (2MO, -1FR)
    std::vector<Seconds> times_;                 // the times of a day, from midnight
    std::vector<Seconds> days_;
};

// The lengths a month can have.
std::vector<int> monthLengths(int month) {
    if (month == 2) return {28, 29};
    if (month == 4 || month == 6 || month == 9 || month == 11) return {30};
    return {31};
}

// Whether the n-th weekday of a month or year (2MO, -1FR) can fall on a day of it.
bool weekdayCanFall(int position, int day, int length) {
    if (position > 0) return day > 7 * (position - 1) && day <= 7 * position;
    return day > length + 7 * position && day <= length + 7 * (position + 1);
}

size_t sizeOf(const short* values, size_t n) {
    size_t c = 0;
    while (c < n && values[c] != ICAL_RECURRENCE_ARRAY_MAX) ++c;
    return c;
}

// What decides, for the quick test, which days a rule can name.
struct DayParts {
    std::vector<int> months, monthDays, yearDays;
    std::vector<int> positions;     // of the numbered weekdays, when the rule names only such
    bool positionsInMonth = false;  // counted within the month (else within the year)
    bool leapYears = true, commonYears = true;  // whether the rule reaches years of each kind
};

DayParts dayPartsOf(const icalrecurrencetype& rule, const icaltimetype& first) {
    bool monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
    bool yearly = rule.freq == ICAL_YEARLY_RECURRENCE;
    DayParts d{listOf(rule.by_month), listOf(rule.by_month_day), listOf(rule.by_year_day)};
    auto byDay = listOf(rule.by_day);
    bool byWeek = rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX;
    // What stands for the days a monthly or yearly rule does not name: DTSTART's day, and for a
    // yearly rule without months DTSTART's month.
    bool byMonth = !d.months.empty();
    if ((monthly || yearly) && d.monthDays.empty() && byDay.empty() && d.yearDays.empty() &&
        !byWeek) {
        d.monthDays.push_back(first.day);
        if (yearly && !byMonth) d.months.push_back(first.month);
    }
    if (d.months.empty()) {
        for (int m = 1; m <= 12; ++m) d.months.push_back(m);
    }
    // A monthly rule reaches only the months its interval steps onto.
    if (monthly && rule.interval > 1) {
        int g = std::gcd(static_cast<int>(rule.interval), 12);
        std::erase_if(d.months, [&](int m) { return ((m - first.month) % g + g) % g != 0; });
    }
    // A rule that steps by whole years reaches leap years (or common ones) only on some starts.
    int years =
        yearly ? rule.interval : (monthly && rule.interval % 12 == 0 ? rule.interval / 12 : 1);
    if (years > 1) {
        d.leapYears = d.commonYears = false;
        for (int k = 0; k < 400; ++k) {
            bool leap = chr::year{first.year + k * years}.is_leap();
            d.leapYears = d.leapYears || leap;
            d.commonYears = d.commonYears || !leap;
        }
    }
    bool plain = false;
    for (int day : byDay) {
        int position = icalrecurrencetype_day_position(static_cast<short>(day));
        plain = plain || position == 0;
        d.positions.push_back(position);
    }
    if (plain || byWeek) d.positions.clear();
    d.positionsInMonth = monthly || byMonth;
    return d;
}

// Whether some day of some year fits the parts.
bool someDayFits(const DayParts& d) {
    for (int m : d.months) {
        for (int length : monthLengths(m)) {
            for (int day = 1; day <= length; ++day) {
                if (!d.monthDays.empty() && !namesDay(d.monthDays, day, length)) continue;
                auto falls = [&](int at, int in) {
                    return std::any_of(d.positions.begin(), d.positions.end(),
                                       [&](int p) { return weekdayCanFall(p, at, in); });
                };
                if (d.positionsInMonth && !d.positions.empty() && !falls(day, length)) continue;
                for (int year : {2023, 2024}) {
                    bool leap = year == 2024;
                    if ((leap && !d.leapYears) || (!leap && !d.commonYears)) continue;
                    if (m == 2 && length != (leap ? 29 : 28)) continue;
                    int yearDay = static_cast<int>(dayNumber(year, m, day) - dayNumber(year, 1, 1));
                    int yearLength = leap ? 366 : 365;
                    if (!d.yearDays.empty() && !namesDay(d.yearDays, yearDay + 1, yearLength))
                        continue;
                    if (!d.positionsInMonth && !d.positions.empty() &&
                        !falls(yearDay + 1, yearLength))
                        continue;
                    return true;
                }
            }
        }
    }
    return false;
}

// Whether every BYSETPOS of a monthly or yearly rule lies beyond the largest set it can make.
bool setPositionsBeyond(const icalrecurrencetype& rule, const DayParts& d) {
    auto positions = listOf(rule.by_set_pos);
    bool yearly = rule.freq == ICAL_YEARLY_RECURRENCE;
    if (positions.empty() || (!yearly && rule.freq != ICAL_MONTHLY_RECURRENCE)) return false;
    size_t days = yearly ? 366 : 31;
    if (!d.yearDays.empty()) days = std::min(days, d.yearDays.size());
    if (!d.monthDays.empty())
        days = std::min(days, d.monthDays.size() * (yearly ? d.months.size() : 1));
    // A weekday falls at most five times in a month and 53 times in a year, a numbered one once.
    auto byDay = listOf(rule.by_day);
    if (!byDay.empty() && rule.by_week_no[0] == ICAL_RECURRENCE_ARRAY_MAX) {
        size_t periods = d.positionsInMonth && yearly ? d.months.size() : 1;
        size_t weekdays = 0;
        for (int day : byDay) {
            bool plain = icalrecurrencetype_day_position(static_cast<short>(day)) == 0;
            weekdays += plain ? (d.positionsInMonth ? 5 : 53) * periods : periods;
        }
        days = std::min(days, weekdays);
    }
    size_t times = std::max<size_t>(1, sizeOf(rule.by_hour, ICAL_BY_HOUR_SIZE)) *
                   std::max<size_t>(1, sizeOf(rule.by_minute, ICAL_BY_MINUTE_SIZE)) *
                   std::max<size_t>(1, sizeOf(rule.by_second, ICAL_BY_SECOND_SIZE));
    return std::all_of(positions.begin(), positions.end(),
                       [&](int p) { return static_cast<size_t>(std::abs(p)) > days * times; });
}

// Whether a frequency allows the rule's parts and DTSTART is a time libical steps from: what
// libical's iterator refuses has no instances.
bool walkable(const icalrecurrencetype& rule, const icaltimetype& t) {
    auto has = [](const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; };
    if (has(rule.by_week_no) && rule.freq != ICAL_YEARLY_RECURRENCE) return false;
    if (rule.freq >= ICAL_DAILY_RECURRENCE && rule.freq <= ICAL_MONTHLY_RECURRENCE &&
        has(rule.by_year_day))
        return false;
    if (rule.freq == ICAL_WEEKLY_RECURRENCE && has(rule.by_month_day)) return false;
    return t.year >= 0 && t.year <= kLastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= icaltime_days_in_month(t.month, t.year) &&
           (t.is_date || (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
                          t.second >= 0 && t.second < 60));
}

}  // namespace

bool walksItself(const icalrecurrencetype& rule) {
    return (!rule.rscale || std::string_view(rule.rscale) == "GREGORIAN") &&
           rule.freq >= ICAL_SECONDLY_RECURRENCE && rule.freq <= ICAL_YEARLY_RECURRENCE;
}

void walkRule(const icalrecurrencetype& rule, const EventShape& shape, StoreInstant lower,
              StoreInstant upper, long& steps, const WalkVisit& visit) {
    if (!walkable(rule, shape.start.time)) return;
    if (rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE) {
        PeriodWalk(rule, shape).run(lower, upper, steps, visit);
    } else {
        Walk(rule, shape).run(lower, upper, steps, visit);
    }
}

bool neverOccurs(const icalrecurrencetype& rule, const icaltimetype& first) {
    bool finer = rule.freq != ICAL_MONTHLY_RECURRENCE && rule.freq != ICAL_YEARLY_RECURRENCE;
    // Below a month, a numbered weekday names no day (a week has one of each weekday).
    if (finer && rule.freq != ICAL_WEEKLY_RECURRENCE &&
        rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
        auto days = listOf(rule.by_day);
        if (std::none_of(days.begin(), days.end(), [](int day) {
                return icalrecurrencetype_day_position(static_cast<short>(day)) == 0;
            })) {
            return true;
        }
    }
    DayParts d = dayPartsOf(rule, first);
    if (finer) d.positions.clear();
    return !someDayFits(d) || setPositionsBeyond(rule, d);
}

std::optional<long> countedReachDays(const icalrecurrencetype& rule, std::string_view start) {
    if (rule.count <= 0 || !walksItself(rule)) return std::nullopt;
    std::string text(start.substr(0, 15));
    icaltimetype first = icaltime_from_string(text.c_str());
    if (icaltime_is_null_time(first) || !walkable(rule, first)) return std::nullopt;
    EventShape shape;
    shape.start = When{first, *systemZone("UTC")};
    shape.start.time.zone = shape.start.zone.zone;
    long steps = kSeriesSteps, n = 0;
    Seconds last = wallSeconds(first);
    StoreInstant end = static_cast<double>(dayNumber(kLastYear + 1, 1, 1) * kDay) - kReferenceUnix;
    walkRule(rule, shape, instantOf(shape.start.time, shape.start.zone), end, steps,
             [&](const icaltimetype& t, StoreInstant) {
                 last = wallSeconds(t);
                 return ++n < rule.count;
             });
    // A walk that ran out of steps before the count may have stopped short of the end.
    if (n < rule.count && steps <= 0) return std::nullopt;
    return static_cast<long>(floorDiv(last, kDay) - floorDiv(wallSeconds(first), kDay));
}

}  // namespace olvex::platform::ical
