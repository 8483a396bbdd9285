#pragma once

#include <libical/ical.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_store.h"
#include "platform/linux/calendar_store/ical_expansion.h"

// Reading iCalendar objects: libical components read as EventKit's plain values.
namespace olvex::platform::ical {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// How long RDATE and EXDATE lines are read: for a listing, libical holds the first 500 values
// of each and the rest wait beside them to be read near the window; for an edit, every value is
// a property of its own, so that what the edit writes back keeps them all.
enum class Dates { listing, whole };

// One iCalendar object (a VCALENDAR); null when the text holds none.
Component parseObject(const std::string& text, Dates dates = Dates::listing);
// Why parseObject finds no object in a text, as libical tells it.
std::string whyNoObject(const std::string& text);

// What reading a file needs besides the file.
struct ReadContext {
    CalendarInfo calendar;
    std::vector<std::string> me;  // the user's own mailto: URIs
};

// Whether an attendee's address is one of the user's own (compared without regard to case).
bool isCurrentUser(const ReadContext& context, std::string_view address);

// The id of an item of a calendar. The vdir store's calendar identifiers name the account and
// the folder ("Work/home"); its items' ids add the UID ("Work/home/<uid>"), so that a UID two
// collections hold names each copy. With a bare calendar identifier, the UID alone.
std::string itemIdentifier(const CalendarInfo& calendar, std::string_view uid);

// The components of a file that make one item: the master (null when the file holds only
// overrides) and the overrides (RECURRENCE-ID) of one UID, in file order.
struct Item {
    std::string uid;
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> overrides;
};
// The items of a file of the given kind (VEVENT or VTODO). A second master of a UID is ignored;
// components without UID are skipped.
std::vector<Item> itemsOf(icalcomponent* calendar, icalcomponent_kind kind);
// Whether an occurrence from s to e overlaps [start, end) (one of no length at the start does).
bool overlapsWindow(StoreInstant s, StoreInstant e, StoreInstant start, StoreInstant end);
// Whether the item is one event, with no rule, dates or override of its own: whatever the window,
// it has at most its one occurrence.
bool isSingleEvent(const Item& item);
// Every occurrence of an event item (a single event is its one occurrence) that overlaps
// [start, end), by start, expanded within the budget (a budget of its own when null).
std::vector<Event> eventOccurrences(icalcomponent* calendar, const Item& item,
                                    const ReadContext& context, StoreInstant start,
                                    StoreInstant end, ExpansionBudget* budget = nullptr);
// The same occurrences, in the same order, each offered by its start to wanted() before its
// event is built; take() gets the event of each one wanted, at once.
using OccurrenceWanted = std::function<bool(StoreInstant start)>;
using OccurrenceTake = std::function<void(Event&&)>;
void forEachOccurrence(icalcomponent* calendar, const Item& item, const ReadContext& context,
                       StoreInstant start, StoreInstant end, ExpansionBudget* budget,
                       const OccurrenceWanted& wanted, const OccurrenceTake& take);
// The item as eventWithIdentifier: answers: a single event, or the first occurrence of a series.
std::optional<Event> eventSeries(icalcomponent* calendar, const Item& item,
                                 const ReadContext& context);
// The occurrence whose original start (RECURRENCE-ID) is occurrenceDate, as the store has it.
std::optional<Event> eventOccurrence(icalcomponent* calendar, const Item& item,
                                     const ReadContext& context, StoreInstant occurrenceDate);

Reminder readReminder(icalcomponent* calendar, icalcomponent* todo, const ReadContext& context);
// The due instant of components (bare days at local midnight); absent when they name no time.
std::optional<StoreInstant> dueInstant(const DateComponents& due);
// The instant RECURRENCE-ID names.
std::optional<StoreInstant> recurrenceInstant(icalcomponent* calendar, icalcomponent* component);

std::string uidOf(icalcomponent* component);

}  // namespace olvex::platform::ical
