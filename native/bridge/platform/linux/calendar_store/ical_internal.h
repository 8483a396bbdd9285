#pragma once

#include <libical/ical.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_store.h"
#include "platform/linux/calendar_store/ical_expansion.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/item_cache/list_cache.h"

// What the parts of the iCalendar reader and writer share: zones, instants and the helpers
// that each of them uses on components.
namespace olvex::platform::ical {

// Seconds between the Unix epoch and the Mac's reference instant, 2001-01-01T00:00:00Z.
inline constexpr double kReferenceUnix = 978307200;
inline constexpr const char* kProductId = "-//Olvex//olvex-apple//EN";

// ---- zones and instants -----------------------------------------------------------------------

// How a TZID (or its absence) resolves: floating (local), UTC, or a zone of libical.
struct Zone {
    icaltimezone* zone = nullptr;  // null and !utc: floating
    bool utc = false;
    std::string name;         // the Olson name reported as the event's time zone
    bool fromSystem = false;  // found in the system database (a VTIMEZONE must be written)
};

std::optional<Zone> systemZone(std::string name);
// Where the zones of TZIDs come from: libical's reading of the system zone files (`system`, with
// their folder), or ICU's built-in data where those are missing (with its version).
struct ZoneData {
    bool system = false;
    std::string where;
};
ZoneData zoneDataInUse();
// A TZID through the system database, then ICU's Windows names, then the file's VTIMEZONE; a
// zone found nowhere reads as floating.
Zone resolveZone(icalcomponent* calendar, const std::string& tzid);
std::string tzidOf(icalproperty* property);

// How many times this thread has turned a time of the process's zone into an instant or back:
// what a reading did so depends on that zone.
long localZoneUsesOnThisThread();
// The same for the zones of the system database, whose rules an update of it may change.
long systemZoneUsesOnThisThread();

StoreInstant localInstant(const icaltimetype& t);
icaltimetype localWall(StoreInstant instant, bool isDate);
// A wall time (or a day) read in a zone; days are local days whatever their zone.
StoreInstant instantOf(icaltimetype t, const Zone& zone);
icaltimetype wallOf(StoreInstant instant, const Zone& zone, bool isDate);
icaltimetype utcTime(StoreInstant instant);
StoreInstant nowInstant();

// A date-time property's value with the zone its TZID names.
struct When {
    icaltimetype time = icaltime_null_time();
    Zone zone;
};

std::optional<When> whenOf(icalcomponent* calendar, icalproperty* property);
std::optional<When> whenOf(icalcomponent* calendar, icalcomponent* c, icalproperty_kind kind);

// Every zone written by TZID gets its VTIMEZONE, once per object.
void ensureTimezone(icalcomponent* calendar, const Zone& zone);
// A date-time property of kind: a day, a UTC time, a wall time with TZID, or floating.
icalproperty* timeProperty(icalcomponent* calendar, icalproperty_kind kind, StoreInstant instant,
                           bool isDate, const Zone& zone);

// ---- long date lists ---------------------------------------------------------------------------

// The text with each RDATE or EXDATE line of more than 500 values (more than libical reads of
// one) taken out: an item's line, unless `whole`, stands aside in `lines` with a short line of
// the name `placeholder` and its index in its place; any other (and every one when `whole`) is
// written as short lines of its name and parameters that libical reads to the end. Absent when
// the text has no such line.
struct DateListsSplit {
    std::string text;
    std::string placeholder;
    std::vector<std::string> lines;  // unfolded
};
std::optional<DateListsSplit> longDateListsSplit(const std::string& text, bool whole);
// Puts the lines taken out back into libical's reading of the split text, each in place of its
// short line, as a property only eachFurtherDate reads.
void putBackLongDateLists(icalcomponent* root, DateListsSplit& split);
// Whether c holds a long line of kind (RDATE or EXDATE) taken out of its text.
bool hasLongDateList(icalcomponent* c, icalproperty_kind kind);
// The text as parseObject cuts it for a listing, when it has a long list; and the object parsed
// from such a cut (as parseObject parses the text).
std::optional<DateListsSplit> listingSplit(const std::string& text);
Component parseListingSplit(DateListsSplit& split);
// A cut text parsed, without its lists put back (null when it holds no object).
Component parseSplitText(const std::string& text);

// What the list cache keeps of a cut text: the text with its stand-in lines, and each item
// list's values by the key of their written day.
struct KeptDateLists {
    ListCache::Kept kept;
    std::shared_ptr<const std::vector<ListCache::Block>> blocks;
};
KeptDateLists keptDateListsOf(const DateListsSplit& split);

// Where the values of an object's kept lists come from: the list cache's entry of the file, or,
// when the cache has lost it, the file itself while it keeps the stamp the entry had (else the
// listing fails: the rest of the object is of a version of the file that is gone); or the
// blocks just made of the file's text, which the list cache is yet to keep.
class KeptDateSource {
  public:
    KeptDateSource(std::shared_ptr<ListCache> cache, int64_t entry, FileStamp stamp,
                   std::string path);
    explicit KeptDateSource(std::shared_ptr<const std::vector<ListCache::Block>> blocks);
    // The values of list `list` whose keys may lie from low to high (every one that does), with
    // their places, by place.
    std::vector<std::pair<uint32_t, std::string>> near(uint32_t list, int64_t low, int64_t high);

  private:
    // The values of those of `stored` that are of a value, by place; absent when one is not.
    static std::optional<std::vector<std::pair<uint32_t, std::string>>> textsOf(
        std::vector<ListCache::Stored> stored);

    std::shared_ptr<const std::vector<ListCache::Block>> blocks_;
    std::shared_ptr<ListCache> cache_;
    int64_t entry_ = 0;
    FileStamp stamp_;
    std::string path_;
    std::optional<std::vector<std::string>> fromFile_;
};
// The object of a file the list cache keeps: its kept text parsed, each list fetched from
// `source` near the windows asked for; the source lives as long as the object.
std::shared_ptr<icalcomponent> parseKept(const ListCache::Kept& kept,
                                         std::shared_ptr<KeptDateSource> source);

// Calls use with each value of kind (RDATE or EXDATE) of master's long lines taken out of its
// text, those whose day (as written) lies from firstDay to lastDay (days since 1970).
void eachFurtherDate(icalcomponent* calendar, icalcomponent* master, icalproperty_kind kind,
                     long firstDay, long lastDay, const std::function<void(const When&)>& use);

// ---- simple properties ------------------------------------------------------------------------

std::optional<std::string> textOf(icalcomponent* c, icalproperty_kind kind);
void removeAll(icalcomponent* c, icalproperty_kind kind);
void setText(icalcomponent* c, icalproperty_kind kind, const std::optional<std::string>& text);

// ---- recurrence rules and alarms --------------------------------------------------------------

// The values of one of libical's BYxxx arrays, up to its end mark.
template <size_t N>
std::vector<int> listOf(const short (&values)[N]) {
    std::vector<int> out;
    for (size_t i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        out.push_back(values[i]);
    return out;
}

icalrecurrencetype_frequency frequencyOf(int n);
// UNTIL takes the form of DTSTART: a day, floating, or UTC for a zoned start.
icaltimetype untilTime(StoreInstant instant, const When& start);
icalrecurrencetype recurrenceOf(const RecurrenceRule& rule, const When& start);
bool sameRules(const std::vector<RecurrenceRule>& a, const std::vector<RecurrenceRule>& b);
std::vector<RecurrenceRule> rulesOf(icalcomponent* c, const Zone& zone);

// `length` is the item's duration, so that a trigger related to the end counts from the start.
std::vector<Alarm> alarmsOf(icalcomponent* c, double length);
bool sameAlarms(const std::vector<Alarm>& a, const std::vector<Alarm>& b);
// Keeps the VALARMs that match a wanted alarm (with what we do not read in them), drops the
// rest and makes new ones for the wanted alarms that none matched, in the wanted order.
void syncAlarms(icalcomponent* c, const std::vector<Alarm>& wanted, double length,
                const std::string& description);

// ---- occurrences ------------------------------------------------------------------------------

// The parts of a VEVENT that do not change from one occurrence to the next.
struct EventShape {
    When start;
    bool allDay = false;
    int days = 1;        // length of an all-day event in days
    double seconds = 0;  // length of a timed event
};

std::optional<EventShape> shapeOf(icalcomponent* calendar, icalcomponent* c);

using Starts = std::vector<std::pair<icaltimetype, StoreInstant>>;

// The series' occurrences in [from, until) as wall times of its DTSTART zone with their
// instants, from RRULE and RDATE less EXDATE; the first `most` of its rules. The work is drawn
// from `budget` (a budget of its own when null), at most kSeriesSteps of it.
Starts seriesStarts(icalcomponent* calendar, icalcomponent* master, const EventShape& shape,
                    StoreInstant from, StoreInstant until, size_t most = kMaxOccurrences,
                    ExpansionBudget* budget = nullptr);
// How many instances a rule yields before an instant (what COUNT has used up by then).
int instancesBefore(const EventShape& shape, const icalrecurrencetype& rule, StoreInstant until);

// Gregorian rules by the second to weekly are stepped through by walkRule rather than libical's
// iterator.
bool walksItself(const icalrecurrencetype& rule);
// Calls visit with the instances of such a rule (wall times of DTSTART's zone, days for a date,
// with their instants) in order from `lower` to before `upper`, while visit returns true and
// steps remain; one step is a period looked at or an instance visited. COUNT and UNTIL are the
// caller's. A rule that libical's iterator refuses (BYYEARDAY in a daily rule, ...) has none.
using WalkVisit = std::function<bool(const icaltimetype&, StoreInstant)>;
void walkRule(const icalrecurrencetype& rule, const EventShape& shape, StoreInstant lower,
              StoreInstant upper, long& steps, const WalkVisit& visit);
// True when the rule's parts exclude each other, so that it has no instance at all: a day of the
// month or year that none of its months has (February 30th, day 366 in January), a numbered
// weekday on a day of the month where it cannot fall, a BYSETPOS beyond any set.
bool neverOccurs(const icalrecurrencetype& rule, const icaltimetype& first);
// For a rule with COUNT from a DTSTART written as `start` (yyyymmdd[Thhmmss[Z]], read as UTC):
// the days from DTSTART's day to the day of its last instance, within the steps a series may
// take; absent when the count is not reached within them.
std::optional<long> countedReachDays(const icalrecurrencetype& rule, std::string_view start);

// ---- series edits ----------------------------------------------------------------------------

// After a series' start has moved from `from` (its DTSTART before) to its DTSTART now: its
// EXDATEs, the UNTIL of its rules (with moveUntil) and its overrides' RECURRENCE-IDs keep their
// distance from the start; the overrides' own times (but `own`'s) move with them.
void followStart(icalcomponent* calendar, icalcomponent* master,
                 const std::vector<icalcomponent*>& overrides, const When& from, bool moveUntil,
                 icalcomponent* own);

}  // namespace olvex::platform::ical
