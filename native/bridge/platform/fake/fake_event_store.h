#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_store.h"

namespace olvex::fake {

// An in-memory calendar and reminder store. Tests fill the calendars, events and reminders,
// read back every save and removal, and can make the next ones fail.
//
// A repeating event in `events` is a series: its daily and weekly rules (interval, count,
// until) are expanded in whole days of 86400 seconds, enough for tests in a fixed zone; other
// frequencies give only the first occurrence. An entry with `detached` set and an
// `occurrenceDate` replaces that occurrence of the series with the same identifier.
class FakeEventStore : public platform::EventStore {
  public:
    ~FakeEventStore() override;

    void reset() override { ++resets; }
    std::vector<platform::CalendarInfo> calendars(platform::EntityType type) override;
    std::optional<platform::CalendarInfo> defaultCalendarForNewEvents() override;
    std::optional<platform::CalendarInfo> defaultCalendarForNewReminders() override;
    std::vector<platform::Event> events(
        platform::StoreInstant start, platform::StoreInstant end,
        const std::optional<std::vector<platform::CalendarInfo>>& calendars) override;
    std::optional<platform::Event> eventWithIdentifier(const std::string& identifier) override;
    std::optional<platform::CalendarItem> calendarItemWithIdentifier(
        const std::string& identifier) override;
    platform::Event newEvent() override;
    void saveEvent(platform::Event& event, platform::EventSpan span) override;
    void removeEvent(const platform::Event& event, platform::EventSpan span) override;
    void fetchReminders(const platform::ReminderQuery& query,
                        std::function<void(platform::FetchedReminders)> completion) override;
    platform::Reminder newReminder() override { return {}; }
    void saveReminder(platform::Reminder& reminder) override;
    void removeReminder(const platform::Reminder& reminder) override;

    // A calendar or list by id, from the calendars above.
    platform::CalendarInfo calendarNamed(const std::string& id) const;

    std::vector<platform::CalendarInfo> eventCalendars;
    std::vector<platform::CalendarInfo> reminderLists;
    std::optional<std::string> defaultEventCalendar;  // ids; absent = no default
    std::optional<std::string> defaultReminderList;
    std::vector<platform::Event> storedEvents;  // series, single events and detached occurrences
    std::map<std::string, std::set<platform::StoreInstant>> exceptionDates;  // removed occurrences
    std::vector<platform::Reminder> storedReminders;

    // Fault injection: while set, every save or removal throws a StoreError with this text.
    std::optional<std::string> saveError;
    std::optional<std::string> removeError;
    // The reminder fetch answers from a thread of its own, or with no result at all.
    bool fetchOnAnotherThread = false;
    bool fetchAnswersNothing = false;

    struct EventChange {
        platform::Event event;
        platform::EventSpan span;
    };
    std::vector<EventChange> eventSaves;  // every save asked for, failed ones included
    std::vector<EventChange> eventRemovals;
    std::vector<platform::Reminder> reminderSaves;
    std::vector<platform::Reminder> reminderRemovals;
    std::vector<platform::ReminderQuery> reminderQueries;
    std::vector<std::pair<platform::StoreInstant, platform::StoreInstant>> eventWindows;
    int resets = 0;

  private:
    std::vector<platform::Event> occurrencesOf(const platform::Event& series,
                                               platform::StoreInstant start,
                                               platform::StoreInstant end) const;
    platform::Event* storedSeries(const std::string& identifier);
    std::string nextIdentifier(const char* prefix);

    int identifiers_ = 0;
    std::vector<std::thread> fetchThreads_;
};

}  // namespace olvex::fake
