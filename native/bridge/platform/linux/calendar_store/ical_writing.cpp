#include "platform/linux/calendar_store/ical_writing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <tuple>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_times.h"

// Writing what a save changed into an item's component.
namespace olvex::platform::ical {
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

bool sameDue(const std::optional<DateComponents>& a, const std::optional<DateComponents>& b) {
    auto key = [](const DateComponents& d) {
        return std::tuple(d.year, d.month, d.day, d.hour, d.minute, d.second, d.timeZone);
    };
    return a.has_value() == b.has_value() && (!a || key(*a) == key(*b));
}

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

namespace {

// SHA-1 (FIPS 180-4), for name-based identifiers only: no secret rests on it.
std::array<uint8_t, 20> sha1(std::string_view data) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string message(data);
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56) message.push_back('\0');
    for (int shift = 56; shift >= 0; shift -= 8)
        message.push_back(static_cast<char>(bits >> shift));
    auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t block = 0; block < message.size(); block += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            w[t] = 0;
            for (int b = 0; b < 4; ++b)
                w[t] = (w[t] << 8) | static_cast<uint8_t>(message[block + 4 * t + b]);
        }
        for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d), k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d, k = 0xCA62C1D6;
            }
            uint32_t next = rotl(a, 5) + f + e + k + w[t];
            e = d, d = c, c = rotl(b, 30), b = a, a = next;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// The space of the continuations' names; chosen once for this program, never to change, since
// stored files name their series by it.
constexpr std::array<uint8_t, 16> kContinuationSpace = {
    0x5b, 0x0e, 0x7c, 0x2a, 0x91, 0x4d, 0x4f, 0x63, 0xa8, 0x1e, 0x3c, 0x57, 0xd2, 0x9b, 0x06, 0xf4};

}  // namespace

std::string nameBasedIdentifier(const std::array<uint8_t, 16>& space, std::string_view name) {
    std::string input(reinterpret_cast<const char*>(space.data()), space.size());
    input.append(name);
    auto digest = sha1(input);
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        text.append(pair);
    }
    return text;
}

std::string continuationIdentifier(const std::string& uid, StoreInstant occurrenceDate) {
    // The split's instant to the second, as ids name occurrences.
    return nameBasedIdentifier(kContinuationSpace,
                               uid + "\n" + std::to_string(std::llround(occurrenceDate)));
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

}  // namespace olvex::platform::ical
