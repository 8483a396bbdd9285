#pragma once

#include <libical/ical.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_store.h"

// The iCalendar side of the vdir store: libical components read as EventKit's plain values,
// and those values written back into components, changing only what differs.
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
std::string serialize(icalcomponent* calendar);
// An empty VCALENDAR with VERSION and PRODID.
Component newObject();

// The Olson name of the process's time zone (ICU's default, which follows TZ).
std::string processZoneName();

// What reading a file needs besides the file.
struct ReadContext {
    CalendarInfo calendar;
    std::vector<std::string> me;  // the user's own mailto: URIs
};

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

// A look at a file's text that costs far less than parsing it: the spans of days (first, last)
// that its VEVENTs' occurrences can touch, from their plainly written DTSTART and DTEND and,
// for a series, where its rule ends (UNTIL, or the instance its COUNT reaches).
// Absent when the text holds anything the look does not fully understand (DURATION, RDATE, a
// range of overrides, a line the parser may read otherwise): then only parsing can tell.
using DaySpans = std::vector<std::pair<long, long>>;
// The UIDs of a file's VEVENTs as the look found them (each once, perhaps some the parser does
// not take); absent when it cannot tell them as the parser reads them.
using EventUids = std::optional<std::vector<std::string>>;
// How a span's event repeats on the calendar, where its rule is a plain daily or weekly one:
// every `step` days from the span's first (none when 0), on the `weekdays` named (bit 0 Sunday;
// all when 0), each occurrence lasting at most `length` days.
struct DayPeriod {
    long step = 0;
    int weekdays = 0;
    long length = 0;
    bool operator==(const DayPeriod&) const = default;
};
std::optional<DaySpans> eventSpans(std::string_view text, EventUids* uids = nullptr,
                                   std::vector<DayPeriod>* periods = nullptr);
// False only when the spans surely hold no occurrence overlapping [start, end).
bool spansMayOverlap(const std::optional<DaySpans>& spans, StoreInstant start, StoreInstant end);
inline bool mayOverlap(std::string_view text, StoreInstant start, StoreInstant end) {
    return spansMayOverlap(eventSpans(text), start, end);
}
// An instant before which no occurrence of the spans that overlaps [start, end) starts; absent
// when none overlaps.
std::optional<StoreInstant> earliestStart(const DaySpans& spans,
                                          const std::vector<DayPeriod>& periods, StoreInstant start,
                                          StoreInstant end);
// The spans and their periods as a summary kept for the file, and back; a damaged summary reads
// as absent.
std::string spansSummary(const std::optional<DaySpans>& spans,
                         const std::vector<DayPeriod>& periods);
struct SummarySpans {
    std::optional<DaySpans> spans;
    std::vector<DayPeriod> periods;  // one per span, or none
};
std::optional<SummarySpans> spansOfSummary(std::string_view summary);

// Bounds on expanding recurrence rules, so that no rule runs long or fills memory, counted in
// steps so that every machine gives the same answer. A step is a period or an instant of a rule
// looked at (a monthly period one, a yearly one twelve; a call of libical's iterator, for a rule
// of another calendar scale, five). A series may take kSeriesSteps of
// them and keeps its kMaxOccurrences earliest occurrences (twice the longest listing, so no
// listing loses one); a query may take kQuerySteps in all and keeps its kQueryOccurrences
// earliest events. A series that reaches a bound lists what it found until then.
inline constexpr long kSeriesSteps = 200000;
inline constexpr long kQuerySteps = 2000000;
inline constexpr size_t kMaxOccurrences = 1000;
inline constexpr size_t kQueryOccurrences = 50000;

// The steps a query has left.
struct ExpansionBudget {
    long steps = kQuerySteps;
};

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

// Whether saving `after` over `before` changes anything the store keeps.
bool sameEvent(const Event& before, const Event& after);
bool sameReminder(const Reminder& before, const Reminder& after);

// Writes what differs between `before` (null for a new item) and `after` into a component of
// `calendar`, adding the VTIMEZONE of every TZID written, raising SEQUENCE and DTSTAMP.
// Recurrence rules are written only into a master (writeRules).
void writeEvent(icalcomponent* calendar, icalcomponent* event, const Event* before,
                const Event& after, bool writeRules);
void writeReminder(icalcomponent* calendar, icalcomponent* todo, const Reminder* before,
                   const Reminder& after);

// Completing a repeating reminder: moves `after` (completed, as the user saved it) on to the
// next due date, open again, with its due-time alarms; false when the series has ended.
bool advanceRepeating(icalcomponent* calendar, icalcomponent* todo, const Reminder& before,
                      Reminder& after);
// DTSTAMP and LAST-MODIFIED now, SEQUENCE raised (0 for a new item).
void markChanged(icalcomponent* component, bool isNew = false);
// A new VEVENT or VTODO with this UID, DTSTAMP and CREATED.
icalcomponent* newItemComponent(icalcomponent_kind kind, const std::string& uid);

// Series edits. Makes `copy`, a copy of a series in `calendar`, a new series with this UID from
// its occurrence at occurrenceDate on (DTSTART moved there, COUNT less what came before, earlier
// dates dropped).
void startSeriesAt(icalcomponent* calendar, icalcomponent* copy, StoreInstant occurrenceDate,
                   const std::string& uid);
// Ends the series of `master` before the occurrence at occurrenceDate (UNTIL) and
// drops its RDATEs from then on.
void endSeriesBefore(icalcomponent* master, StoreInstant occurrenceDate);
// The original start of the first occurrence of a series' rules after its occurrence at `slot`
// that starts no earlier than `from`; none when the rules have no such one.
std::optional<StoreInstant> firstStartFrom(icalcomponent* calendar, icalcomponent* master,
                                           StoreInstant slot, StoreInstant from);
// Excludes one occurrence of a series (EXDATE).
void excludeOccurrence(icalcomponent* calendar, icalcomponent* master, StoreInstant occurrenceDate);
// Sets RECURRENCE-ID of an override to the occurrence, in the form of the master's DTSTART.
void setRecurrenceId(icalcomponent* calendar, icalcomponent* master, icalcomponent* override,
                     StoreInstant occurrenceDate);
// The instant RECURRENCE-ID names.
std::optional<StoreInstant> recurrenceInstant(icalcomponent* calendar, icalcomponent* component);

std::string uidOf(icalcomponent* component);
void setUid(icalcomponent* component, const std::string& uid);
// A fresh identifier: a random UUID in upper case.
std::string newIdentifier();
// The identifier of the series that a "this and later" save splits off the series `uid` at
// `occurrenceDate`: a name-based UUID (version 5, SHA-1) in upper case, the same for every
// writer and every retry of that split, so that the continuation is found from the old id.
std::string continuationIdentifier(const std::string& uid, StoreInstant occurrenceDate);
// The name-based UUID (version 5) of `name` in `space` (16 bytes), in upper case.
std::string nameBasedIdentifier(const std::array<uint8_t, 16>& space, std::string_view name);

}  // namespace olvex::platform::ical
