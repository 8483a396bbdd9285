#include "platform/linux/calendar_store/ical_reading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/linux/calendar_store/ical_expansion.h"
#include "platform/linux/calendar_store/ical_internal.h"

// Reading files: the items of an object and their events, occurrences and reminders.
namespace olvex::platform::ical {
namespace {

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
            who.isCurrentUser = isCurrentUser(context, address);
        }
        out.push_back(std::move(who));
    }
    return out;
}

// Everything of an event but its times.
Event eventBase(icalcomponent* c, const ReadContext& context, const EventShape& shape) {
    Event e;
    e.eventIdentifier = itemIdentifier(context.calendar, uidOf(c));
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
           icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY) ||
           hasLongDateList(master, ICAL_RDATE_PROPERTY);
}

}  // namespace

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

namespace {

// libical drops a rule whose COUNT does not fit its int and wraps a longer one, so a COUNT
// beyond 2^31 - 1 is read as that: no listing counts so far before its budget is spent.
std::optional<std::string> countsClamped(const std::string& text) {
    std::optional<std::string> out;
    for (size_t at = 0; (at = text.find('=', at)) != std::string::npos; ++at) {
        if (at < 5) continue;
        std::string_view key(text.data() + at - 5, 5);
        if (!equalsIgnoringCase(key, "COUNT")) continue;
        size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view digits(text.data() + at + 1, end - at - 1);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        if (digits.size() < 10 || (digits.size() == 10 && digits <= "2147483647")) continue;
        if (!out) out = text;
        // (Each replacement only shortens the text: the same place in `out` lies this much
        // earlier.)
        size_t shift = text.size() - out->size();
        out->replace(at + 1 - shift, end - at - 1, "2147483647");
    }
    return out;
}

}  // namespace

namespace {

// The object of a text libical reads: a VCALENDAR; of a bare VEVENT or VTODO, or an XROOT
// around several objects, the first VCALENDAR.
Component objectOf(Component root) {
    if (!root) return nullptr;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) return root;
    if (icalcomponent* inner =
            icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
        icalcomponent_remove_component(root.get(), inner);
        return Component(inner);
    }
    return nullptr;
}

}  // namespace

Component parseObject(const std::string& text, Dates dates) {
    auto clamped = countsClamped(text);
    auto split = longDateListsSplit(clamped ? *clamped : text, dates == Dates::whole);
    const std::string& read = split ? split->text : clamped ? *clamped : text;
    Component root(icalparser_parse_string(read.c_str()));
    if (root && split) putBackLongDateLists(root.get(), *split);
    return objectOf(std::move(root));
}

std::optional<DateListsSplit> listingSplit(const std::string& text) {
    auto clamped = countsClamped(text);
    return longDateListsSplit(clamped ? *clamped : text, false);
}

Component parseListingSplit(DateListsSplit& split) {
    Component root(icalparser_parse_string(split.text.c_str()));
    if (root) putBackLongDateLists(root.get(), split);
    return objectOf(std::move(root));
}

Component parseSplitText(const std::string& text) {
    return objectOf(Component(icalparser_parse_string(text.c_str())));
}

std::string whyNoObject(const std::string& text) {
    icalerror_clear_errno();
    Component root(icalparser_parse_string(text.c_str()));
    if (!root) {
        const icalerrorenum error = icalerrno;
        return std::string(
                   "libical reads no whole component from it (no BEGIN line, or one without its "
                   "END)") +
               (error == ICAL_NO_ERROR ? "." : std::string(": ") + icalerror_strerror(error) + ".");
    }
    std::string reason = "libical reads a " +
                         std::string(icalcomponent_kind_to_string(icalcomponent_isa(root.get()))) +
                         " from it, and no VCALENDAR";
    // What it could not read it keeps as X-LIC-ERROR properties: the first says where.
    for (icalcomponent* c = root.get(); c;
         c = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT)) {
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
            return reason + ": " + icalproperty_get_xlicerror(p) + ".";
        }
    }
    return reason + ".";
}

bool isCurrentUser(const ReadContext& context, std::string_view address) {
    return std::any_of(context.me.begin(), context.me.end(),
                       [&](const auto& me) { return equalsIgnoringCase(me, address); });
}

std::string uidOf(icalcomponent* c) {
    const char* uid = icalcomponent_get_uid(c);
    return uid ? uid : "";
}

std::string itemIdentifier(const CalendarInfo& calendar, std::string_view uid) {
    if (calendar.identifier.find('/') == std::string::npos) return std::string(uid);
    std::string id = calendar.identifier;
    id += '/';
    id += uid;
    return id;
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

bool overlapsWindow(StoreInstant s, StoreInstant e, StoreInstant start, StoreInstant end) {
    return s < end && (e > start || (e <= s && s >= start));
}

bool isSingleEvent(const Item& item) {
    return item.master && item.overrides.empty() && !repeats(item.master);
}

std::optional<StoreInstant> recurrenceInstant(icalcomponent* calendar, icalcomponent* c) {
    auto when = whenOf(calendar, c, ICAL_RECURRENCEID_PROPERTY);
    if (!when) return std::nullopt;
    return instantOf(when->time, when->zone);
}

void forEachOccurrence(icalcomponent* calendar, const Item& item, const ReadContext& context,
                       StoreInstant start, StoreInstant end, ExpansionBudget* budget,
                       const OccurrenceWanted& wanted, const OccurrenceTake& take) {
    // Where each occurrence lies, found before any event is built: a listing builds only the
    // few it keeps.
    struct Placed {
        StoreInstant start, end;
        std::optional<StoreInstant> occurrenceDate;
        icalcomponent* override = nullptr;  // null for an occurrence of the master
    };
    std::vector<Placed> placed;
    std::map<StoreInstant, icalcomponent*> overrides;
    for (icalcomponent* o : item.overrides) {
        if (auto at = recurrenceInstant(calendar, o)) overrides.try_emplace(*at, o);
    }
    std::optional<EventShape> shape;
    if (item.master) shape = shapeOf(calendar, item.master);
    if (shape) {
        bool series = repeats(item.master);
        // An occurrence overlaps when it starts less than its length before the window (and,
        // for days, a day more for a change of offset).
        double lookBack = shape->allDay ? (shape->days + 1) * 86400.0 : shape->seconds;
        for (const auto& [wall, at] : seriesStarts(calendar, item.master, *shape, start - lookBack,
                                                   end, kMaxOccurrences, budget)) {
            if (overrides.count(at)) continue;
            auto [s, e] = spanOf(*shape, wall);
            if (!overlapsWindow(s, e, start, end)) continue;
            placed.push_back({s, e, series ? std::optional(at) : std::nullopt});
        }
    }
    for (const auto& [at, o] : overrides) {
        auto overrideShape = shapeOf(calendar, o);
        if (!overrideShape) continue;
        auto [s, e] = spanOf(*overrideShape, overrideShape->start.time);
        if (overlapsWindow(s, e, start, end)) placed.push_back({s, e, at, o});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.start < b.start; });

    std::optional<Event> base;
    std::optional<std::vector<RecurrenceRule>> rules;
    auto seriesRules = [&]() -> const std::vector<RecurrenceRule>& {
        if (!rules)
            rules = shape ? rulesOf(item.master, shape->start.zone) : std::vector<RecurrenceRule>();
        return *rules;
    };
    for (const auto& p : placed) {
        if (!wanted(p.start)) continue;
        if (p.override) {
            if (auto e = overrideEvent(calendar, p.override, context, seriesRules()))
                take(std::move(*e));
            continue;
        }
        if (!base) {
            base = eventBase(item.master, context, *shape);
            base->recurrenceRules = seriesRules();
        }
        Event occurrence = *base;
        occurrence.startDate = p.start;
        occurrence.endDate = p.end;
        occurrence.occurrenceDate = p.occurrenceDate;
        take(std::move(occurrence));
    }
}

std::vector<Event> eventOccurrences(icalcomponent* calendar, const Item& item,
                                    const ReadContext& context, StoreInstant start,
                                    StoreInstant end, ExpansionBudget* budget) {
    std::vector<Event> out;
    forEachOccurrence(
        calendar, item, context, start, end, budget, [](StoreInstant) { return true; },
        [&](Event&& e) { out.push_back(std::move(e)); });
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
    r.calendarItemIdentifier = itemIdentifier(context.calendar, uidOf(todo));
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

}  // namespace olvex::platform::ical
