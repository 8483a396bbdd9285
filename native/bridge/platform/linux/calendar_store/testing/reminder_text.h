#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/event_store.h"

namespace olvex::platform::testing {

// Every field of a reminder on a line or more, instants to the last bit: two reminders give the
// same text only when they are equal.
inline std::string describe(const Reminder& r) {
    std::ostringstream out;
    out << std::hexfloat;
    auto text = [&](const char* name, const std::optional<std::string>& s) {
        out << name << '=' << (s ? "[" + *s + "]" : "-") << ' ';
    };
    auto number = [&](const char* name, const std::optional<double>& t) {
        out << name << '=';
        if (t) out << *t;
        out << ' ';
    };
    auto integer = [&](const char* name, const std::optional<int>& n) {
        out << name << '=' << (n ? std::to_string(*n) : "-") << ' ';
    };
    auto list = [&](const char* name, const std::vector<int>& values) {
        out << name << "=[";
        for (int v : values) out << v << ',';
        out << "] ";
    };
    out << "id=[" << r.calendarItemIdentifier << "] ";
    if (r.calendar) {
        out << "calendar=[" << r.calendar->identifier << '|' << r.calendar->title << '|'
            << r.calendar->allowsContentModifications << '|'
            << r.calendar->sourceTitle.value_or("-") << "] ";
    }
    text("title", r.title);
    text("notes", r.notes);
    text("url", r.url);
    out << "completed=" << r.completed << ' ';
    number("completionDate", r.completionDate);
    if (const auto& due = r.dueDateComponents) {
        out << "due{";
        integer("y", due->year);
        integer("m", due->month);
        integer("d", due->day);
        integer("h", due->hour);
        integer("min", due->minute);
        integer("s", due->second);
        text("zone", due->timeZone);
        out << "} ";
    }
    out << "priority=" << r.priority << '\n';
    for (const auto& a : r.alarms) {
        out << "  alarm ";
        number("absolute", a.absoluteDate);
        number("relative", a.relativeOffset);
        text("location", a.structuredLocation
                             ? std::optional<std::string>(a.structuredLocation->title)
                             : std::nullopt);
        out << '\n';
    }
    for (const auto& rule : r.recurrenceRules) {
        out << "  rule freq=" << rule.frequency << " interval=" << rule.interval << " days=[";
        for (const auto& d : rule.daysOfTheWeek)
            out << d.dayOfTheWeek << '/' << d.weekNumber << ',';
        out << "] ";
        list("monthDays", rule.daysOfTheMonth);
        list("yearDays", rule.daysOfTheYear);
        list("weeks", rule.weeksOfTheYear);
        list("months", rule.monthsOfTheYear);
        list("positions", rule.setPositions);
        if (rule.recurrenceEnd) {
            number("until", rule.recurrenceEnd->endDate);
            out << "count=" << rule.recurrenceEnd->occurrenceCount;
        }
        out << '\n';
    }
    return out.str();
}

inline std::string describe(const std::vector<Reminder>& reminders) {
    std::string out;
    for (const auto& r : reminders) out += describe(r);
    return out;
}

}  // namespace olvex::platform::testing
