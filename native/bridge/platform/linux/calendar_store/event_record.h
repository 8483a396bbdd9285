#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar_store/ical_reading.h"

// The record a listing keeps of an event file whose every item is a single event: what the file
// gives a listing, so that while its stamp holds it is answered without reading or parsing it.
namespace olvex::platform::ical {

// One item of such a file: its UID and its one occurrence as the store reads it, without its
// calendar (absent when it has none: no start, or its start excluded).
struct RecordedItem {
    std::string uid;
    std::optional<Event> event;
};

// What the instants of a reading depend on besides the file: the process's time zone (where a
// floating time or a day was read in it) and the zone database (where a zone of it was used).
struct ZoneKeys {
    std::string local;
    std::string database;
};
// The keys of this process now; on libical's thread.
ZoneKeys zoneKeysNow();

// The record of a parsed object's events; absent unless each of its VEVENT items is a single
// event. On libical's thread.
std::optional<std::string> eventRecordOf(icalcomponent* object, const ZoneKeys& keys);
// The items of a record, in file order; absent when it is damaged or was made under zones other
// than these that its instants depend on: then the file must be read. Pure, safe on any thread.
std::optional<std::vector<RecordedItem>> recordedItems(std::string_view record,
                                                       const ZoneKeys& keys);
// A recorded occurrence as the listing of a calendar gives it.
Event recordedEvent(const Event& recorded, std::string_view uid, const ReadContext& context);

// An event file as a listing takes it: parsed, or from its record.
struct FileContent {
    icalcomponent* object = nullptr;
    const std::vector<RecordedItem>* recorded = nullptr;
};
// Hands the occurrences of one item that overlap the window to wanted and take, as
// forEachOccurrence does.
using OfferOccurrences = std::function<void(const OccurrenceWanted&, const OccurrenceTake&)>;
// Calls item(uid, offer) for each item of the file in file order, until it returns false (then
// false); a parsed file's rules are expanded within the budget.
bool forEachItemOf(const FileContent& file, const ReadContext& context, StoreInstant start,
                   StoreInstant end, ExpansionBudget* budget,
                   const std::function<bool(const std::string&, const OfferOccurrences&)>& item);

}  // namespace olvex::platform::ical
