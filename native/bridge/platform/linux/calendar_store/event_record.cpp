#include "platform/linux/calendar_store/event_record.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/record_codec.h"
#include "platform/linux/calendar_store/reminder_summary.h"

// A record is a tag and a version byte, which zones it depends on and a hash of their keys, and
// its items, each field in a fixed order, in the form of record_codec.h.
namespace olvex::platform::ical {
namespace {

constexpr char kTag = 'E';
constexpr char kVersion = 1;

// The bits of the flag numbers that say which optional parts follow.
constexpr uint64_t kLocalZone = 1, kDatabase = 2;
constexpr uint64_t kEvent = 1, kTitle = 2, kLocation = 4, kNotes = 8, kUrl = 16, kAllDay = 32,
                   kTimeZone = 64, kOrganizer = 128, kDetached = 256, kOccurrence = 512;
constexpr uint64_t kName = 1, kAddress = 2;

// FNV-1a of the keys the reading depended on: a record made in another zone, or with other zone
// rules, then reads as none.
uint64_t keyHash(uint64_t uses, const ZoneKeys& keys) {
    uint64_t hash = 14695981039346656037ull;
    auto add = [&](std::string_view text) {
        for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xff) * 1099511628211ull;
    };
    if (uses & kLocalZone) add(keys.local);
    if (uses & kDatabase) add(keys.database);
    return hash;
}

void putOptional(RecordWriter& w, const std::optional<std::string>& s) {
    if (s) w.text(*s);
}

void putEvent(RecordWriter& w, const Event& e) {
    w.number(kEvent | (e.title ? kTitle : 0) | (e.location ? kLocation : 0) |
             (e.notes ? kNotes : 0) | (e.url ? kUrl : 0) | (e.allDay ? kAllDay : 0) |
             (e.timeZone ? kTimeZone : 0) | (e.organizerName ? kOrganizer : 0) |
             (e.detached ? kDetached : 0) | (e.occurrenceDate ? kOccurrence : 0));
    putOptional(w, e.title);
    putOptional(w, e.location);
    putOptional(w, e.notes);
    putOptional(w, e.url);
    putOptional(w, e.timeZone);
    putOptional(w, e.organizerName);
    w.instant(e.startDate);
    w.instant(e.endDate);
    if (e.occurrenceDate) w.instant(*e.occurrenceDate);
    w.integer(e.status);
    w.number(e.attendees.size());
    for (const auto& who : e.attendees) {
        w.number((who.name ? kName : 0) | (who.url ? kAddress : 0));
        w.integer(who.participantStatus);
        putOptional(w, who.name);
        putOptional(w, who.url);
    }
    putAlarms(w, e.alarms);
    putRules(w, e.recurrenceRules);
}

std::optional<Event> takeEvent(RecordReader& r) {
    const uint64_t flags = r.number();
    if (!(flags & kEvent)) return std::nullopt;
    Event e;
    auto optional = [&](uint64_t bit, std::optional<std::string>& into) {
        if (flags & bit) into = r.text();
    };
    optional(kTitle, e.title);
    optional(kLocation, e.location);
    optional(kNotes, e.notes);
    optional(kUrl, e.url);
    optional(kTimeZone, e.timeZone);
    optional(kOrganizer, e.organizerName);
    e.allDay = flags & kAllDay;
    e.detached = flags & kDetached;
    e.startDate = r.instant();
    e.endDate = r.instant();
    if (flags & kOccurrence) e.occurrenceDate = r.instant();
    e.status = r.integer();
    e.attendees.resize(r.count());
    for (auto& who : e.attendees) {
        const uint64_t parts = r.number();
        who.participantStatus = r.integer();
        if (parts & kName) who.name = r.text();
        if (parts & kAddress) who.url = r.text();
    }
    takeAlarms(r, &e.alarms);
    takeRules(r, &e.recurrenceRules);
    return e;
}

// Where the zones of TZIDs come from, and which version of them: an update of the system's zone
// files changes their modification time.
std::string databaseKey() {
    const ZoneData data = zoneDataInUse();
    std::string key = (data.system ? "system " : "icu ") + data.where;
    if (data.system) {
        struct stat info {};
        const std::string version = data.where + "/tzdata.zi";
        if (::stat(version.c_str(), &info) == 0 || ::stat(data.where.c_str(), &info) == 0) {
            key += ' ' + std::to_string(info.st_size) + ' ' + std::to_string(info.st_mtim.tv_sec) +
                   '.' + std::to_string(info.st_mtim.tv_nsec);
        }
    }
    return key;
}

}  // namespace

ZoneKeys zoneKeysNow() {
    // libical reads each zone of the database once per process: so is its key.
    static const std::string database = databaseKey();
    return {localZoneKey(), database};
}

std::optional<std::string> eventRecordOf(icalcomponent* object, const ZoneKeys& keys) {
    if (!object) return std::nullopt;
    const auto items = itemsOf(object, ICAL_VEVENT_COMPONENT);
    for (const auto& item : items) {
        if (!isSingleEvent(item)) return std::nullopt;
    }
    const long local = localZoneUsesOnThisThread(), system = systemZoneUsesOnThisThread();
    std::vector<std::optional<Event>> events;
    constexpr StoreInstant kAll = std::numeric_limits<StoreInstant>::infinity();
    for (const auto& item : items) {
        // A single event's occurrence is the same in every window it overlaps.
        auto found = eventOccurrences(object, item, {}, -kAll, kAll);
        if (found.size() > 1) return std::nullopt;
        events.push_back(found.empty() ? std::nullopt : std::optional(std::move(found.front())));
    }
    const uint64_t uses = (localZoneUsesOnThisThread() != local ? kLocalZone : 0) |
                          (systemZoneUsesOnThisThread() != system ? kDatabase : 0);
    std::string out{kTag, kVersion};
    RecordWriter w(out);
    w.number(uses);
    w.number(keyHash(uses, keys));
    w.number(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        w.text(items[i].uid);
        if (events[i]) {
            putEvent(w, *events[i]);
        } else {
            w.number(0);
        }
    }
    return out;
}

std::optional<std::vector<RecordedItem>> recordedItems(std::string_view record,
                                                       const ZoneKeys& keys) {
    if (record.size() < 2 || record[0] != kTag || record[1] != kVersion) return std::nullopt;
    RecordReader r(record.substr(2));
    const uint64_t uses = r.number();
    if (r.failed() || r.number() != keyHash(uses, keys) || (uses & ~(kLocalZone | kDatabase)))
        return std::nullopt;
    std::vector<RecordedItem> items(r.count());
    for (auto& item : items) {
        item.uid = r.text();
        item.event = takeEvent(r);
    }
    if (r.failed() || !r.atEnd()) return std::nullopt;
    return items;
}

bool forEachItemOf(const FileContent& file, const ReadContext& context, StoreInstant start,
                   StoreInstant end, ExpansionBudget* budget,
                   const std::function<bool(const std::string&, const OfferOccurrences&)>& item) {
    if (file.recorded) {
        for (const auto& r : *file.recorded) {
            auto offer = [&](const OccurrenceWanted& wanted, const OccurrenceTake& take) {
                const auto& e = r.event;
                if (e && overlapsWindow(e->startDate, e->endDate, start, end) &&
                    wanted(e->startDate))
                    take(recordedEvent(*e, r.uid, context));
            };
            if (!item(r.uid, offer)) return false;
        }
        return true;
    }
    if (!file.object) return true;
    for (const auto& it : itemsOf(file.object, ICAL_VEVENT_COMPONENT)) {
        auto offer = [&](const OccurrenceWanted& wanted, const OccurrenceTake& take) {
            forEachOccurrence(file.object, it, context, start, end, budget, wanted, take);
        };
        if (!item(it.uid, offer)) return false;
    }
    return true;
}

Event recordedEvent(const Event& recorded, std::string_view uid, const ReadContext& context) {
    Event e = recorded;
    e.eventIdentifier = itemIdentifier(context.calendar, uid);
    e.calendar = context.calendar;
    for (auto& who : e.attendees) {
        if (who.url) who.isCurrentUser = isCurrentUser(context, *who.url);
    }
    return e;
}

}  // namespace olvex::platform::ical
