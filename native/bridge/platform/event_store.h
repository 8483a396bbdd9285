#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace olvex::platform {

// The calendar and reminder store as EventKit shapes it (EKEventStore and its item classes),
// in plain values. Times are seconds since 2001-01-01T00:00:00Z, as the Mac counts them.
using StoreInstant = double;

// EKEntityType.
enum class EntityType : int { event = 0, reminder = 1 };

// EKSpan: this occurrence only, or this and every later one.
enum class EventSpan : int { thisEvent = 0, futureEvents = 1 };

// An EKCalendar: an event calendar or a reminder list.
struct CalendarInfo {
    std::string identifier;
    std::string title;
    bool allowsContentModifications = true;
    std::optional<std::string> sourceTitle;  // the account; absent when there is no source
};

// EKRecurrenceDayOfWeek: 1 Sunday ... 7 Saturday; weekNumber 0 means every week.
struct RecurrenceDay {
    int dayOfTheWeek = 1;
    int weekNumber = 0;
};

// EKRecurrenceEnd: an end date, or an occurrence count (0 when the end has no count).
struct RecurrenceEnd {
    std::optional<StoreInstant> endDate;
    int occurrenceCount = 0;
};

// EKRecurrenceRule. Frequencies as EventKit numbers them (0 daily, 1 weekly, 2 monthly,
// 3 yearly); a store may report others.
struct RecurrenceRule {
    int frequency = 0;
    int interval = 1;
    std::vector<RecurrenceDay> daysOfTheWeek;
    std::vector<int> daysOfTheMonth;
    std::vector<int> daysOfTheYear;
    std::vector<int> weeksOfTheYear;
    std::vector<int> monthsOfTheYear;
    std::vector<int> setPositions;
    std::optional<RecurrenceEnd> recurrenceEnd;
};

// EKStructuredLocation, as far as the logic looks at it.
struct StructuredLocation {
    std::string title;
};

// EKAlarm: absolute (absoluteDate set) or relative to the item's start (relativeOffset, in
// seconds, negative before the start).
struct Alarm {
    std::optional<StoreInstant> absoluteDate;
    double relativeOffset = 0;
    std::optional<StructuredLocation> structuredLocation;
};

// EKParticipant. Status numbers as EventKit's: 0 unknown, 1 pending, 2 accepted, 3 declined,
// 4 tentative, 5 delegated, 6 completed, 7 in process.
struct Participant {
    int participantStatus = 0;
    std::optional<std::string> name;
    std::optional<std::string> url;  // absolute URL text, such as mailto:ann@example.com
    bool isCurrentUser = false;
};

// The fields of an item that a caller set (what EventKit keeps as an object's changed keys).
enum class ItemField : unsigned {
    title = 1u << 0,
    location = 1u << 1,
    notes = 1u << 2,
    url = 1u << 3,
    calendar = 1u << 4,  // the event's calendar, the reminder's list
    allDay = 1u << 5,
    start = 1u << 6,  // alone, the item keeps the length it has in the store
    end = 1u << 7,
    alarms = 1u << 8,
    rules = 1u << 9,
    completed = 1u << 10,  // with the completion date
    due = 1u << 11,
    priority = 1u << 12,
};

class ItemFields {
  public:
    ItemFields& add(ItemField field) {
        bits_ |= static_cast<unsigned>(field);
        return *this;
    }
    bool has(ItemField field) const { return (bits_ & static_cast<unsigned>(field)) != 0; }

  private:
    unsigned bits_ = 0;
};

// An EKEvent, or one occurrence of a repeating event.
struct Event {
    std::string eventIdentifier;  // empty until the event is first saved
    std::optional<CalendarInfo> calendar;
    std::optional<std::string> title;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;  // absolute URL text
    bool allDay = false;
    StoreInstant startDate = 0;
    StoreInstant endDate = 0;
    std::optional<std::string> timeZone;  // an Olson name; absent for floating events
    int status = 0;  // EKEventStatus: 0 none, 1 confirmed, 2 tentative, 3 canceled
    std::vector<Participant> attendees;
    std::optional<std::string> organizerName;
    std::vector<Alarm> alarms;
    std::vector<RecurrenceRule> recurrenceRules;
    bool detached = false;  // an occurrence of a series that was changed on its own
    // For an occurrence of a repeating event: its start as the series defines it (the
    // iCalendar RECURRENCE-ID), which names the occurrence when it is saved or removed.
    std::optional<StoreInstant> occurrenceDate;
    // When present, a save of a stored event writes these fields, and only these, into the
    // event as the store holds it at that moment, so that what another writer changed since the
    // event was read stays. Absent, every field is saved as it is here.
    std::optional<ItemFields> changed;
};

// NSDateComponents of a due date in the Gregorian calendar. A day without hour is a bare day;
// with an hour it is a time in `timeZone` (absent: floating, read in the current zone).
struct DateComponents {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<std::string> timeZone;
};

// An EKReminder.
struct Reminder {
    std::string calendarItemIdentifier;  // empty until the reminder is first saved
    std::optional<CalendarInfo> calendar;
    std::optional<std::string> title;
    std::optional<std::string> notes;
    std::optional<std::string> url;
    bool completed = false;
    std::optional<StoreInstant> completionDate;
    std::optional<DateComponents> dueDateComponents;
    int priority = 0;  // 0 none, 1 highest ... 9 lowest
    std::vector<Alarm> alarms;
    std::vector<RecurrenceRule> recurrenceRules;
    // As Event::changed.
    std::optional<ItemFields> changed;
};

// predicateForIncompleteReminders... / predicateForCompletedReminders...: which reminders a
// fetch returns. Absent bounds mean no date limit; absent calendars mean every list.
struct ReminderQuery {
    bool completed = false;
    std::optional<StoreInstant> start;
    std::optional<StoreInstant> end;
    std::optional<std::vector<CalendarInfo>> calendars;
};

// What calendarItemWithIdentifier: finds: an event or a reminder.
using CalendarItem = std::variant<Event, Reminder>;

// A refusal of the store to save or remove (EventKit's NSError). The frame reports it with the
// code "failed" and this description.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A short name that fits several calendars where the store needed one of them (a bare folder
// name in the store's own settings). The frame reports it as "usage", with this description.
class AmbiguousNameError : public StoreError {
  public:
    using StoreError::StoreError;
};

// What a fetch of reminders answers.
using FetchedReminders = std::shared_ptr<const std::vector<Reminder>>;

// The process-wide calendar and reminder store (EventKit's EKEventStore). Making one reads
// nothing; every operation reads the store as it is at that moment.
class EventStore {
  public:
    virtual ~EventStore() = default;

    // Forgets cached state so that a permission granted meanwhile takes effect.
    virtual void reset() = 0;
    // The process runs for long (the tool server): the store may learn of changes from the
    // system instead of looking at every file again on each call. Answers stay the same.
    virtual void followChanges() {}

    // calendarsForEntityType:, in the store's order.
    virtual std::vector<CalendarInfo> calendars(EntityType type) = 0;
    virtual std::optional<CalendarInfo> defaultCalendarForNewEvents() = 0;
    virtual std::optional<CalendarInfo> defaultCalendarForNewReminders() = 0;
    // The calendars of the type that an id names, in the store's order: the one whose
    // identifier it is and, where identifiers qualify a shorter name (on Linux an account's
    // folder name), every calendar of that shorter name. EventKit's identifiers name one each.
    virtual std::vector<CalendarInfo> calendarsNamed(const std::string& id, EntityType type) {
        std::vector<CalendarInfo> named;
        for (auto& calendar : calendars(type)) {
            if (calendar.identifier == id) named.push_back(std::move(calendar));
        }
        return named;
    }

    // eventsMatchingPredicate: of predicateForEventsWithStartDate:endDate:calendars: every
    // event and every occurrence of a repeating event that overlaps [start, end), in the
    // store's order; absent calendars mean every event calendar.
    virtual std::vector<Event> events(
        StoreInstant start, StoreInstant end,
        const std::optional<std::vector<CalendarInfo>>& calendars) = 0;
    // What a listing prints of events(start, end, calendars): the `most` earliest by start of
    // those that `keep` accepts, equal starts in the store's order. A store may find them
    // without holding every event of the window; this one sorts what events() gives.
    virtual std::vector<Event> earliestEvents(
        StoreInstant start, StoreInstant end,
        const std::optional<std::vector<CalendarInfo>>& calendars, size_t most,
        const std::function<bool(const Event&)>& keep);
    // eventWithIdentifier: a series or a single event (for a series, its first occurrence).
    virtual std::optional<Event> eventWithIdentifier(const std::string& identifier) = 0;
    // The occurrence that `identifier` named at `start` before a "this and later" save split
    // the series there: the first occurrence of the series that continues it, in the same
    // calendar. Absent when the store has none (nothing was split there, or it moved away).
    virtual std::optional<Event> continuationOf(const std::string& identifier, StoreInstant start) {
        (void)identifier, (void)start;
        return std::nullopt;
    }
    // calendarItemWithIdentifier: looks at events and reminders alike.
    virtual std::optional<CalendarItem> calendarItemWithIdentifier(
        const std::string& identifier) = 0;

    // +[EKEvent eventWithEventStore:]: a new, unsaved event with the store's defaults (no
    // calendar, timed, in the current time zone).
    virtual Event newEvent() = 0;
    // saveEvent:span:commit:YES: stores the event (an occurrence with its span) and updates
    // `event` to what the store now holds (a new event gets its identifier). Throws StoreError.
    virtual void saveEvent(Event& event, EventSpan span) = 0;
    // removeEvent:span:commit:YES. Throws StoreError.
    virtual void removeEvent(const Event& event, EventSpan span) = 0;

    // fetchRemindersMatchingPredicate:completion: `completion` is called exactly once, possibly
    // on another thread; a null result means none. The reminders are shared and read-only, as
    // EventKit's array is: a store may hand the same ones to later calls.
    virtual void fetchReminders(const ReminderQuery& query,
                                std::function<void(FetchedReminders)> completion) = 0;
    // +[EKReminder reminderWithEventStore:]: a new, unsaved reminder (no list).
    virtual Reminder newReminder() = 0;
    // saveReminder:commit:YES: stores the reminder and updates `reminder` to what the store now
    // holds (a completed repeating reminder moves on to its next occurrence and is open again).
    // Throws StoreError.
    virtual void saveReminder(Reminder& reminder) = 0;
    // removeReminder:commit:YES. Throws StoreError.
    virtual void removeReminder(const Reminder& reminder) = 0;
};

// The platform's event store for the profile below `home`; making it reads nothing. Each
// platform defines it beside its backend (linux/calendar_store/event_store_linux.cpp).
std::unique_ptr<EventStore> makeEventStore(const std::filesystem::path& home);

}  // namespace olvex::platform
