#include "platform/linux/calendar_store/ical_times.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/vtzone.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/calendar_store/ical_internal.h"

// Zones and instants: TZIDs resolved through the system database, ICU and the file, wall times
// turned into instants and back, and the VTIMEZONEs written beside zoned times.
namespace olvex::platform::ical {
namespace {

// The prefix libical puts before the Olson names of its own zones.
constexpr std::string_view kLibicalPrefix = "/freeassociation.sourceforge.net/";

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

std::optional<std::string> windowsZoneName(const std::string& tzid) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString id;
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(tzid), nullptr, id, status);
    if (U_FAILURE(status) || id.isEmpty()) return std::nullopt;
    std::string out;
    id.toUTF8String(out);
    return out;
}

thread_local long localZoneUses = 0;
thread_local long systemZoneUses = 0;

// A Gregorian calendar in the process's current zone, one per thread: making one costs far more
// than a conversion, and a listing converts thousands of dates. Null if ICU cannot make one.
icu::Calendar* localCalendar() {
    ++localZoneUses;
    thread_local std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!calendar) {
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(),
                                                            status);
        if (U_FAILURE(status)) {
            calendar.reset();
        } else {
            // The first of a repeated hour, as for zoned times; a skipped one is read with the
            // offset before the change, which is ICU's way already.
            calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        }
    } else if (*zone != calendar->getTimeZone()) {
        calendar->adoptTimeZone(zone.release());
    }
    return calendar.get();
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

// The short name of a zone at an instant, as the English of the zone's own country says it
// ("CET", "EDT", "AEST"); else the offset, as the zone files name zones without one ("+03",
// "+0530").
std::string zoneAbbreviation(const icu::UnicodeString& id, UDate at, bool daylight,
                             int offsetSeconds) {
    UErrorCode status = U_ZERO_ERROR;
    char region[8] = {};
    icu::TimeZone::getRegion(id, region, sizeof region, status);
    std::unique_ptr<icu::TimeZoneNames> names(icu::TimeZoneNames::createInstance(
        icu::Locale("en", U_SUCCESS(status) ? region : ""), status));
    icu::UnicodeString name;
    if (names && U_SUCCESS(status)) {
        names->getDisplayName(id, daylight ? UTZNM_SHORT_DAYLIGHT : UTZNM_SHORT_STANDARD, at, name);
    }
    std::string out;
    if (!name.isEmpty()) return name.toUTF8String(out);
    int minutes = std::abs(offsetSeconds) / 60;
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60);
    out = text;
    if (minutes % 60) {
        std::snprintf(text, sizeof text, "%02d", minutes % 60);
        out += text;
    }
    return out;
}

// ICU writes the UNTIL of an observance's rule in the local time before the change and names
// the observances "<zone>(STD)" and "<zone>(DST)"; a VTIMEZONE has UNTIL in UTC and the zone's
// own short names, as the zone files' VTIMEZONEs do.
void mendIcuObservance(icalcomponent* observance, const icu::UnicodeString& id) {
    icalproperty* from = icalcomponent_get_first_property(observance, ICAL_TZOFFSETFROM_PROPERTY);
    icalproperty* to = icalcomponent_get_first_property(observance, ICAL_TZOFFSETTO_PROPERTY);
    int before = from ? icalproperty_get_tzoffsetfrom(from) : 0;
    int after = to ? icalproperty_get_tzoffsetto(to) : 0;
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (icaltime_is_null_time(rule.until) || icaltime_is_utc(rule.until)) continue;
        icaltimetype local = rule.until;
        local.zone = nullptr;
        rule.until = icaltime_from_timet_with_zone(icaltime_as_timet(local) - before, 0,
                                                   icaltimezone_get_utc_timezone());
        icalproperty_set_rrule(p, rule);
    }
    icaltimetype start = icalcomponent_get_dtstart(observance);
    start.zone = nullptr;
    UDate onset = static_cast<UDate>(icaltime_as_timet(start) - before) * 1000.0;
    bool daylight = icalcomponent_isa(observance) == ICAL_XDAYLIGHT_COMPONENT;
    removeAll(observance, ICAL_TZNAME_PROPERTY);
    icalcomponent_add_property(
        observance, icalproperty_new_tzname(zoneAbbreviation(id, onset, daylight, after).c_str()));
}

// A zone of ICU's data as a libical zone, for a system without the zone files that libical reads
// its zones from; null when ICU does not know the name either.
icaltimezone* icuZone(const std::string& name) {
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(name), canonical;
    UBool isSystemId = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, isSystemId, status);
    if (U_FAILURE(status) || !isSystemId) return nullptr;
    std::unique_ptr<icu::VTimeZone> vtimezone(icu::VTimeZone::createVTimeZoneByID(id));
    icu::UnicodeString text;
    if (vtimezone) vtimezone->write(text, status);
    if (!vtimezone || U_FAILURE(status)) return nullptr;
    std::string ics;
    icalcomponent* component = icalparser_parse_string(text.toUTF8String(ics).c_str());
    if (!component) return nullptr;
    // ICU writes its data version as a line of its own, which libical keeps as an error: it does
    // not belong in a user's file.
    icalcomponent_strip_errors(component);
    for (icalcomponent* o = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        mendIcuObservance(o, canonical);
    }
    icaltimezone* zone = icaltimezone_new();
    if (!icaltimezone_set_component(zone, component)) {
        icaltimezone_free(zone, 1);
        icalcomponent_free(component);
        return nullptr;
    }
    return zone;
}

}  // namespace

long localZoneUsesOnThisThread() {
    return localZoneUses;
}

long systemZoneUsesOnThisThread() {
    return systemZoneUses;
}

std::optional<Zone> systemZone(std::string name) {
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z") {
        return Zone{icaltimezone_get_utc_timezone(), true, "UTC", false};
    }
    if (!plausibleOlsonName(name)) return std::nullopt;
    static std::mutex lock;
    static std::map<std::string, icaltimezone*> cache;
    // libical keeps its own zones; those made from ICU's are kept here.
    struct Free {
        void operator()(icaltimezone* zone) const { icaltimezone_free(zone, 1); }
    };
    static std::vector<std::unique_ptr<icaltimezone, Free>> made;
    std::lock_guard guard(lock);
    auto [it, fresh] = cache.try_emplace(name, nullptr);
    if (fresh) it->second = icaltimezone_get_builtin_timezone(name.c_str());
    if (fresh && !it->second && (it->second = icuZone(name))) made.emplace_back(it->second);
    if (!it->second) return std::nullopt;
    return Zone{it->second, false, name, true};
}

ZoneData zoneDataInUse() {
    // libical reads a zone it is asked for from the system's files; without them it finds none.
    if (icaltimezone_get_builtin_timezone("Europe/Berlin")) {
        const char* folder = icaltzutil_get_zone_directory();
        return {true, folder ? folder : ""};
    }
    UErrorCode status = U_ZERO_ERROR;
    const char* version = icu::TimeZone::getTZDataVersion(status);
    return {false, U_SUCCESS(status) && version ? version : ""};
}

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

StoreInstant instantOf(icaltimetype t, const Zone& zone) {
    if (t.is_date || (!zone.zone && !icaltime_is_utc(t))) return localInstant(t);
    const bool utc = icaltime_is_utc(t) || zone.utc;
    t.zone = nullptr;
    if (utc) {
        return static_cast<double>(
                   icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone())) -
               kReferenceUnix;
    }
    if (zone.fromSystem) ++systemZoneUses;
    // A wall time the clocks pass twice is the first of them; one they skip is read with the
    // offset before the change, so it falls that much later (03:30 for 02:30 on the morning
    // summer time begins), as RFC 5545 places written times. libical gives the second of a
    // repeated hour and moves a skipped time back.
    const time_t wall = icaltime_as_timet(t);
    auto offsetAt = [&](time_t instant) {
        return icaltime_as_timet(icaltime_from_timet_with_zone(instant, 0, zone.zone)) - instant;
    };
    const time_t before = wall - offsetAt(wall - 86400), after = wall - offsetAt(wall + 86400);
    // (No change of the clocks within a day of it: the one offset.)
    if (before == after) return static_cast<double>(before) - kReferenceUnix;
    const bool beforeFits = offsetAt(before) == wall - before;
    const bool afterFits = offsetAt(after) == wall - after;
    time_t at = before;
    if (beforeFits && afterFits) {
        at = std::min(before, after);
    } else if (afterFits) {
        at = after;
    }
    return static_cast<double>(at) - kReferenceUnix;
}

icaltimetype wallOf(StoreInstant instant, const Zone& zone, bool isDate) {
    if (isDate || !zone.zone) return localWall(instant, isDate);
    if (zone.fromSystem) ++systemZoneUses;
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

std::string processZoneName() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

}  // namespace olvex::platform::ical
