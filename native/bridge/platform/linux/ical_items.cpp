#include "platform/linux/ical_items.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace olvex::platform::ical {
namespace {

// Seconds between the Unix epoch and the Mac's reference instant, 2001-01-01T00:00:00Z.
constexpr double kReferenceUnix = 978307200;
constexpr const char* kProductId = "-//Olvex//olvex-apple//EN";
// The prefix libical puts before the Olson names of its own zones.
constexpr std::string_view kLibicalPrefix = "/freeassociation.sourceforge.net/";

// ---- time zones ------------------------------------------------------------------------------

// How a TZID (or its absence) resolves: floating (local), UTC, or a zone of libical.
struct Zone {
    icaltimezone* zone = nullptr;  // null and !utc: floating
    bool utc = false;
    std::string name;         // the Olson name reported as the event's time zone
    bool fromSystem = false;  // found in the system database (a VTIMEZONE must be written)
};

// Olson names as the zone database spells them; anything else (a path, "..") is not looked up
// there, since libical would read it as a file below the zone directory.
bool plausibleOlsonName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/') return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
              c == '+')) {
            return false;
        }
    }
    return name.find("//") == std::string_view::npos;
}

std::optional<Zone> systemZone(std::string name) {
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z") {
        return Zone{icaltimezone_get_utc_timezone(), true, "UTC", false};
    }
    if (!plausibleOlsonName(name)) return std::nullopt;
    static std::mutex lock;
    static std::map<std::string, icaltimezone*> cache;
    std::lock_guard guard(lock);
    auto [it, fresh] = cache.try_emplace(name, nullptr);
    if (fresh) it->second = icaltimezone_get_builtin_timezone(name.c_str());
    if (!it->second) return std::nullopt;
    return Zone{it->second, false, name, true};
}

std::optional<std::string> windowsZoneName(const std::string& tzid) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString id;
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(tzid), nullptr, id, status);
    if (U_FAILURE(status) || id.isEmpty()) return std::nullopt;
    std::string out;
    id.toUTF8String(out);
    return out;
}

// A TZID through the system database, then ICU's Windows names, then the file's VTIMEZONE; a
// zone found nowhere reads as floating.
Zone resolveZone(icalcomponent* calendar, const std::string& tzid) {
    if (tzid.empty()) return {};
    std::string name = tzid;
    if (name.starts_with(kLibicalPrefix)) name.erase(0, kLibicalPrefix.size());
    if (auto zone = systemZone(name)) return *zone;
    if (auto olson = windowsZoneName(tzid)) {
        if (auto zone = systemZone(*olson)) return *zone;
    }
    if (calendar) {
        if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid.c_str())) {
            return Zone{own, false, tzid, false};
        }
    }
    return {};
}

std::string tzidOf(icalproperty* property) {
    icalparameter* p = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = p ? icalparameter_get_tzid(p) : nullptr;
    return tzid ? tzid : "";
}

// ---- instants ----------------------------------------------------------------------------------

// A Gregorian calendar in the process's current zone, one per thread: making one costs far more
// than a conversion, and a listing converts thousands of dates. Null if ICU cannot make one.
icu::Calendar* localCalendar() {
    thread_local std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!calendar) {
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(),
                                                            status);
        if (U_FAILURE(status)) calendar.reset();
    } else if (*zone != calendar->getTimeZone()) {
        calendar->adoptTimeZone(zone.release());
    }
    return calendar.get();
}

StoreInstant localInstant(const icaltimetype& t) {
    icu::Calendar* calendar = localCalendar();
    if (!calendar) return 0;
    calendar->clear();
    if (t.is_date) {
        calendar->set(t.year, t.month - 1, t.day);
    } else {
        calendar->set(t.year, t.month - 1, t.day, t.hour, t.minute, t.second);
    }
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = calendar->getTime(status);
    return U_FAILURE(status) ? 0 : ms / 1000.0 - kReferenceUnix;
}

icaltimetype localWall(StoreInstant instant, bool isDate) {
    icaltimetype t = icaltime_null_time();
    icu::Calendar* calendar = localCalendar();
    if (!calendar) return t;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime((std::floor(instant) + kReferenceUnix) * 1000.0, status);
    t.year = calendar->get(UCAL_YEAR, status);
    if (calendar->get(UCAL_ERA, status) == icu::GregorianCalendar::BC) t.year = 1 - t.year;
    t.month = calendar->get(UCAL_MONTH, status) + 1;
    t.day = calendar->get(UCAL_DATE, status);
    if (isDate) {
        t.is_date = 1;
    } else {
        t.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
        t.minute = calendar->get(UCAL_MINUTE, status);
        t.second = calendar->get(UCAL_SECOND, status);
    }
    return t;
}

// A wall time (or a day) read in a zone; days are local days whatever their zone.
StoreInstant instantOf(icaltimetype t, const Zone& zone) {
    if (t.is_date || (!zone.zone && !icaltime_is_utc(t))) return localInstant(t);
    icaltimezone* z = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : zone.zone;
    t.zone = nullptr;
    return static_cast<double>(icaltime_as_timet_with_zone(t, z)) - kReferenceUnix;
}

icaltimetype wallOf(StoreInstant instant, const Zone& zone, bool isDate) {
    if (isDate || !zone.zone) return localWall(instant, isDate);
    auto t = icaltime_from_timet_with_zone(
        static_cast<time_t>(std::floor(instant) + kReferenceUnix), 0, zone.zone);
    t.zone = zone.utc ? icaltimezone_get_utc_timezone() : nullptr;
    return t;
}

icaltimetype utcTime(StoreInstant instant) {
    return icaltime_from_timet_with_zone(static_cast<time_t>(std::floor(instant) + kReferenceUnix),
                                         0, icaltimezone_get_utc_timezone());
}

StoreInstant nowInstant() {
    return static_cast<double>(std::time(nullptr)) - kReferenceUnix;
}

// A date-time property's value with the zone its TZID names.
struct When {
    icaltimetype time = icaltime_null_time();
    Zone zone;
};

std::optional<When> whenOf(icalcomponent* calendar, icalproperty* property) {
    if (!property) return std::nullopt;
    icalvalue* value = icalproperty_get_value(property);
    if (!value) return std::nullopt;
    icaltimetype t;
    switch (icalvalue_isa(value)) {
        case ICAL_DATE_VALUE:
        case ICAL_DATETIME_VALUE:
            t = icalvalue_get_datetime(value);
            break;
        case ICAL_DATETIMEPERIOD_VALUE: {
            auto dp = icalvalue_get_datetimeperiod(value);
            t = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
            break;
        }
        default:
            return std::nullopt;
    }
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
    When when{t, {}};
    if (!t.is_date && !icaltime_is_utc(t)) when.zone = resolveZone(calendar, tzidOf(property));
    if (icaltime_is_utc(t)) when.zone = *systemZone("UTC");
    return when;
}

std::optional<When> whenOf(icalcomponent* calendar, icalcomponent* c, icalproperty_kind kind) {
    return whenOf(calendar, icalcomponent_get_first_property(c, kind));
}

// ---- simple properties -------------------------------------------------------------------------

std::optional<std::string> textOf(icalcomponent* c, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(c, kind);
    if (!p) return std::nullopt;
    icalvalue* v = icalproperty_get_value(p);
    if (!v) return std::nullopt;
    const char* text = nullptr;
    switch (icalvalue_isa(v)) {
        case ICAL_TEXT_VALUE:
            text = icalvalue_get_text(v);
            break;
        case ICAL_URI_VALUE:
            text = icalvalue_get_uri(v);
            break;
        default:
            text = icalvalue_as_ical_string(v);
            break;
    }
    if (!text) return std::nullopt;
    return std::string(text);
}

void removeAll(icalcomponent* c, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

void setText(icalcomponent* c, icalproperty_kind kind, const std::optional<std::string>& text) {
    removeAll(c, kind);
    if (!text || text->empty()) return;
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, kind == ICAL_URL_PROPERTY ? icalvalue_new_uri(text->c_str())
                                                        : icalvalue_new_text(text->c_str()));
    icalcomponent_add_property(c, p);
}

// The last year in which an observance (STANDARD or DAYLIGHT) of a VTIMEZONE applies.
int lastYear(icalcomponent* observance) {
    int year = icalcomponent_get_dtstart(observance).year;
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
        auto rule = icalproperty_get_rrule(p);
        year = std::max(year, icaltime_is_null_time(rule.until) ? 9999 : rule.until.year);
    }
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(observance, ICAL_RDATE_PROPERTY)) {
        year = std::max(year, icalproperty_get_rdate(p).time.year);
    }
    return year;
}

// The system database's zones carry every transition since the 19th century; what we write
// keeps those from 1970 on (and always the latest observance), which is what items use.
void dropPastObservances(icalcomponent* vtimezone) {
    std::vector<std::pair<icalcomponent*, int>> observances;
    for (icalcomponent* o = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        observances.emplace_back(o, lastYear(o));
    }
    int latest = 0;
    for (const auto& [o, year] : observances) latest = std::max(latest, year);
    for (const auto& [o, year] : observances) {
        if (year >= 1970 || year == latest) continue;
        icalcomponent_remove_component(vtimezone, o);
        icalcomponent_free(o);
    }
}

// Every zone written by TZID gets its VTIMEZONE, once per object.
void ensureTimezone(icalcomponent* calendar, const Zone& zone) {
    if (!zone.fromSystem || !zone.zone) return;
    for (icalcomponent* t = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
         t; t = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(t, ICAL_TZID_PROPERTY);
        if (id && zone.name == icalproperty_get_tzid(id)) return;
    }
    icalcomponent* source = icaltimezone_get_component(zone.zone);
    if (!source) return;
    icalcomponent* copy = icalcomponent_new_clone(source);
    dropPastObservances(copy);
    removeAll(copy, ICAL_TZID_PROPERTY);
    icalcomponent_add_property(copy, icalproperty_new_tzid(zone.name.c_str()));
    icalcomponent_add_component(calendar, copy);
}

// A date-time property of kind: a day, a UTC time, a wall time with TZID, or floating.
icalproperty* timeProperty(icalcomponent* calendar, icalproperty_kind kind, StoreInstant instant,
                           bool isDate, const Zone& zone) {
    icaltimetype t = wallOf(instant, zone, isDate);
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, isDate ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
    if (!isDate && zone.zone && !zone.utc) {
        icalproperty_add_parameter(p, icalparameter_new_tzid(zone.name.c_str()));
        ensureTimezone(calendar, zone);
    }
    return p;
}

// ---- recurrence rules --------------------------------------------------------------------------

template <size_t N>
std::vector<int> listOf(const short (&values)[N]) {
    std::vector<int> out;
    for (size_t i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        out.push_back(values[i]);
    return out;
}

template <size_t N>
void fillList(short (&into)[N], const std::vector<int>& values) {
    size_t n = std::min(values.size(), N - 1);
    for (size_t i = 0; i < n; ++i) into[i] = static_cast<short>(values[i]);
    into[n] = ICAL_RECURRENCE_ARRAY_MAX;
}

// EventKit numbers daily to yearly 0 to 3; the finer frequencies get 4 (hourly) to 6 (secondly).
int frequencyNumber(icalrecurrencetype_frequency f) {
    switch (f) {
        case ICAL_DAILY_RECURRENCE:
            return 0;
        case ICAL_WEEKLY_RECURRENCE:
            return 1;
        case ICAL_MONTHLY_RECURRENCE:
            return 2;
        case ICAL_YEARLY_RECURRENCE:
            return 3;
        case ICAL_HOURLY_RECURRENCE:
            return 4;
        case ICAL_MINUTELY_RECURRENCE:
            return 5;
        case ICAL_SECONDLY_RECURRENCE:
            return 6;
        default:
            return -1;
    }
}

icalrecurrencetype_frequency frequencyOf(int n) {
    switch (n) {
        case 0:
            return ICAL_DAILY_RECURRENCE;
        case 1:
            return ICAL_WEEKLY_RECURRENCE;
        case 2:
            return ICAL_MONTHLY_RECURRENCE;
        case 3:
            return ICAL_YEARLY_RECURRENCE;
        case 4:
            return ICAL_HOURLY_RECURRENCE;
        case 5:
            return ICAL_MINUTELY_RECURRENCE;
        case 6:
            return ICAL_SECONDLY_RECURRENCE;
        default:
            return ICAL_NO_RECURRENCE;
    }
}

RecurrenceRule ruleOf(const icalrecurrencetype& r, const Zone& zone) {
    RecurrenceRule rule;
    rule.frequency = frequencyNumber(r.freq);
    rule.interval = r.interval > 0 ? r.interval : 1;
    for (int day : listOf(r.by_day)) {
        rule.daysOfTheWeek.push_back(
            {static_cast<int>(icalrecurrencetype_day_day_of_week(static_cast<short>(day))),
             icalrecurrencetype_day_position(static_cast<short>(day))});
    }
    rule.daysOfTheMonth = listOf(r.by_month_day);
    rule.daysOfTheYear = listOf(r.by_year_day);
    rule.weeksOfTheYear = listOf(r.by_week_no);
    rule.monthsOfTheYear = listOf(r.by_month);
    rule.setPositions = listOf(r.by_set_pos);
    if (!icaltime_is_null_time(r.until)) {
        rule.recurrenceEnd = RecurrenceEnd{instantOf(r.until, zone), 0};
    } else if (r.count > 0) {
        rule.recurrenceEnd = RecurrenceEnd{std::nullopt, r.count};
    }
    return rule;
}

// UNTIL takes the form of DTSTART: a day, floating, or UTC for a zoned start.
icaltimetype untilTime(StoreInstant instant, const When& start) {
    if (start.time.is_date) return localWall(instant, true);
    if (!start.zone.zone) return localWall(instant, false);
    return utcTime(instant);
}

icalrecurrencetype recurrenceOf(const RecurrenceRule& rule, const When& start) {
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    r.freq = frequencyOf(rule.frequency);
    r.interval = static_cast<short>(std::clamp(rule.interval, 1, 1000));
    std::vector<int> days;
    for (const auto& d : rule.daysOfTheWeek) {
        int encoded = std::clamp(d.dayOfTheWeek, 1, 7) + 8 * std::abs(d.weekNumber);
        days.push_back(d.weekNumber < 0 ? -encoded : encoded);
    }
    fillList(r.by_day, days);
    fillList(r.by_month_day, rule.daysOfTheMonth);
    fillList(r.by_year_day, rule.daysOfTheYear);
    fillList(r.by_week_no, rule.weeksOfTheYear);
    fillList(r.by_month, rule.monthsOfTheYear);
    fillList(r.by_set_pos, rule.setPositions);
    if (rule.recurrenceEnd) {
        if (rule.recurrenceEnd->endDate) {
            r.until = untilTime(*rule.recurrenceEnd->endDate, start);
        } else if (rule.recurrenceEnd->occurrenceCount > 0) {
            r.count = rule.recurrenceEnd->occurrenceCount;
        }
    }
    return r;
}

bool sameRules(const std::vector<RecurrenceRule>& a, const std::vector<RecurrenceRule>& b) {
    auto key = [](const RecurrenceRule& r) {
        std::vector<std::pair<int, int>> days;
        for (const auto& d : r.daysOfTheWeek) days.emplace_back(d.dayOfTheWeek, d.weekNumber);
        auto end = r.recurrenceEnd ? std::make_pair(r.recurrenceEnd->endDate.value_or(-1e300),
                                                    r.recurrenceEnd->occurrenceCount)
                                   : std::make_pair(-2e300, 0);
        return std::tuple(r.frequency, r.interval, days, r.daysOfTheMonth, r.daysOfTheYear,
                          r.weeksOfTheYear, r.monthsOfTheYear, r.setPositions, end);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const auto& x, const auto& y) { return key(x) == key(y); });
}

std::vector<RecurrenceRule> rulesOf(icalcomponent* c, const Zone& zone) {
    std::vector<RecurrenceRule> rules;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
        auto r = icalproperty_get_rrule(p);
        if (r.freq != ICAL_NO_RECURRENCE) rules.push_back(ruleOf(r, zone));
    }
    return rules;
}

// ---- alarms -----------------------------------------------------------------------------------

bool isLocationProperty(icalproperty* p) {
    const char* name = icalproperty_get_property_name(p);
    if (!name) return false;
    std::string_view n(name);
    return n == "X-APPLE-STRUCTURED-LOCATION" || n == "PROXIMITY" || n == "X-APPLE-PROXIMITY";
}

// `length` is the item's duration, so that a trigger related to the end counts from the start.
Alarm alarmOf(icalcomponent* valarm, double length) {
    Alarm alarm;
    if (icalproperty* p = icalcomponent_get_first_property(valarm, ICAL_TRIGGER_PROPERTY)) {
        icaltriggertype trigger = icalproperty_get_trigger(p);
        if (!icaltime_is_null_time(trigger.time)) {
            icaltimetype t = trigger.time;
            alarm.absoluteDate = instantOf(t, icaltime_is_utc(t) ? *systemZone("UTC") : Zone{});
        } else {
            alarm.relativeOffset = icaldurationtype_as_int(trigger.duration);
            icalparameter* related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END) {
                alarm.relativeOffset += length;
            }
        }
    }
    for (icalproperty* p = icalcomponent_get_first_property(valarm, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(valarm, ICAL_ANY_PROPERTY)) {
        if (!isLocationProperty(p)) continue;
        const char* title = icalproperty_get_parameter_as_string(p, "X-TITLE");
        const char* value = icalproperty_get_value_as_string(p);
        alarm.structuredLocation = StructuredLocation{title ? title : value ? value : ""};
    }
    return alarm;
}

std::vector<Alarm> alarmsOf(icalcomponent* c, double length) {
    std::vector<Alarm> alarms;
    for (icalcomponent* a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
        alarms.push_back(alarmOf(a, length));
    }
    return alarms;
}

bool sameAlarm(const Alarm& a, const Alarm& b) {
    return a.absoluteDate == b.absoluteDate && a.relativeOffset == b.relativeOffset &&
           a.structuredLocation.has_value() == b.structuredLocation.has_value() &&
           (!a.structuredLocation || a.structuredLocation->title == b.structuredLocation->title);
}

bool sameAlarms(const std::vector<Alarm>& a, const std::vector<Alarm>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameAlarm);
}

icalcomponent* newAlarm(const Alarm& alarm, const std::string& description) {
    icalcomponent* valarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(valarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icaltriggertype trigger{icaltime_null_time(), icaldurationtype_null_duration()};
    if (alarm.absoluteDate) {
        trigger.time = utcTime(*alarm.absoluteDate);
    } else {
        trigger.duration = icaldurationtype_from_int(
            static_cast<int>(std::clamp(std::round(alarm.relativeOffset), -1e9, 1e9)));
    }
    icalproperty* p = icalproperty_new_trigger(trigger);
    if (alarm.absoluteDate)
        icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATETIME));
    icalcomponent_add_property(valarm, p);
    icalcomponent_add_property(valarm, icalproperty_new_description(description.c_str()));
    return valarm;
}

// Keeps the VALARMs that match a wanted alarm (with what we do not read in them), drops the
// rest and makes new ones for the wanted alarms that none matched, in the wanted order.
void syncAlarms(icalcomponent* c, const std::vector<Alarm>& wanted, double length,
                const std::string& description) {
    std::vector<icalcomponent*> have;
    while (icalcomponent* a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(c, a);
        have.push_back(a);
    }
    for (const Alarm& alarm : wanted) {
        auto match = std::find_if(have.begin(), have.end(), [&](icalcomponent* a) {
            return a && sameAlarm(alarmOf(a, length), alarm);
        });
        if (match != have.end()) {
            icalcomponent_add_component(c, *match);
            *match = nullptr;
        } else {
            icalcomponent_add_component(c, newAlarm(alarm, description));
        }
    }
    for (icalcomponent* a : have) {
        if (a) icalcomponent_free(a);
    }
}

// ---- events -----------------------------------------------------------------------------------

// The parts of a VEVENT that do not change from one occurrence to the next.
struct EventShape {
    When start;
    bool allDay = false;
    int days = 1;        // length of an all-day event in days
    double seconds = 0;  // length of a timed event
};

std::optional<EventShape> shapeOf(icalcomponent* calendar, icalcomponent* c) {
    auto start = whenOf(calendar, c, ICAL_DTSTART_PROPERTY);
    if (!start) return std::nullopt;
    EventShape shape{*start, start->time.is_date != 0};
    auto end = whenOf(calendar, c, ICAL_DTEND_PROPERTY);
    icalproperty* duration = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY);
    if (shape.allDay) {
        if (end) {
            icaltimetype a = start->time, b = end->time;
            a.is_date = b.is_date = 1;
            shape.days = static_cast<int>((icaltime_as_timet(b) - icaltime_as_timet(a)) / 86400);
        } else if (duration) {
            shape.days = icaldurationtype_as_int(icalproperty_get_duration(duration)) / 86400;
        }
        shape.days = std::clamp(shape.days, 1, 36600);
    } else {
        if (end) {
            shape.seconds = instantOf(end->time, end->zone) - instantOf(start->time, start->zone);
        } else if (duration) {
            shape.seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
        }
        shape.seconds = std::max(0.0, shape.seconds);
    }
    return shape;
}

// Start and end of an occurrence that starts at wall time t.
std::pair<StoreInstant, StoreInstant> spanOf(const EventShape& shape, icaltimetype t) {
    StoreInstant start = instantOf(t, shape.start.zone);
    if (!shape.allDay) return {start, start + shape.seconds};
    icaltimetype last = t;
    icaltime_adjust(&last, shape.days, 0, 0, 0);
    return {start, localInstant(last) - 1};
}

int statusNumber(icalcomponent* c) {
    if (!icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)) return 0;
    switch (icalcomponent_get_status(c)) {
        case ICAL_STATUS_CONFIRMED:
            return 1;
        case ICAL_STATUS_TENTATIVE:
            return 2;
        case ICAL_STATUS_CANCELLED:
            return 3;
        default:
            return 0;
    }
}

int participantStatus(icalproperty* p) {
    icalparameter* stat = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
    if (!stat) return 1;  // iCalendar's default is NEEDS-ACTION
    switch (icalparameter_get_partstat(stat)) {
        case ICAL_PARTSTAT_NEEDSACTION:
            return 1;
        case ICAL_PARTSTAT_ACCEPTED:
            return 2;
        case ICAL_PARTSTAT_DECLINED:
            return 3;
        case ICAL_PARTSTAT_TENTATIVE:
            return 4;
        case ICAL_PARTSTAT_DELEGATED:
            return 5;
        case ICAL_PARTSTAT_COMPLETED:
            return 6;
        case ICAL_PARTSTAT_INPROCESS:
            return 7;
        default:
            return 0;
    }
}

std::optional<std::string> commonName(icalproperty* p) {
    icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER);
    const char* name = cn ? icalparameter_get_cn(cn) : nullptr;
    if (!name) return std::nullopt;
    return std::string(name);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::vector<Participant> attendeesOf(icalcomponent* c, const ReadContext& context) {
    std::vector<Participant> out;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
        Participant who{participantStatus(p), commonName(p)};
        if (const char* address = icalproperty_get_attendee(p)) {
            who.url = address;
            who.isCurrentUser =
                std::any_of(context.me.begin(), context.me.end(),
                            [&](const auto& me) { return equalsIgnoringCase(me, address); });
        }
        out.push_back(std::move(who));
    }
    return out;
}

// Everything of an event but its times.
Event eventBase(icalcomponent* c, const ReadContext& context, const EventShape& shape) {
    Event e;
    e.eventIdentifier = uidOf(c);
    e.calendar = context.calendar;
    e.title = textOf(c, ICAL_SUMMARY_PROPERTY);
    e.location = textOf(c, ICAL_LOCATION_PROPERTY);
    e.notes = textOf(c, ICAL_DESCRIPTION_PROPERTY);
    e.url = textOf(c, ICAL_URL_PROPERTY);
    e.allDay = shape.allDay;
    if (!shape.allDay && shape.start.zone.zone) e.timeZone = shape.start.zone.name;
    e.status = statusNumber(c);
    e.attendees = attendeesOf(c, context);
    if (icalproperty* o = icalcomponent_get_first_property(c, ICAL_ORGANIZER_PROPERTY)) {
        e.organizerName = commonName(o);
    }
    e.alarms = alarmsOf(c, shape.allDay ? shape.days * 86400.0 - 1 : shape.seconds);
    return e;
}

using Starts = std::vector<std::pair<icaltimetype, StoreInstant>>;

// The instances of one rule that start in [from, until), at most `most` of them, stepping
// through kMaxInstances at most. A rule without COUNT whose instances before `from` use up that
// bound (a rule by the second from years ago) is taken up again at `from`.
void ruleStarts(const icalrecurrencetype& rule, const EventShape& shape, StoreInstant from,
                StoreInstant until, size_t most, Starts& out) {
    icaltimetype first = shape.start.time;
    first.zone = shape.start.zone.zone;
    std::optional<StoreInstant> ruleEnd;
    if (!icaltime_is_null_time(rule.until)) ruleEnd = instantOf(rule.until, shape.start.zone);
    auto run = [&](icalrecur_iterator* it) {
        bool found = false;
        for (int n = 0; n < kMaxInstances && out.size() < most; ++n) {
            icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) return true;
            StoreInstant at = instantOf(t, shape.start.zone);
            if (at >= until || (ruleEnd && at > *ruleEnd)) return true;
            if (at >= from) {
                out.emplace_back(t, at);
                found = true;
            }
        }
        return found;
    };
    icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
    if (!it) return;
    bool done = run(it);
    icalrecur_iterator_free(it);
    if (done || rule.count > 0) return;
    it = icalrecur_iterator_new(rule, first);
    if (!it) return;
    icaltimetype resume = wallOf(from, shape.start.zone, shape.allDay);
    resume.zone = first.zone;
    if (icalrecur_iterator_set_start(it, resume)) run(it);
    icalrecur_iterator_free(it);
}

// The series' occurrences in [from, until) as wall times of its DTSTART zone with their
// instants, from RRULE and RDATE less EXDATE; the first `most` of each rule.
Starts seriesStarts(icalcomponent* calendar, icalcomponent* master, const EventShape& shape,
                    StoreInstant from, StoreInstant until, size_t most = kMaxOccurrences) {
    Starts starts;
    icaltimetype first = shape.start.time;
    first.zone = shape.start.zone.zone;
    bool hasRule = false;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        auto rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE) continue;
        hasRule = true;
        ruleStarts(rule, shape, from, until, starts.size() + most, starts);
    }
    if (!hasRule) starts.emplace_back(first, instantOf(first, shape.start.zone));
    std::erase_if(starts, [&](const auto& s) { return s.second < from || s.second >= until; });
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        if (auto when = whenOf(calendar, p)) {
            StoreInstant at = instantOf(when->time, when->zone);
            if (at >= from && at < until && starts.size() < 2 * kMaxOccurrences) {
                starts.emplace_back(wallOf(at, shape.start.zone, shape.allDay), at);
            }
        }
    }
    std::set<StoreInstant> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        if (auto when = whenOf(calendar, p)) excluded.insert(instantOf(when->time, when->zone));
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::set<StoreInstant> seen;
    std::erase_if(starts, [&](const auto& s) {
        return excluded.count(s.second) || !seen.insert(s.second).second;
    });
    return starts;
}

// How many instances a rule yields before an instant (what COUNT has used up by then).
int instancesBefore(const EventShape& shape, const icalrecurrencetype& rule, StoreInstant until) {
    icaltimetype first = shape.start.time;
    first.zone = shape.start.zone.zone;
    icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
    if (!it) return 0;
    int n = 0;
    for (; n < kMaxInstances; ++n) {
        icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t) || instantOf(t, shape.start.zone) >= until) break;
    }
    icalrecur_iterator_free(it);
    return n;
}

bool overlaps(StoreInstant s, StoreInstant e, StoreInstant start, StoreInstant end) {
    return s < end && (e > start || (e <= s && s >= start));
}

// An override component read as the detached occurrence it is.
std::optional<Event> overrideEvent(icalcomponent* calendar, icalcomponent* c,
                                   const ReadContext& context,
                                   const std::vector<RecurrenceRule>& seriesRules) {
    auto shape = shapeOf(calendar, c);
    auto original = recurrenceInstant(calendar, c);
    if (!shape || !original) return std::nullopt;
    Event e = eventBase(c, context, *shape);
    std::tie(e.startDate, e.endDate) = spanOf(*shape, shape->start.time);
    e.recurrenceRules = seriesRules;
    e.detached = true;
    e.occurrenceDate = original;
    return e;
}

bool repeats(icalcomponent* master) {
    return icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY);
}

}  // namespace

// ---- the screen ------------------------------------------------------------------------------

// The text with ASCII letters in upper case: property names compare without regard to case.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The day number (days since 1970-01-01) of a property's value written plainly on one line at
// the start of a line in [from, to): NAME[;params]:yyyymmdd[Thhmmss[Z]]. Absent otherwise.
std::optional<long> plainDay(std::string_view text, std::string_view name, size_t from, size_t to) {
    for (size_t at = text.find(name, from); at != std::string_view::npos && at < to;
         at = text.find(name, at + 1)) {
        if (at == 0 || text[at - 1] != '\n') continue;
        char next = at + name.size() < text.size() ? text[at + name.size()] : '\0';
        if (next != ':' && next != ';') continue;
        size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos || eol + 1 >= text.size()) return std::nullopt;
        if (text[eol + 1] == ' ' || text[eol + 1] == '\t') return std::nullopt;  // folded
        std::string_view line = text.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view value = line.substr(line.rfind(':') + 1);
        if (value.size() != 8 && value.size() != 15 && value.size() != 16) return std::nullopt;
        for (size_t i = 0; i < value.size(); ++i) {
            bool digit = std::isdigit(static_cast<unsigned char>(value[i]));
            if (i == 8 ? value[i] != 'T' : i == 15 ? value[i] != 'Z' : !digit) return std::nullopt;
        }
        std::tm t{};
        t.tm_year = std::stoi(std::string(value.substr(0, 4))) - 1900;
        t.tm_mon = std::stoi(std::string(value.substr(4, 2))) - 1;
        t.tm_mday = std::stoi(std::string(value.substr(6, 2)));
        return static_cast<long>(timegm(&t) / 86400);
    }
    return std::nullopt;
}

// ---- public -----------------------------------------------------------------------------------

bool mayOverlap(std::string_view original, StoreInstant start, StoreInstant end) {
    std::string upper = upperAscii(original);
    std::string_view text = upper;
    size_t begin = text.find("BEGIN:VEVENT");
    if (begin == std::string_view::npos) return false;  // no event at all
    if (text.find("BEGIN:VEVENT", begin + 1) != std::string_view::npos) return true;
    size_t finish = text.find("END:VEVENT", begin);
    if (finish == std::string_view::npos) return true;
    // Only the event's own lines count: a VTIMEZONE beside it has rules of its own.
    std::string_view event = text.substr(begin, finish - begin);
    for (std::string_view marker : {"RRULE", "RDATE", "RECURRENCE-ID", "DURATION"}) {
        if (event.find(marker) != std::string_view::npos) return true;
    }
    auto first = plainDay(text, "DTSTART", begin, finish);
    if (!first) return true;
    auto last = plainDay(text, "DTEND", begin, finish);
    if (!last) {
        if (event.find("DTEND") != std::string_view::npos) return true;
        last = *first + 1;  // no end: a moment, or one day
    }
    // Two days of margin on each side cover every UTC offset and the end day's own length.
    long windowFirst = static_cast<long>(std::floor((start + kReferenceUnix) / 86400)) - 2;
    long windowLast = static_cast<long>(std::floor((end + kReferenceUnix) / 86400)) + 2;
    return *first <= windowLast && *last >= windowFirst;
}

Component parseObject(const std::string& text) {
    Component root(icalparser_parse_string(text.c_str()));
    if (!root) return nullptr;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) return root;
    // A bare VEVENT or VTODO, or an XROOT around several objects: use the first VCALENDAR.
    if (icalcomponent* inner =
            icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
        icalcomponent_remove_component(root.get(), inner);
        return Component(inner);
    }
    return nullptr;
}

std::string serialize(icalcomponent* calendar) {
    char* text = icalcomponent_as_ical_string_r(calendar);
    std::string out = text ? text : "";
    free(text);
    return out;
}

Component newObject() {
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
    return calendar;
}

std::string processZoneName() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

std::string uidOf(icalcomponent* c) {
    const char* uid = icalcomponent_get_uid(c);
    return uid ? uid : "";
}

void setUid(icalcomponent* c, const std::string& uid) {
    removeAll(c, ICAL_UID_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_uid(uid.c_str()));
}

std::string newIdentifier() {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    uint64_t hi = random(), lo = random();
    hi = (hi & ~0xF000ULL) | 0x4000ULL;                         // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

std::vector<Item> itemsOf(icalcomponent* calendar, icalcomponent_kind kind) {
    std::vector<Item> items;
    std::map<std::string, size_t> byUid;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c;
         c = icalcomponent_get_next_component(calendar, kind)) {
        std::string uid = uidOf(c);
        if (uid.empty()) continue;
        auto [it, fresh] = byUid.try_emplace(uid, items.size());
        if (fresh) items.push_back(Item{uid});
        Item& item = items[it->second];
        if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            item.overrides.push_back(c);
        } else if (!item.master) {
            item.master = c;
        }
    }
    return items;
}

std::optional<StoreInstant> recurrenceInstant(icalcomponent* calendar, icalcomponent* c) {
    auto when = whenOf(calendar, c, ICAL_RECURRENCEID_PROPERTY);
    if (!when) return std::nullopt;
    return instantOf(when->time, when->zone);
}

std::vector<Event> eventOccurrences(icalcomponent* calendar, const Item& item,
                                    const ReadContext& context, StoreInstant start,
                                    StoreInstant end) {
    std::vector<Event> out;
    std::map<StoreInstant, icalcomponent*> overrides;
    for (icalcomponent* o : item.overrides) {
        if (auto at = recurrenceInstant(calendar, o)) overrides.try_emplace(*at, o);
    }
    std::vector<RecurrenceRule> rules;
    if (item.master) {
        auto shape = shapeOf(calendar, item.master);
        if (shape) {
            Event base = eventBase(item.master, context, *shape);
            base.recurrenceRules = rules = rulesOf(item.master, shape->start.zone);
            bool series = repeats(item.master);
            // An occurrence overlaps when it starts less than its length (and a day for a change
            // of offset) before the window.
            double length = shape->allDay ? shape->days * 86400.0 : shape->seconds;
            for (const auto& [wall, at] :
                 seriesStarts(calendar, item.master, *shape, start - length - 86400, end)) {
                if (overrides.count(at)) continue;
                auto [s, e] = spanOf(*shape, wall);
                if (!overlaps(s, e, start, end)) continue;
                Event occurrence = base;
                occurrence.startDate = s;
                occurrence.endDate = e;
                if (series) occurrence.occurrenceDate = at;
                out.push_back(std::move(occurrence));
            }
        }
    }
    for (const auto& [at, o] : overrides) {
        auto e = overrideEvent(calendar, o, context, rules);
        if (e && overlaps(e->startDate, e->endDate, start, end)) out.push_back(std::move(*e));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Event& a, const Event& b) { return a.startDate < b.startDate; });
    return out;
}

std::optional<Event> eventSeries(icalcomponent* calendar, const Item& item,
                                 const ReadContext& context) {
    if (!item.master) {
        if (item.overrides.empty()) return std::nullopt;
        return overrideEvent(calendar, item.overrides.front(), context, {});
    }
    auto shape = shapeOf(calendar, item.master);
    if (!shape) return std::nullopt;
    Event e = eventBase(item.master, context, *shape);
    e.recurrenceRules = rulesOf(item.master, shape->start.zone);
    std::tie(e.startDate, e.endDate) = spanOf(*shape, shape->start.time);
    if (repeats(item.master)) e.occurrenceDate = e.startDate;
    return e;
}

std::optional<Event> eventOccurrence(icalcomponent* calendar, const Item& item,
                                     const ReadContext& context, StoreInstant occurrenceDate) {
    std::vector<RecurrenceRule> rules;
    std::optional<EventShape> shape;
    if (item.master) {
        shape = shapeOf(calendar, item.master);
        if (shape) rules = rulesOf(item.master, shape->start.zone);
    }
    for (icalcomponent* o : item.overrides) {
        auto at = recurrenceInstant(calendar, o);
        if (at && std::abs(*at - occurrenceDate) < 1)
            return overrideEvent(calendar, o, context, rules);
    }
    if (!shape || !repeats(item.master)) return std::nullopt;
    auto starts =
        seriesStarts(calendar, item.master, *shape, occurrenceDate - 0.5, occurrenceDate + 0.5, 1);
    if (starts.empty()) return std::nullopt;
    Event e = eventBase(item.master, context, *shape);
    e.recurrenceRules = std::move(rules);
    std::tie(e.startDate, e.endDate) = spanOf(*shape, starts.front().first);
    e.occurrenceDate = starts.front().second;
    return e;
}

std::optional<StoreInstant> dueInstant(const DateComponents& due) {
    if (!due.year || !due.month || !due.day) return std::nullopt;
    icaltimetype t = icaltime_null_time();
    t.year = *due.year;
    t.month = *due.month;
    t.day = *due.day;
    if (!due.hour) {
        t.is_date = 1;
        return localInstant(t);
    }
    t.hour = *due.hour;
    t.minute = due.minute.value_or(0);
    t.second = due.second.value_or(0);
    return instantOf(t, due.timeZone ? resolveZone(nullptr, *due.timeZone) : Zone{});
}

Reminder readReminder(icalcomponent* calendar, icalcomponent* todo, const ReadContext& context) {
    Reminder r;
    r.calendarItemIdentifier = uidOf(todo);
    r.calendar = context.calendar;
    r.title = textOf(todo, ICAL_SUMMARY_PROPERTY);
    r.notes = textOf(todo, ICAL_DESCRIPTION_PROPERTY);
    r.url = textOf(todo, ICAL_URL_PROPERTY);
    auto completed = whenOf(calendar, todo, ICAL_COMPLETED_PROPERTY);
    r.completed = completed || (icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY) &&
                                icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED);
    if (completed) r.completionDate = instantOf(completed->time, completed->zone);
    Zone zone;
    if (auto due = whenOf(calendar, todo, ICAL_DUE_PROPERTY)) {
        const icaltimetype& t = due->time;
        DateComponents c{t.year, t.month, t.day};
        if (!t.is_date) {
            c.hour = t.hour;
            c.minute = t.minute;
            c.second = t.second;
            if (due->zone.zone) c.timeZone = due->zone.name;
        }
        zone = due->zone;
        r.dueDateComponents = c;
    }
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        r.priority = std::clamp(icalproperty_get_priority(p), 0, 9);
    }
    r.alarms = alarmsOf(todo, 0);
    r.recurrenceRules = rulesOf(todo, zone);
    return r;
}

icalcomponent* newItemComponent(icalcomponent_kind kind, const std::string& uid) {
    icalcomponent* c = icalcomponent_new(kind);
    setUid(c, uid);
    icalcomponent_add_property(c, icalproperty_new_dtstamp(utcTime(nowInstant())));
    icalcomponent_add_property(c, icalproperty_new_created(utcTime(nowInstant())));
    return c;
}

// DTSTAMP, LAST-MODIFIED and SEQUENCE are what clients look at to see a change.
void markChanged(icalcomponent* c, bool isNew) {
    int sequence = 0;
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_SEQUENCE_PROPERTY)) {
        sequence = icalproperty_get_sequence(p);
    }
    removeAll(c, ICAL_SEQUENCE_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_sequence(isNew ? 0 : std::max(0, sequence) + 1));
    removeAll(c, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_dtstamp(utcTime(nowInstant())));
    removeAll(c, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_lastmodified(utcTime(nowInstant())));
}

namespace {

void replaceRules(icalcomponent* c, const std::vector<RecurrenceRule>& rules, const When& start) {
    removeAll(c, ICAL_RRULE_PROPERTY);
    for (const auto& rule : rules) {
        if (frequencyOf(rule.frequency) == ICAL_NO_RECURRENCE) continue;
        icalcomponent_add_property(c, icalproperty_new_rrule(recurrenceOf(rule, start)));
    }
}

// The zone a timed event is written in: its own, else the process's.
Zone writingZone(icalcomponent* calendar, const Event& after) {
    if (after.timeZone) {
        Zone zone = resolveZone(calendar, *after.timeZone);
        if (zone.zone) return zone;
    }
    return resolveZone(nullptr, processZoneName());
}

}  // namespace

namespace {

bool sameDue(const std::optional<DateComponents>& a, const std::optional<DateComponents>& b) {
    auto key = [](const DateComponents& d) {
        return std::tuple(d.year, d.month, d.day, d.hour, d.minute, d.second, d.timeZone);
    };
    return a.has_value() == b.has_value() && (!a || key(*a) == key(*b));
}

}  // namespace

bool sameEvent(const Event& a, const Event& b) {
    return a.title == b.title && a.location == b.location && a.notes == b.notes && a.url == b.url &&
           a.allDay == b.allDay && a.startDate == b.startDate && a.endDate == b.endDate &&
           a.timeZone == b.timeZone && a.status == b.status && sameAlarms(a.alarms, b.alarms) &&
           sameRules(a.recurrenceRules, b.recurrenceRules);
}

bool sameReminder(const Reminder& a, const Reminder& b) {
    return a.title == b.title && a.notes == b.notes && a.url == b.url &&
           a.completed == b.completed && a.completionDate == b.completionDate &&
           sameDue(a.dueDateComponents, b.dueDateComponents) && a.priority == b.priority &&
           sameAlarms(a.alarms, b.alarms) && sameRules(a.recurrenceRules, b.recurrenceRules);
}

void writeEvent(icalcomponent* calendar, icalcomponent* c, const Event* before, const Event& after,
                bool writeRules) {
    if (!before || before->title != after.title) setText(c, ICAL_SUMMARY_PROPERTY, after.title);
    if (!before || before->location != after.location) {
        setText(c, ICAL_LOCATION_PROPERTY, after.location);
    }
    if (!before || before->notes != after.notes) setText(c, ICAL_DESCRIPTION_PROPERTY, after.notes);
    if (!before || before->url != after.url) setText(c, ICAL_URL_PROPERTY, after.url);
    bool timesChanged = !before || before->allDay != after.allDay ||
                        before->startDate != after.startDate || before->endDate != after.endDate ||
                        before->timeZone != after.timeZone;
    if (timesChanged) {
        // An event with times that was floating stays floating; others take a zone.
        bool floating = before && !before->allDay && !before->timeZone && !after.timeZone;
        Zone zone = after.allDay || floating ? Zone{} : writingZone(calendar, after);
        removeAll(c, ICAL_DTSTART_PROPERTY);
        removeAll(c, ICAL_DTEND_PROPERTY);
        removeAll(c, ICAL_DURATION_PROPERTY);
        icalcomponent_add_property(
            c, timeProperty(calendar, ICAL_DTSTART_PROPERTY, after.startDate, after.allDay, zone));
        if (after.allDay) {
            // EventKit ends an all-day event at the last second of its last day; iCalendar's
            // DTEND is the day after.
            icaltimetype next = localWall(std::max(after.endDate, after.startDate), true);
            icaltime_adjust(&next, 1, 0, 0, 0);
            icalproperty* end = icalproperty_new(ICAL_DTEND_PROPERTY);
            icalproperty_set_value(end, icalvalue_new_date(next));
            icalcomponent_add_property(c, end);
        } else {
            icalcomponent_add_property(
                c, timeProperty(calendar, ICAL_DTEND_PROPERTY,
                                std::max(after.endDate, after.startDate), false, zone));
        }
    }
    if (!before || before->status != after.status) {
        removeAll(c, ICAL_STATUS_PROPERTY);
        static constexpr icalproperty_status kStatus[] = {
            ICAL_STATUS_NONE, ICAL_STATUS_CONFIRMED, ICAL_STATUS_TENTATIVE, ICAL_STATUS_CANCELLED};
        if (after.status >= 1 && after.status <= 3) {
            icalcomponent_add_property(c, icalproperty_new_status(kStatus[after.status]));
        }
    }
    if (!before || !sameAlarms(before->alarms, after.alarms)) {
        syncAlarms(c, after.alarms, after.endDate - after.startDate, after.title.value_or("Event"));
    }
    // A rule's UNTIL takes DTSTART's form, which turning all-day on or off changes.
    bool rulesChanged = !before || !sameRules(before->recurrenceRules, after.recurrenceRules);
    if (writeRules && (rulesChanged || (before && before->allDay != after.allDay))) {
        if (auto start = whenOf(calendar, c, ICAL_DTSTART_PROPERTY)) {
            replaceRules(c, after.recurrenceRules, *start);
        }
    }
    markChanged(c, before == nullptr);
}

void writeReminder(icalcomponent* calendar, icalcomponent* c, const Reminder* before,
                   const Reminder& after) {
    if (!before || before->title != after.title) setText(c, ICAL_SUMMARY_PROPERTY, after.title);
    if (!before || before->notes != after.notes) setText(c, ICAL_DESCRIPTION_PROPERTY, after.notes);
    if (!before || before->url != after.url) setText(c, ICAL_URL_PROPERTY, after.url);
    if (!before || before->priority != after.priority) {
        removeAll(c, ICAL_PRIORITY_PROPERTY);
        if (after.priority > 0) {
            icalcomponent_add_property(c,
                                       icalproperty_new_priority(std::clamp(after.priority, 0, 9)));
        }
    }
    if (!before || before->completed != after.completed ||
        before->completionDate != after.completionDate) {
        removeAll(c, ICAL_STATUS_PROPERTY);
        removeAll(c, ICAL_COMPLETED_PROPERTY);
        removeAll(c, ICAL_PERCENTCOMPLETE_PROPERTY);
        if (after.completed) {
            icalcomponent_add_property(c, icalproperty_new_status(ICAL_STATUS_COMPLETED));
            icalcomponent_add_property(
                c,
                icalproperty_new_completed(utcTime(after.completionDate.value_or(nowInstant()))));
            icalcomponent_add_property(c, icalproperty_new_percentcomplete(100));
        } else {
            icalcomponent_add_property(c, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
        }
    }
    bool dueChanged = !before || !sameDue(before->dueDateComponents, after.dueDateComponents);
    if (dueChanged) {
        removeAll(c, ICAL_DUE_PROPERTY);
        if (after.dueDateComponents) {
            const auto& d = *after.dueDateComponents;
            icaltimetype t = icaltime_null_time();
            t.year = d.year.value_or(2001);
            t.month = d.month.value_or(1);
            t.day = d.day.value_or(1);
            Zone zone;
            if (!d.hour) {
                t.is_date = 1;
            } else {
                t.hour = *d.hour;
                t.minute = d.minute.value_or(0);
                t.second = d.second.value_or(0);
                if (d.timeZone) zone = resolveZone(calendar, *d.timeZone);
                if (zone.utc) t.zone = icaltimezone_get_utc_timezone();
            }
            icalproperty* p = icalproperty_new(ICAL_DUE_PROPERTY);
            icalproperty_set_value(p,
                                   t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
            if (zone.zone && !zone.utc) {
                icalproperty_add_parameter(p, icalparameter_new_tzid(zone.name.c_str()));
                ensureTimezone(calendar, zone);
            }
            icalcomponent_add_property(c, p);
        }
    }
    if (!before || !sameAlarms(before->alarms, after.alarms)) {
        syncAlarms(c, after.alarms, 0, after.title.value_or("Reminder"));
    }
    if (!before || !sameRules(before->recurrenceRules, after.recurrenceRules) ||
        (dueChanged && !after.recurrenceRules.empty())) {
        When start;
        if (auto due = whenOf(calendar, c, ICAL_DUE_PROPERTY)) start = *due;
        replaceRules(c, after.recurrenceRules, start);
    }
    markChanged(c, before == nullptr);
}

namespace {

std::optional<DateComponents> nextDue(icalcomponent* calendar, icalcomponent* todo,
                                      const Reminder& reminder) {
    auto due = whenOf(calendar, todo, ICAL_DUE_PROPERTY);
    if (!due || !reminder.dueDateComponents) return std::nullopt;
    StoreInstant present = instantOf(due->time, due->zone);
    // The series is anchored at DTSTART when there is one, else at the due date.
    auto anchor = whenOf(calendar, todo, ICAL_DTSTART_PROPERTY);
    When from = anchor && anchor->time.is_date == due->time.is_date ? *anchor : *due;
    EventShape shape{from, from.time.is_date != 0};
    for (const auto& [wall, at] :
         seriesStarts(calendar, todo, shape, present + 1, present + 86400.0 * 366 * 100, 64)) {
        if (at <= present) continue;
        icaltimetype t = wall;
        if (!due->time.is_date && from.zone.zone != due->zone.zone)
            t = wallOf(at, due->zone, false);
        DateComponents next = *reminder.dueDateComponents;
        next.year = t.year;
        next.month = t.month;
        next.day = t.day;
        if (next.hour) {
            next.hour = t.hour;
            next.minute = t.minute;
            if (next.second) next.second = t.second;
        }
        return next;
    }
    return std::nullopt;
}

}  // namespace

bool advanceRepeating(icalcomponent* calendar, icalcomponent* todo, const Reminder& before,
                      Reminder& after) {
    if (after.recurrenceRules.empty() || !before.dueDateComponents) return false;
    auto next = nextDue(calendar, todo, before);
    auto oldDue = dueInstant(*before.dueDateComponents);
    if (!next || !oldDue) return false;
    auto newDue = dueInstant(*next);
    if (!newDue) return false;
    for (auto& alarm : after.alarms) {
        if (alarm.absoluteDate && std::abs(*alarm.absoluteDate - *oldDue) < 60) {
            *alarm.absoluteDate += *newDue - *oldDue;
        }
    }
    after.dueDateComponents = next;
    after.completed = false;
    after.completionDate.reset();
    // Without DTSTART the series is counted from DUE, which has just moved on by one.
    if (!icalcomponent_get_first_property(todo, ICAL_DTSTART_PROPERTY)) {
        for (auto& rule : after.recurrenceRules) {
            if (rule.recurrenceEnd && rule.recurrenceEnd->occurrenceCount > 1) {
                --rule.recurrenceEnd->occurrenceCount;
            }
        }
    }
    return true;
}

Component splitSeries(icalcomponent* calendar, icalcomponent* master, StoreInstant occurrenceDate,
                      const std::string& uid) {
    Component object = newObject();
    for (icalcomponent* t = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
         t; t = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalcomponent_add_component(object.get(), icalcomponent_new_clone(t));
    }
    icalcomponent* copy = icalcomponent_new_clone(master);
    icalcomponent_add_component(object.get(), copy);
    setUid(copy, uid);
    auto shape = shapeOf(calendar, master);
    if (!shape) return object;
    icaltimetype wall = wallOf(occurrenceDate, shape->start.zone, shape->allDay);
    icalproperty* dtstart = icalcomponent_get_first_property(copy, ICAL_DTSTART_PROPERTY);
    std::string tzid = tzidOf(dtstart);
    removeAll(copy, ICAL_DTSTART_PROPERTY);
    removeAll(copy, ICAL_DTEND_PROPERTY);
    removeAll(copy, ICAL_DURATION_PROPERTY);
    auto add = [&](icalproperty_kind kind, icaltimetype t) {
        icalproperty* p = icalproperty_new(kind);
        icalproperty_set_value(p, t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
        if (!tzid.empty() && !t.is_date && !icaltime_is_utc(t)) {
            icalproperty_add_parameter(p, icalparameter_new_tzid(tzid.c_str()));
        }
        icalcomponent_add_property(copy, p);
    };
    add(ICAL_DTSTART_PROPERTY, wall);
    if (shape->allDay) {
        icaltimetype next = wall;
        icaltime_adjust(&next, shape->days, 0, 0, 0);
        add(ICAL_DTEND_PROPERTY, next);
    } else {
        add(ICAL_DTEND_PROPERTY, wallOf(occurrenceDate + shape->seconds, shape->start.zone, false));
    }
    std::vector<icalrecurrencetype> rules;
    for (icalproperty* p = icalcomponent_get_first_property(copy, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(copy, ICAL_RRULE_PROPERTY)) {
        auto rule = icalproperty_get_rrule(p);
        if (rule.count > 0)
            rule.count = std::max(1, rule.count - instancesBefore(*shape, rule, occurrenceDate));
        rules.push_back(rule);
    }
    removeAll(copy, ICAL_RRULE_PROPERTY);
    for (auto& rule : rules) icalcomponent_add_property(copy, icalproperty_new_rrule(rule));
    for (auto kind : {ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
        std::vector<icalproperty*> drop;
        for (icalproperty* p = icalcomponent_get_first_property(copy, kind); p;
             p = icalcomponent_get_next_property(copy, kind)) {
            auto when = whenOf(calendar, p);
            if (!when || instantOf(when->time, when->zone) < occurrenceDate) drop.push_back(p);
        }
        for (icalproperty* p : drop) {
            icalcomponent_remove_property(copy, p);
            icalproperty_free(p);
        }
    }
    removeAll(copy, ICAL_SEQUENCE_PROPERTY);
    return object;
}

void endSeriesBefore(icalcomponent* master, StoreInstant occurrenceDate) {
    auto start = whenOf(nullptr, master, ICAL_DTSTART_PROPERTY);
    if (!start) return;
    if (icalcomponent* parent = icalcomponent_get_parent(master)) {
        start = whenOf(parent, master, ICAL_DTSTART_PROPERTY);
    }
    // The last moment before the occurrence, in the form DTSTART asks of UNTIL.
    StoreInstant last = start->time.is_date ? occurrenceDate - 86400 : occurrenceDate - 1;
    std::vector<icalrecurrencetype> rules;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        auto rule = icalproperty_get_rrule(p);
        bool endsLater =
            icaltime_is_null_time(rule.until) || instantOf(rule.until, start->zone) > last;
        if (endsLater) {
            rule.until = untilTime(last, *start);
            rule.count = 0;  // UNTIL and COUNT never go together
        }
        rules.push_back(rule);
    }
    removeAll(master, ICAL_RRULE_PROPERTY);
    for (auto& rule : rules) icalcomponent_add_property(master, icalproperty_new_rrule(rule));
    std::vector<icalproperty*> drop;
    icalcomponent* parent = icalcomponent_get_parent(master);
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        auto when = whenOf(parent, p);
        if (when && instantOf(when->time, when->zone) >= occurrenceDate) drop.push_back(p);
    }
    for (icalproperty* p : drop) {
        icalcomponent_remove_property(master, p);
        icalproperty_free(p);
    }
}

void excludeOccurrence(icalcomponent* calendar, icalcomponent* master,
                       StoreInstant occurrenceDate) {
    auto start = whenOf(calendar, master, ICAL_DTSTART_PROPERTY);
    if (!start) return;
    icalcomponent_add_property(master, timeProperty(calendar, ICAL_EXDATE_PROPERTY, occurrenceDate,
                                                    start->time.is_date != 0, start->zone));
}

void setRecurrenceId(icalcomponent* calendar, icalcomponent* master, icalcomponent* override,
                     StoreInstant occurrenceDate) {
    auto start = whenOf(calendar, master, ICAL_DTSTART_PROPERTY);
    if (!start) return;
    removeAll(override, ICAL_RECURRENCEID_PROPERTY);
    icalcomponent_add_property(override,
                               timeProperty(calendar, ICAL_RECURRENCEID_PROPERTY, occurrenceDate,
                                            start->time.is_date != 0, start->zone));
}

}  // namespace olvex::platform::ical
