#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_store.h"
#include "platform/linux/calendar_store/collection_ids.h"
#include "platform/linux/calendar_store/parsed_objects.h"
#include "platform/linux/calendar_store/store_settings.h"
#include "platform/linux/item_cache/known_stamps.h"
#include "platform/linux/item_cache/list_cache.h"
#include "platform/linux/item_cache/summary_cache.h"
#include "platform/linux/vdir/collections.h"
#include "platform/linux/watch/held_answers.h"
#include "platform/linux/watch/watched_listings.h"

namespace olvex::platform {

// The calendar and reminder store on vdirs below a profile root: events in
// Library/Calendars/<account>/<calendar>/<uid>.ics, reminders in Library/Reminders/..., each
// store's defaults and read-only collections in its store.json. Nothing is read until asked;
// every operation reads the files as they are then. A listing of events skips, unread, the files
// whose summary (Library/Caches/olvex-apple/calendar-summaries.sqlite, and in memory for the
// life of the store) shows nothing in its window while the file's stamp is unchanged.
class VdirEventStore : public EventStore {
  public:
    // `clock` is the wall clock file times are compared with (tests move it).
    explicit VdirEventStore(std::filesystem::path profileRoot, SummaryCache::WallClock clock = {});

    void reset() override;
    // From now on the folders are watched: a call on an unchanged store reads and stats no
    // file of it, and one after a change looks again at what changed.
    void followChanges() override;
    std::vector<CalendarInfo> calendars(EntityType type) override;
    std::optional<CalendarInfo> defaultCalendarForNewEvents() override;
    std::optional<CalendarInfo> defaultCalendarForNewReminders() override;
    std::vector<CalendarInfo> calendarsNamed(const std::string& id, EntityType type) override;
    std::vector<Event> events(StoreInstant start, StoreInstant end,
                              const std::optional<std::vector<CalendarInfo>>& calendars) override;
    // Files whose summaries hold are read from the one that may start earliest on, and no more
    // once none left can start before the latest event kept.
    std::vector<Event> earliestEvents(StoreInstant start, StoreInstant end,
                                      const std::optional<std::vector<CalendarInfo>>& calendars,
                                      size_t most,
                                      const std::function<bool(const Event&)>& keep) override;
    std::optional<Event> eventWithIdentifier(const std::string& identifier) override;
    std::optional<Event> continuationOf(const std::string& identifier, StoreInstant start) override;
    std::optional<CalendarItem> calendarItemWithIdentifier(const std::string& identifier) override;
    Event newEvent() override;
    void saveEvent(Event& event, EventSpan span) override;
    void removeEvent(const Event& event, EventSpan span) override;
    void fetchReminders(const ReminderQuery& query,
                        std::function<void(FetchedReminders)> completion) override;
    Reminder newReminder() override;
    void saveReminder(Reminder& reminder) override;
    void removeReminder(const Reminder& reminder) override;

    // An item's file as read for a change (vdir_event_store_internal.h).
    struct Located;

  private:
    // One of the two stores, read when first needed.
    struct Side {
        std::filesystem::path root;
        bool loaded = false;
        StoreSettings settings;
        std::vector<vdir::Collection> collections;
        // The identifiers the settings' "default" and "read_only" name.
        std::optional<std::string> defaultIdentifier;
        std::vector<std::string> readOnlyIdentifiers;
        WatchedListings::Seen seen;  // what the collections and settings were read from
        uint64_t generation = 0;     // counts the times they were read
    };
    // The arguments of a listing of events, its calendars by their identifiers; `keepsAll` when
    // it has no `keep`.
    struct EventsAsked {
        StoreInstant start = 0, end = 0;
        std::optional<std::vector<std::string>> calendars;
        size_t most = 0;
        bool storeOrder = false, keepsAll = false;
        bool operator==(const EventsAsked&) const = default;
    };
    // A listing's answer with every event it offered its `keep` and what keep said of each: the
    // same call on the same files, whose keep says the same of each, answers the same.
    struct EventsAnswered {
        std::vector<Event> events;
        std::vector<Event> offered;
        std::vector<char> kept;
    };
    struct RemindersAsked {
        bool completed = false;
        std::optional<StoreInstant> start, end;
        std::optional<std::vector<std::string>> calendars;
        bool operator==(const RemindersAsked&) const = default;
    };
    // The side as the store holds it now, read again unless a watch promises it unchanged: the
    // first thing of every call. side() is the same side later in the call.
    Side& fresh(EntityType type);
    Side& side(EntityType type);
    CalendarInfo infoOf(const Side& side, const vdir::Collection& collection) const;
    std::optional<CalendarInfo> defaultOf(EntityType type);
    const vdir::Collection& writableCollection(EntityType type,
                                               const std::optional<CalendarInfo>& calendar);
    // The item an id names (with its collection, or a bare UID as ids were before).
    std::optional<Located> locate(EntityType type, const std::string& id);
    // The item of one reading of an id: its UID where the reading looks, the first found.
    std::optional<Located> locateIn(EntityType type, const vdir_ids::ItemReading& reading);
    // The series that a "this and later" save split off `old` at `at`, in old's collection,
    // when old no longer has that occurrence.
    std::optional<Located> continuation(const Located& old, StoreInstant at);
    // The identifier for a series split off `uid` at `at` into `collection`: the derived one,
    // unless the store holds it already.
    std::string splitIdentifier(const std::string& uid, StoreInstant at,
                                const vdir::Collection& collection);
    // A move may not bring a second copy of a UID into a collection that holds one (as one
    // account's copy of an invitation into the other's calendar): one of them would go unseen.
    void refuseSecondCopy(EntityType type, const vdir::Collection& target, const std::string& uid);
    // The `most` earliest events of the window that `keep` accepts (all without one); by start,
    // or in the store's order when `storeOrder` and no other was left out.
    std::vector<Event> listEvents(StoreInstant start, StoreInstant end,
                                  const std::optional<std::vector<CalendarInfo>>& calendars,
                                  size_t most, const std::function<bool(const Event&)>* keep,
                                  bool storeOrder);
    // Runs work(found, target) with the item read under the locks of its collection and the
    // target (`calendar` when setsTarget, else the item's own collection).
    template <class Work>
    void underItemLock(EntityType type, const std::string& uid,
                       const std::optional<CalendarInfo>& calendar, bool setsTarget,
                       const Work& work);

    Side events_;
    Side reminders_;
    SummaryCache summaries_;
    // Shared with the objects parsed from it, which fetch their lists' values as they are asked.
    std::shared_ptr<ListCache> lists_;
    ical::ParsedObjects parsed_;
    std::unique_ptr<FolderWatch> watch_;
    WatchedListings listings_;
    std::unique_ptr<KnownStamps> known_;
    HeldAnswers<EventsAsked, EventsAnswered> heldEvents_;
    HeldAnswers<RemindersAsked, FetchedReminders> heldReminders_;
};

}  // namespace olvex::platform
