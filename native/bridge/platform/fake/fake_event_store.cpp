#include "platform/fake/fake_event_store.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "time/moment.h"

namespace olvex::fake {

using platform::CalendarInfo;
using platform::DateComponents;
using platform::EntityType;
using platform::Event;
using platform::EventSpan;
using platform::Reminder;
using platform::StoreInstant;

namespace {

constexpr double kDay = 86400;
// Expanding a rule that never ends stops here, far beyond any test's window.
constexpr int kMostOccurrences = 10000;

bool inCalendars(const std::optional<CalendarInfo>& calendar,
                 const std::optional<std::vector<CalendarInfo>>& calendars) {
    if (!calendars) return true;
    return calendar && std::any_of(calendars->begin(), calendars->end(), [&](const auto& c) {
               return c.identifier == calendar->identifier;
           });
}

bool overlaps(const Event& event, StoreInstant start, StoreInstant end) {
    return event.startDate < end && (event.endDate > start || event.startDate >= start);
}

StoreInstant startOfLocalDay(StoreInstant instant) {
    const WallTime wall = wallTime(instant);
    return resolveWallTime({wall.year, wall.month, wall.day}).value_or(instant);
}

// As the store reads an all-day event back: floating, from the first day's midnight to the
// last second of the last day.
void spanWholeDays(Event& event) {
    event.startDate = startOfLocalDay(event.startDate);
    event.endDate = nextLocalDay(startOfLocalDay(event.endDate)) - 1;
    event.timeZone.reset();
}

// The due date one step of the rule later, as EventKit moves a completed repeating reminder.
std::optional<DateComponents> nextDue(const DateComponents& due,
                                      const platform::RecurrenceRule& rule) {
    if (!due.year || !due.month || !due.day) return std::nullopt;
    WallTime wall{*due.year,
                  *due.month,
                  *due.day,
                  due.hour.value_or(0),
                  due.minute.value_or(0),
                  due.second.value_or(0)};
    switch (rule.frequency) {
        case 0:
            wall.day += rule.interval;
            break;
        case 1:
            wall.day += 7 * rule.interval;
            break;
        case 2:
            wall.month += rule.interval;
            break;
        case 3:
            wall.year += rule.interval;
            break;
        default:
            return std::nullopt;
    }
    const std::optional<StoreInstant> instant = resolveWallTime(wall, due.timeZone);
    if (!instant) return std::nullopt;
    const WallTime next = wallTime(*instant);
    DateComponents moved = due;
    moved.year = next.year;
    moved.month = next.month;
    moved.day = next.day;
    return moved;
}

std::optional<StoreInstant> instantOf(const DateComponents& due) {
    if (!due.year || !due.month || !due.day) return std::nullopt;
    return resolveWallTime({*due.year, *due.month, *due.day, due.hour.value_or(0),
                            due.minute.value_or(0), due.second.value_or(0)},
                           due.timeZone);
}

}  // namespace

FakeEventStore::~FakeEventStore() {
    for (auto& thread : fetchThreads_) thread.join();
}

std::vector<CalendarInfo> FakeEventStore::calendars(EntityType type) {
    return type == EntityType::event ? eventCalendars : reminderLists;
}

std::optional<CalendarInfo> FakeEventStore::defaultCalendarForNewEvents() {
    if (!defaultEventCalendar) return std::nullopt;
    return calendarNamed(*defaultEventCalendar);
}

std::optional<CalendarInfo> FakeEventStore::defaultCalendarForNewReminders() {
    if (!defaultReminderList) return std::nullopt;
    return calendarNamed(*defaultReminderList);
}

CalendarInfo FakeEventStore::calendarNamed(const std::string& id) const {
    for (const auto* list : {&eventCalendars, &reminderLists}) {
        for (const auto& calendar : *list) {
            if (calendar.identifier == id) return calendar;
        }
    }
    throw std::out_of_range("no fake calendar " + id);
}

std::vector<Event> FakeEventStore::occurrencesOf(const Event& series, StoreInstant start,
                                                 StoreInstant end) const {
    const platform::RecurrenceRule& rule = series.recurrenceRules.front();
    const double step = (rule.frequency == 0 ? 1 : 7) * rule.interval * kDay;
    const bool expands = (rule.frequency == 0 || rule.frequency == 1) && rule.interval > 0;
    const auto exceptions = exceptionDates.find(series.eventIdentifier);
    std::vector<Event> found;
    for (int k = 0; k < kMostOccurrences && (k == 0 || expands); ++k) {
        const StoreInstant at = series.startDate + k * step;
        if (at >= end) break;
        if (rule.recurrenceEnd) {
            if (rule.recurrenceEnd->occurrenceCount > 0 && k >= rule.recurrenceEnd->occurrenceCount)
                break;
            if (rule.recurrenceEnd->endDate && at > *rule.recurrenceEnd->endDate) break;
        }
        if (exceptions != exceptionDates.end() && exceptions->second.count(at)) continue;
        auto override = std::find_if(storedEvents.begin(), storedEvents.end(), [&](const Event& e) {
            return e.detached && e.eventIdentifier == series.eventIdentifier &&
                   e.occurrenceDate == at;
        });
        Event occurrence = series;
        if (override != storedEvents.end()) {
            occurrence = *override;
        } else {
            occurrence.startDate = at;
            occurrence.endDate = at + (series.endDate - series.startDate);
            occurrence.occurrenceDate = at;
        }
        if (overlaps(occurrence, start, end)) found.push_back(std::move(occurrence));
    }
    return found;
}

std::vector<Event> FakeEventStore::events(StoreInstant start, StoreInstant end,
                                          const std::optional<std::vector<CalendarInfo>>& within) {
    eventWindows.emplace_back(start, end);
    std::vector<Event> found;
    for (const auto& event : storedEvents) {
        if (event.detached || !inCalendars(event.calendar, within)) continue;
        if (event.recurrenceRules.empty()) {
            if (overlaps(event, start, end)) found.push_back(event);
            continue;
        }
        for (auto& occurrence : occurrencesOf(event, start, end))
            found.push_back(std::move(occurrence));
    }
    return found;
}

Event* FakeEventStore::storedSeries(const std::string& identifier) {
    for (auto& event : storedEvents) {
        if (!event.detached && event.eventIdentifier == identifier) return &event;
    }
    return nullptr;
}

std::optional<Event> FakeEventStore::eventWithIdentifier(const std::string& identifier) {
    if (const Event* event = storedSeries(identifier)) return *event;
    return std::nullopt;
}

std::optional<platform::CalendarItem> FakeEventStore::calendarItemWithIdentifier(
    const std::string& identifier) {
    if (auto event = eventWithIdentifier(identifier)) return *event;
    for (const auto& reminder : storedReminders) {
        if (reminder.calendarItemIdentifier == identifier) return reminder;
    }
    return std::nullopt;
}

Event FakeEventStore::newEvent() {
    Event event;
    event.timeZone = currentTimeZoneID();
    return event;
}

std::string FakeEventStore::nextIdentifier(const char* prefix) {
    return prefix + std::to_string(++identifiers_);
}

void FakeEventStore::saveEvent(Event& event, EventSpan span) {
    eventSaves.push_back({event, span});
    if (saveError) throw platform::StoreError(*saveError);
    if (event.allDay) spanWholeDays(event);
    Event* series = event.eventIdentifier.empty() ? nullptr : storedSeries(event.eventIdentifier);
    const bool occurrence = series && !series->recurrenceRules.empty() && event.occurrenceDate;
    if (!series) {
        event.eventIdentifier = nextIdentifier("EV-");
        storedEvents.push_back(event);
    } else if (!occurrence ||
               (span == EventSpan::futureEvents && *event.occurrenceDate == series->startDate)) {
        event.occurrenceDate.reset();
        *series = event;
    } else if (span == EventSpan::thisEvent) {
        event.detached = true;
        std::erase_if(storedEvents, [&](const Event& e) {
            return e.detached && e.eventIdentifier == event.eventIdentifier &&
                   e.occurrenceDate == event.occurrenceDate;
        });
        storedEvents.push_back(event);
    } else {
        // This and later: the old series ends before the occurrence, a new one starts with it.
        series->recurrenceRules.front().recurrenceEnd =
            platform::RecurrenceEnd{.endDate = *event.occurrenceDate - 1};
        event.eventIdentifier = nextIdentifier("EV-");
        event.detached = false;
        event.occurrenceDate.reset();
        storedEvents.push_back(event);
    }
}

void FakeEventStore::removeEvent(const Event& event, EventSpan span) {
    eventRemovals.push_back({event, span});
    if (removeError) throw platform::StoreError(*removeError);
    Event* series = storedSeries(event.eventIdentifier);
    const bool occurrence = series && !series->recurrenceRules.empty() && event.occurrenceDate;
    const bool whole = !occurrence || (span == EventSpan::futureEvents &&
                                       *event.occurrenceDate == series->startDate);
    if (whole) {
        std::erase_if(storedEvents,
                      [&](const Event& e) { return e.eventIdentifier == event.eventIdentifier; });
        return;
    }
    std::erase_if(storedEvents, [&](const Event& e) {
        return e.detached && e.eventIdentifier == event.eventIdentifier &&
               (span == EventSpan::thisEvent ? e.occurrenceDate == event.occurrenceDate
                                             : e.occurrenceDate >= event.occurrenceDate);
    });
    series = storedSeries(event.eventIdentifier);
    if (span == EventSpan::thisEvent) {
        exceptionDates[event.eventIdentifier].insert(*event.occurrenceDate);
    } else {
        series->recurrenceRules.front().recurrenceEnd =
            platform::RecurrenceEnd{.endDate = *event.occurrenceDate - 1};
    }
}

void FakeEventStore::fetchReminders(const platform::ReminderQuery& query,
                                    std::function<void(platform::FetchedReminders)> completion) {
    reminderQueries.push_back(query);
    platform::FetchedReminders found;
    if (!fetchAnswersNothing) {
        std::vector<Reminder> matching;
        for (const auto& reminder : storedReminders) {
            if (reminder.completed == query.completed &&
                inCalendars(reminder.calendar, query.calendars)) {
                matching.push_back(reminder);
            }
        }
        found = std::make_shared<const std::vector<Reminder>>(std::move(matching));
    }
    if (!fetchOnAnotherThread) {
        completion(std::move(found));
        return;
    }
    fetchThreads_.emplace_back(
        [completion = std::move(completion), found = std::move(found)]() mutable {
            completion(std::move(found));
        });
}

void FakeEventStore::saveReminder(Reminder& reminder) {
    reminderSaves.push_back(reminder);
    if (saveError) throw platform::StoreError(*saveError);
    if (reminder.completed && !reminder.recurrenceRules.empty() && reminder.dueDateComponents) {
        const auto old = instantOf(*reminder.dueDateComponents);
        const auto moved = nextDue(*reminder.dueDateComponents, reminder.recurrenceRules.front());
        const auto next = moved ? instantOf(*moved) : std::nullopt;
        if (old && next) {
            for (auto& alarm : reminder.alarms) {
                if (alarm.absoluteDate && std::fabs(*alarm.absoluteDate - *old) < 60)
                    *alarm.absoluteDate += *next - *old;
            }
            reminder.dueDateComponents = moved;
            reminder.completed = false;
            reminder.completionDate.reset();
        }
    }
    if (reminder.calendarItemIdentifier.empty()) {
        reminder.calendarItemIdentifier = nextIdentifier("RE-");
        storedReminders.push_back(reminder);
        return;
    }
    for (auto& stored : storedReminders) {
        if (stored.calendarItemIdentifier == reminder.calendarItemIdentifier) stored = reminder;
    }
}

void FakeEventStore::removeReminder(const Reminder& reminder) {
    reminderRemovals.push_back(reminder);
    if (removeError) throw platform::StoreError(*removeError);
    std::erase_if(storedReminders, [&](const Reminder& r) {
        return r.calendarItemIdentifier == reminder.calendarItemIdentifier;
    });
}

}  // namespace olvex::fake
