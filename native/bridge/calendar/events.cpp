#include "calendar/events.h"

#include <algorithm>
#include <cmath>

#include "calendar/calendar_command.h"
#include "calendar/calendar_items.h"
#include "frame/failure.h"
#include "frame/record.h"
#include "frame/text.h"
#include "frame/validators.h"
#include "time/moment.h"

namespace olvex {

using platform::EntityType;
using platform::Event;
using platform::EventSpan;

namespace {

constexpr double kDay = 86400;
constexpr double kLongestSearch = 4 * 365 * kDay;

Failure noSuchEvent() {
    return Failure{"not_found",
                   "No event has this id. Search again with `olvex-apple calendar events` and use "
                   "the id it returns."};
}

std::string timeText(Instant instant, bool allDay) {
    return allDay ? day(instant) : stamp(instant);
}

std::string answerWord(int status) {
    switch (status) {
        case 1:
            return "no_answer";
        case 2:
            return "accepted";
        case 3:
            return "declined";
        case 4:
            return "tentative";
        default:
            return "unknown";
    }
}

Json guestRecord(const platform::Participant& guest) {
    Json record = {{"answer", answerWord(guest.participantStatus)}};
    put(record, "name", guest.name);
    // The address of a mail link: the URL's text after "mailto:".
    if (guest.url && guest.url->compare(0, 7, "mailto:") == 0) {
        put(record, "email", std::optional(guest.url->substr(7)));
    }
    if (guest.isCurrentUser) record["you"] = true;
    return record;
}

// Alerts relative to the start, as whole minutes before it; alarms at a fixed time or place
// are left out.
std::optional<Json> alertsMinutesBefore(const std::vector<platform::Alarm>& alarms) {
    Json minutes = Json::array();
    for (const auto& alarm : alarms) {
        if (alarm.absoluteDate || alarm.structuredLocation) continue;
        minutes.push_back(static_cast<int64_t>(std::llround(alarm.relativeOffset / -60.0)));
    }
    if (minutes.empty()) return std::nullopt;
    return minutes;
}

// Notes a field the command sets, for a save that applies only those.
void mark(Event& event, platform::ItemField field) {
    if (event.changed) event.changed->add(field);
}

EventSpan eventSpan(const Arguments& args) {
    return span(args) == Span::futureEvents ? EventSpan::futureEvents : EventSpan::thisEvent;
}

}  // namespace

std::string eventID(const Event& event) {
    if (event.recurrenceRules.empty() && !event.detached) return event.eventIdentifier;
    return event.eventIdentifier + "|" + stamp(event.startDate);
}

Event findEvent(platform::EventStore& store, const std::string& id) {
    const size_t bar = id.rfind('|');
    if (bar == std::string::npos) {
        std::optional<Event> event = store.eventWithIdentifier(id);
        if (!event) throw noSuchEvent();
        if (!event->recurrenceRules.empty()) {
            throw usageFailure(
                "This event repeats. Use the id of one occurrence, as `olvex-apple calendar "
                "events` returns it.");
        }
        return *event;
    }
    const std::string identifier = id.substr(0, bar);
    Instant start;
    try {
        start = parseMoment(id.substr(bar + 1), "id").date;
    } catch (const Failure&) {
        throw noSuchEvent();
    }
    std::vector<Event> near = store.events(start - kDay, start + kDay, std::nullopt);
    auto occurrenceOf = [&](const std::string& series) -> std::optional<Event> {
        for (auto& event : near) {
            if (event.eventIdentifier == series && std::fabs(event.startDate - start) < 1)
                return event;
        }
        return std::nullopt;
    };
    if (auto event = occurrenceOf(identifier)) return *event;
    // An identifier the store now gives in a longer form (the ids of an earlier version) names
    // the series it finds.
    if (auto series = store.eventWithIdentifier(identifier);
        series && series->eventIdentifier != identifier) {
        if (auto event = occurrenceOf(series->eventIdentifier)) return *event;
    }
    // Split there by a "this and later" change of another writer: the id names what follows.
    if (auto event = store.continuationOf(identifier, start)) return *event;
    throw noSuchEvent();
}

Json eventRecord(const Event& event, bool full) {
    Json record = {{"id", eventID(event)},
                   {"title", event.title.value_or("")},
                   {"all_day", event.allDay},
                   {"start", timeText(event.startDate, event.allDay)},
                   {"end", timeText(event.endDate, event.allDay)},
                   {"calendar", event.calendar ? event.calendar->title : ""}};
    put(record, "location", event.location);
    put(record, "repeats", repeatWord(event.recurrenceRules));
    if (event.status == 3) record["canceled"] = true;
    if (!event.attendees.empty()) record["guests"] = event.attendees.size();
    const bool hasNotes = event.notes && !event.notes->empty();
    if (!full) {
        if (hasNotes) record["has_notes"] = true;
        return record;
    }
    if (event.calendar) put(record, "calendar_id", std::optional(event.calendar->identifier));
    put(record, "notes", event.notes);
    put(record, "url", event.url);
    put(record, "time_zone", event.timeZone);
    put(record, "organizer", event.organizerName);
    put(record, "alerts_minutes_before", alertsMinutesBefore(event.alarms));
    if (!event.attendees.empty()) {
        Json guests = Json::array();
        for (const auto& guest : event.attendees) guests.push_back(guestRecord(guest));
        record["guest_list"] = std::move(guests);
    }
    return record;
}

void applyEventFields(platform::EventStore& store, Event& event, const Arguments& args) {
    using platform::ItemField;
    if (auto title = args.value("title")) {
        if (title->empty()) throw usageFailure("--title cannot be empty.");
        event.title = *title;
        mark(event, ItemField::title);
    }
    if (auto location = args.value("location")) {
        event.location = presentUnlessEmpty(*location);
        mark(event, ItemField::location);
    }
    if (auto notes = args.value("notes")) {
        event.notes = presentUnlessEmpty(*notes);
        mark(event, ItemField::notes);
    }
    if (auto url = args.value("url")) {
        event.url = linkUnlessEmpty(*url);
        mark(event, ItemField::url);
    }
    if (auto id = args.value("calendar")) {
        event.calendar = targetCalendar(store, id, EntityType::event);
        mark(event, ItemField::calendar);
    }
}

Json calendarList(PlatformContext& context, const Arguments&) {
    return calendarList(context.eventStore, EntityType::event);
}

Json calendarEvents(PlatformContext& context, const Arguments& args) {
    const int64_t limit = args.limit(50, 500);
    std::optional<Moment> from, to;
    if (auto text = args.value("from")) from = parseMoment(*text, "from");
    if (auto text = args.value("to")) to = parseMoment(*text, "to");
    const Instant start = from ? from->date : now();
    Instant end = start + 7 * kDay;
    if (to) end = to->dayOnly ? nextLocalDay(to->date) : to->date;
    if (!(end > start)) throw usageFailure("--to must be after --from.");
    if (end - start > kLongestSearch) throw usageFailure("Search at most four years at a time.");
    const auto within = calendars(context.eventStore, args.values("calendar"), EntityType::event);

    const std::optional<std::string> query = args.value("query");
    // One more than is printed tells whether there are more.
    const auto most = static_cast<size_t>(limit);
    std::vector<Event> found =
        context.eventStore.earliestEvents(start, end, within, most + 1, [&](const Event& e) {
            return !query || query->empty() || matches(query, {e.title, e.location, e.notes});
        });

    Json records = Json::array();
    for (size_t i = 0; i < found.size() && i < most; ++i) {
        records.push_back(eventRecord(found[i], false));
    }
    return Json{{"from", stamp(start)},
                {"to", stamp(end)},
                {"events", std::move(records)},
                {"more", found.size() > most}};
}

Json calendarGet(PlatformContext& context, const Arguments& args) {
    return eventRecord(findEvent(context.eventStore, args.subject("event id")), true);
}

Json calendarCreate(PlatformContext& context, const Arguments& args) {
    platform::EventStore& store = context.eventStore;
    Event event = store.newEvent();
    event.calendar = targetCalendar(store, args.value("calendar"), EntityType::event);
    args.required("title");
    applyEventFields(store, event, args);

    const Moment start = parseMoment(args.required("start"), "start");
    std::optional<Moment> end;
    if (auto text = args.value("end")) end = parseMoment(*text, "end");
    event.allDay = args.flag("all-day") || (start.dayOnly && (!end || end->dayOnly));
    event.startDate = start.date;
    if (end) {
        event.endDate = end->date;
    } else {
        // One day for an all-day event (the store reads it to the day's last second), one hour
        // otherwise.
        event.endDate = event.allDay ? start.date : start.date + 3600;
    }
    if (event.endDate < event.startDate) throw usageFailure("--end must not be before --start.");

    if (auto word = args.value("repeat")) event.recurrenceRules.push_back(recurrenceRule(*word));
    if (auto minutes = args.value("alert")) {
        event.alarms.push_back({.relativeOffset = -60 * alertMinutes(*minutes)});
    }
    store.saveEvent(event, EventSpan::thisEvent);
    return eventRecord(event, true);
}

Json calendarUpdate(PlatformContext& context, const Arguments& args) {
    platform::EventStore& store = context.eventStore;
    Event event = findEvent(store, args.subject("event id"));
    if (!event.calendar || !event.calendar->allowsContentModifications) {
        throw Failure{"read_only", "This event's calendar is read-only."};
    }
    // The save writes what the command names into the event as the file holds it then.
    event.changed.emplace();
    applyEventFields(store, event, args);

    std::optional<Moment> start, end;
    if (auto text = args.value("start")) start = parseMoment(*text, "start");
    if (auto text = args.value("end")) end = parseMoment(*text, "end");
    if (start || end) {
        if (start && end && start->dayOnly != end->dayOnly) {
            throw usageFailure("Give --start and --end both as days or both as times.");
        }
        const bool wantAllDay = start ? start->dayOnly : end->dayOnly;
        if (wantAllDay != event.allDay && !(start && end)) {
            throw usageFailure(event.allDay
                                   ? "This is an all-day event. To give it times, pass both "
                                     "--start and --end as times."
                                   : "This event has times. To make it all-day, pass both "
                                     "--start and --end as days.");
        }
        event.allDay = wantAllDay;
        mark(event, platform::ItemField::allDay);
    }
    const double length = event.endDate - event.startDate;
    if (start) {
        event.startDate = start->date;
        if (!end) event.endDate = start->date + length;
        mark(event, platform::ItemField::start);
    }
    if (end) {
        event.endDate = end->date;
        mark(event, platform::ItemField::end);
    }
    if (event.endDate < event.startDate) throw usageFailure("--end must not be before --start.");

    store.saveEvent(event, eventSpan(args));
    return eventRecord(event, true);
}

Json calendarDelete(PlatformContext& context, const Arguments& args) {
    const std::string subject = args.subject("event id");
    const Event event = findEvent(context.eventStore, subject);
    const std::string title = event.title.value_or("");
    context.eventStore.removeEvent(event, eventSpan(args));
    return Json{{"deleted", subject}, {"title", title}};
}

}  // namespace olvex
