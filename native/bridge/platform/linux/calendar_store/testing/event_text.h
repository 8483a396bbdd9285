#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/event_store.h"
#include "platform/linux/calendar_store/testing/reminder_text.h"

namespace olvex::platform::testing {

// Every field of an event on a line or more, instants to the last bit: two events give the same
// text only when they are equal.
inline std::string describe(const Event& e) {
    std::ostringstream out;
    out << std::hexfloat;
    auto text = [&](const char* name, const std::optional<std::string>& s) {
        out << name << '=' << (s ? "[" + *s + "]" : "-") << ' ';
    };
    out << "id=[" << e.eventIdentifier << "] calendar=["
        << (e.calendar ? e.calendar->identifier + "|" + e.calendar->title : "-") << "] ";
    text("title", e.title);
    text("location", e.location);
    text("notes", e.notes);
    text("url", e.url);
    text("zone", e.timeZone);
    text("organizer", e.organizerName);
    out << "allDay=" << e.allDay << " start=" << e.startDate << " end=" << e.endDate
        << " status=" << e.status << " detached=" << e.detached << " occurrence=";
    if (e.occurrenceDate) out << *e.occurrenceDate;
    out << '\n';
    for (const auto& who : e.attendees) {
        out << "  guest " << who.participantStatus << ' ';
        text("name", who.name);
        text("url", who.url);
        out << "me=" << who.isCurrentUser << '\n';
    }
    // The alarms and rules as a reminder's are told.
    Reminder parts;
    parts.alarms = e.alarms;
    parts.recurrenceRules = e.recurrenceRules;
    out << describe(parts);
    return out.str();
}

inline std::string describe(const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events) out += describe(e);
    return out;
}

}  // namespace olvex::platform::testing
