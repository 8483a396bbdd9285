#include "platform/linux/calendar_store/ical_series_edits.h"

#include <algorithm>
#include <vector>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_writing.h"

// Series edits: splitting a series, ending it, excluding and re-dating occurrences.
namespace olvex::platform::ical {

void startSeriesAt(icalcomponent* calendar, icalcomponent* copy, StoreInstant occurrenceDate,
                   const std::string& uid) {
    setUid(copy, uid);
    auto shape = shapeOf(calendar, copy);
    if (!shape) return;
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

std::optional<StoreInstant> firstStartFrom(icalcomponent* calendar, icalcomponent* master,
                                           StoreInstant slot, StoreInstant from) {
    // Of the rules' occurrences only: a series split at an extra date (RDATE) would take its
    // rhythm from that date.
    Component rules(icalcomponent_new_clone(master));
    removeAll(rules.get(), ICAL_RDATE_PROPERTY);
    auto shape = shapeOf(calendar, rules.get());
    if (!shape) return std::nullopt;
    StoreInstant lower = std::max(slot + 0.5, from - 0.5);
    auto starts =
        seriesStarts(calendar, rules.get(), *shape, lower, lower + 86400.0 * 366 * 100, 1);
    if (starts.empty()) return std::nullopt;
    return starts.front().second;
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

namespace olvex::platform::ical {
namespace {

// Seconds of a wall time (a day at its midnight), counted as if the day were in UTC, so that two
// wall times differ by what a clock on the wall shows.
long long wallSeconds(const icaltimetype& t) {
    int y = t.year - (t.month <= 2);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    long long days = era * 146097LL + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    if (t.is_date) return days * 86400;
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

long long floorDiv(long long a, long long b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

void replaceProperty(icalcomponent* c, icalproperty* old, icalproperty* replacement) {
    icalcomponent_remove_property(c, old);
    icalproperty_free(old);
    icalcomponent_add_property(c, replacement);
}

}  // namespace

void followStart(icalcomponent* calendar, icalcomponent* master,
                 const std::vector<icalcomponent*>& overrides, const When& from, bool moveUntil,
                 icalcomponent* own) {
    auto to = whenOf(calendar, master, ICAL_DTSTART_PROPERTY);
    if (!to) return;
    if (icaltime_compare(to->time, from.time) == 0 && to->time.is_date == from.time.is_date &&
        to->zone.zone == from.zone.zone) {
        return;
    }
    // A date of the series keeps its distance on the wall clock from the start: a weekly 10:00
    // moved to 11:00 has its exclusions at 11:00 too, across changes of daylight saving time.
    auto moved = [&](const When& x) {
        icaltimetype wall =
            x.time.is_date ? x.time : wallOf(instantOf(x.time, x.zone), from.zone, false);
        long long offset = wallSeconds(wall) - wallSeconds(from.time);
        icaltimetype t = to->time;
        long long days = floorDiv(offset, 86400);
        icaltime_adjust(&t, static_cast<int>(days), 0, 0,
                        t.is_date ? 0 : static_cast<int>(offset - days * 86400));
        return instantOf(t, to->zone);
    };
    bool isDate = to->time.is_date != 0;
    std::vector<icalproperty*> exdates;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        exdates.push_back(p);
    }
    for (icalproperty* p : exdates) {
        if (auto when = whenOf(calendar, p)) {
            replaceProperty(
                master, p,
                timeProperty(calendar, ICAL_EXDATE_PROPERTY, moved(*when), isDate, to->zone));
        }
    }
    if (moveUntil) {
        for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
            auto rule = icalproperty_get_rrule(p);
            if (icaltime_is_null_time(rule.until)) continue;
            When until{rule.until, icaltime_is_utc(rule.until) ? *systemZone("UTC") : from.zone};
            rule.until = untilTime(moved(until), *to);
            icalproperty_set_rrule(p, rule);
        }
    }
    for (icalcomponent* o : overrides) {
        auto id = whenOf(calendar, o, ICAL_RECURRENCEID_PROPERTY);
        if (!id) continue;
        StoreInstant was = instantOf(id->time, id->zone), now = moved(*id);
        replaceProperty(o, icalcomponent_get_first_property(o, ICAL_RECURRENCEID_PROPERTY),
                        timeProperty(calendar, ICAL_RECURRENCEID_PROPERTY, now, isDate, to->zone));
        if (o == own) continue;  // its times are the ones just saved
        for (auto kind : {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY}) {
            icalproperty* p = icalcomponent_get_first_property(o, kind);
            auto when = whenOf(calendar, p);
            if (!when) continue;
            replaceProperty(
                o, p,
                timeProperty(calendar, kind, instantOf(when->time, when->zone) + now - was,
                             when->time.is_date != 0, when->zone));
        }
    }
}

}  // namespace olvex::platform::ical
