#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/linux/calendar_store/ical_edits.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_series_edits.h"
#include "platform/linux/calendar_store/ical_writing.h"
#include "platform/linux/calendar_store/vdir_event_store_internal.h"
#include "platform/linux/vdir/collections.h"
#include "platform/linux/vdir/writing.h"

// Saving and removing events and reminders. A save edits the item's lines in its file's own
// text; a move writes the item alone into a new file of the target first and takes it out of
// its old file only then, so that a failure or a kill in between leaves a copy, never a loss.
namespace olvex::platform {
namespace fs = std::filesystem;
namespace {

template <class Work>
auto orStoreError(const Work& work) {
    try {
        return work();
    } catch (const StoreError&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw StoreError(error.what());
    }
}

// The file's text with the edit, or the reason it cannot be made.
std::string edited(const ical::TextEdit& edit) {
    return orStoreError([&] { return edit.result(); });
}

bool sameInstant(StoreInstant a, StoreInstant b) {
    return std::abs(a - b) < 1;
}

const char* kindName(icalcomponent_kind kind) {
    return icalcomponent_kind_to_string(kind);
}

// A component of the file's text that belongs to the item.
bool ofItem(const ical::text::Document& doc, const ical::text::Block& block,
            icalcomponent_kind kind, const std::string& uid) {
    if (block.name != kindName(kind)) return false;
    const ical::text::Line* line = ical::text::property(doc, block, "UID");
    return line && ical::text::unescape(line->value) == uid;
}

// Thrown when a file changed between its reading under the lock and its write: a writer that
// takes no lock (vdirsyncer) wrote it. The save starts again from the file as it is now.
struct ChangedMeanwhile {};

void refuseIfChanged(const fs::path& path, const std::string& before) {
    if (vdir::readRegularFile(path) != before) throw ChangedMeanwhile{};
}

// A file's new text in its place, or the file's removal when nothing but zones is left in it
// (an object of the file that another holds beside it stays), when the file still holds
// `before`.
void store(const fs::path& path, const std::string& before, const std::string& text) {
    refuseIfChanged(path, before);
    orStoreError([&] {
        if (auto rest = ical::text::remainder(ical::text::parse(text))) {
            vdir::writeFileAtomically(path, *rest);
        } else {
            vdir::removeFile(path);
        }
    });
}

// A new file in a collection, named after the UID when it can be, never over another file.
fs::path create(const fs::path& collection, const std::string& uid, const std::string& text) {
    return orStoreError([&] {
        return vdir::createFileExclusively(
            collection, usableAsFileName(uid) ? uid : ical::newIdentifier(), ".ics", text);
    });
}

// A file's text after a save, or absent when nothing but zones is left in it (the file goes).
std::optional<std::string> leftOf(std::string text) {
    return ical::text::remainder(ical::text::parse(std::move(text)));
}

// A new file for `uid` in `directory` and the item's old file with its new text, as one step
// that a failure or a kill leaves done or undone, never half.
void createAndStore(const fs::path& directory, const std::string& uid, const std::string& created,
                    const fs::path& file, const std::string& before, std::string after) {
    refuseIfChanged(file, before);
    auto left = leftOf(std::move(after));
    orStoreError([&] {
        return vdir::writeTwoFiles(
            file, before, left ? std::optional<std::string_view>(*left) : std::nullopt, directory,
            usableAsFileName(uid) ? uid : ical::newIdentifier(), ".ics", created);
    });
}

// Writes what a save changed: in place, or (a move) the item with the file's zones into a new
// file of the target, and the old file without the item, as one step.
void commit(const fs::path& file, const std::string& before, const std::string& uid,
            const ical::TextEdit& edit, const fs::path& target, icalcomponent_kind kind) {
    std::string text = edited(edit);
    if (target == file.parent_path()) {
        store(file, before, text);
        return;
    }
    auto doc = ical::text::parse(std::move(text));
    auto mine = [&](const ical::text::Block& b) { return ofItem(doc, b, kind, uid); };
    createAndStore(target, uid, ical::text::itemObject(doc, mine), file, before,
                   ical::text::without(doc, mine));
}

// The event as the file holds it (`current`) with the fields the caller set.
Event applied(const Event& current, const Event& wanted) {
    if (!wanted.changed) return wanted;
    using platform::ItemField;
    const ItemFields& set = *wanted.changed;
    Event out = current;
    if (set.has(ItemField::title)) out.title = wanted.title;
    if (set.has(ItemField::location)) out.location = wanted.location;
    if (set.has(ItemField::notes)) out.notes = wanted.notes;
    if (set.has(ItemField::url)) out.url = wanted.url;
    if (set.has(ItemField::calendar)) out.calendar = wanted.calendar;
    if (set.has(ItemField::allDay)) out.allDay = wanted.allDay;
    if (set.has(ItemField::start)) {
        out.startDate = wanted.startDate;
        out.endDate = wanted.startDate + (current.endDate - current.startDate);
    }
    if (set.has(ItemField::end)) out.endDate = wanted.endDate;
    if (set.has(ItemField::alarms)) out.alarms = wanted.alarms;
    if (set.has(ItemField::rules)) out.recurrenceRules = wanted.recurrenceRules;
    if (out.endDate < out.startDate) {
        throw StoreError("The event would end before it starts: its times changed meanwhile.");
    }
    return out;
}

Reminder applied(const Reminder& current, const Reminder& wanted) {
    if (!wanted.changed) return wanted;
    using platform::ItemField;
    const ItemFields& set = *wanted.changed;
    Reminder out = current;
    if (set.has(ItemField::title)) out.title = wanted.title;
    if (set.has(ItemField::notes)) out.notes = wanted.notes;
    if (set.has(ItemField::url)) out.url = wanted.url;
    if (set.has(ItemField::calendar)) out.calendar = wanted.calendar;
    if (set.has(ItemField::priority)) out.priority = wanted.priority;
    if (set.has(ItemField::due)) out.dueDateComponents = wanted.dueDateComponents;
    if (set.has(ItemField::alarms)) out.alarms = wanted.alarms;
    if (set.has(ItemField::rules)) out.recurrenceRules = wanted.recurrenceRules;
    if (set.has(ItemField::completed)) {
        out.completed = wanted.completed;
        out.completionDate = wanted.completionDate;
    }
    return out;
}

bool setsCalendar(const std::optional<ItemFields>& changed) {
    return !changed || changed->has(platform::ItemField::calendar);
}

// Removes the components of one item from libical's reading.
void removeItem(icalcomponent* calendar, const ical::Item& item) {
    std::vector<icalcomponent*> parts(item.overrides);
    if (item.master) parts.push_back(item.master);
    for (icalcomponent* c : parts) {
        icalcomponent_remove_component(calendar, c);
        icalcomponent_free(c);
    }
}

bool isSeries(const ical::Item& item) {
    return item.master && (icalcomponent_get_first_property(item.master, ICAL_RRULE_PROPERTY) ||
                           icalcomponent_get_first_property(item.master, ICAL_RDATE_PROPERTY));
}

icalcomponent* overrideAt(icalcomponent* calendar, const ical::Item& item, StoreInstant at) {
    for (icalcomponent* o : item.overrides) {
        auto id = ical::recurrenceInstant(calendar, o);
        if (id && sameInstant(*id, at)) return o;
    }
    return nullptr;
}

// Removes the override at `from` (onlyAt), or every override from then on.
void dropOverrides(icalcomponent* calendar, const ical::Item& item, StoreInstant from,
                   bool onlyAt) {
    for (icalcomponent* o : item.overrides) {
        auto id = ical::recurrenceInstant(calendar, o);
        if (!id || (onlyAt ? !sameInstant(*id, from) : *id < from - 0.5)) continue;
        icalcomponent_remove_component(calendar, o);
        icalcomponent_free(o);
    }
}

// Whether every rule and extra date of a series ends before `at`, as a split there leaves it.
bool endsBefore(icalcomponent* object, icalcomponent* master, StoreInstant at) {
    auto start = ical::whenOf(object, master, ICAL_DTSTART_PROPERTY);
    if (!start) return false;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        auto rule = icalproperty_get_rrule(p);
        if (icaltime_is_null_time(rule.until) || ical::instantOf(rule.until, start->zone) >= at)
            return false;
    }
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        auto when = ical::whenOf(object, p);
        if (!when || ical::instantOf(when->time, when->zone) >= at) return false;
    }
    return true;
}

// The locks of the collections a move touches, taken in path order so that two processes moving
// items in opposite directions cannot wait on each other.
class Locks {
  public:
    Locks(const fs::path& a, const fs::path& b) {
        first_.emplace(std::min(a, b));
        if (a != b) second_.emplace(std::max(a, b));
    }

  private:
    std::optional<vdir::CollectionLock> first_, second_;
};

std::optional<Event> readBack(icalcomponent* object, const std::string& uid,
                              const ical::ReadContext& context,
                              std::optional<StoreInstant> occurrence) {
    for (const auto& i : ical::itemsOf(object, ICAL_VEVENT_COMPONENT)) {
        if (i.uid != uid) continue;
        // A series whose start moved names its first occurrence anew.
        if (occurrence) {
            if (auto saved = ical::eventOccurrence(object, i, context, *occurrence)) return saved;
        }
        return ical::eventSeries(object, i, context);
    }
    return std::nullopt;
}

// Writes `after` over `before` into a series' master and moves what hangs on its start with it.
void writeSeries(icalcomponent* object, icalcomponent* master,
                 const std::vector<icalcomponent*>& overrides, icalcomponent* own,
                 const Event& before, const Event& after) {
    auto from = ical::whenOf(object, master, ICAL_DTSTART_PROPERTY);
    ical::writeEvent(object, master, &before, after, true);
    if (own) ical::writeEvent(object, own, &before, after, false);
    if (from) {
        ical::followStart(object, master, overrides, *from,
                          ical::sameRules(before.recurrenceRules, after.recurrenceRules), own);
    }
}

// `other` with the change that turned `before` into `after`: the fields it changed, and its
// times moved as far.
Event changedLike(const Event& other, const Event& before, const Event& after) {
    Event out = other;
    if (before.title != after.title) out.title = after.title;
    if (before.location != after.location) out.location = after.location;
    if (before.notes != after.notes) out.notes = after.notes;
    if (before.url != after.url) out.url = after.url;
    if (before.status != after.status) out.status = after.status;
    if (!ical::sameAlarms(before.alarms, after.alarms)) out.alarms = after.alarms;
    if (before.allDay != after.allDay) out.allDay = after.allDay;
    if (before.timeZone != after.timeZone) out.timeZone = after.timeZone;
    out.startDate += after.startDate - before.startDate;
    out.endDate += after.endDate - before.endDate;
    return out;
}

// A save of a stored event, under the locks of its collection and the target's: the file as
// read there, libical's reading of it with the edit that writes it back, and the change.
struct EventSave {
    const fs::path& file;
    const std::string& text;
    icalcomponent* object;
    const ical::Item& item;
    ical::TextEdit& edit;
    ical::ReadContext sourceContext, targetContext;
    fs::path target;
    bool moving = false;
    const Event& wanted;
    // The UID of a series split off this one at an occurrence.
    std::function<std::string(StoreInstant)> newSeriesId;
};

// One occurrence of a series on its own: its override, made from the series' own lines when it
// has none yet. False when nothing changes.
bool saveOccurrence(const EventSave& save, StoreInstant at) {
    icalcomponent* object = save.object;
    const ical::Item& item = save.item;
    auto before = ical::eventOccurrence(object, item, save.sourceContext, at);
    if (!before) throw StoreError("This occurrence is no longer in the calendar.");
    Event after = applied(*before, save.wanted);
    if (ical::sameEvent(*before, after) && !save.moving) return false;
    icalcomponent* o = overrideAt(object, item, at);
    if (!o) {
        // A copy of the series, which goes into the file as a copy of the series' own lines:
        // what libical does not know and the spelling of the rest come along.
        o = icalcomponent_new_clone(item.master);
        for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
            ical::removeAll(o, kind);
        }
        ical::setRecurrenceId(object, item.master, o, at);
        icalcomponent_add_component(object, o);
        // The copy starts as the series does; give it the occurrence's own times.
        auto series = ical::eventSeries(object, item, save.sourceContext);
        if (series) ical::writeEvent(object, o, &*series, *before, false);
    }
    ical::writeEvent(object, o, &*before, after, false);
    return true;
}

// "This and later" from the first occurrence: the whole series, and what hangs on its start.
bool saveSeriesFromFirst(const EventSave& save, StoreInstant at) {
    auto before = ical::eventOccurrence(save.object, save.item, save.sourceContext, at);
    if (!before) throw StoreError("This occurrence is no longer in the calendar.");
    Event after = applied(*before, save.wanted);
    if (ical::sameEvent(*before, after) && !save.moving) return false;
    writeSeries(save.object, save.item.master, save.item.overrides,
                overrideAt(save.object, save.item, at), *before, after);
    return true;
}

// "This and later" from a later occurrence: those occurrences become a series of their own, in
// a file of its own, and the old series ends before them, as one step of two files. The new
// series starts as a copy of the file's own lines of the series and its zones, so that it keeps
// what libical does not know. Returns the saved occurrence.
std::optional<Event> splitSeries(const EventSave& save, StoreInstant at) {
    icalcomponent* object = save.object;
    const ical::Item& item = save.item;
    auto before = ical::eventOccurrence(object, item, save.sourceContext, at);
    if (!before) throw StoreError("This occurrence is no longer in the calendar.");
    Event wanted = applied(*before, save.wanted);
    std::string uid = save.newSeriesId(at);
    auto doc = ical::text::parse(save.text);
    std::string copyText = ical::text::itemObject(doc, [&](const ical::text::Block& b) {
        return ofItem(doc, b, ICAL_VEVENT_COMPONENT, item.uid);
    });
    auto split = ical::parseObject(copyText, ical::Dates::whole);
    auto copied =
        split ? ical::itemsOf(split.get(), ICAL_VEVENT_COMPONENT) : std::vector<ical::Item>{};
    if (copied.size() != 1 || !copied.front().master) {
        throw StoreError("The series cannot be copied from its file.");
    }
    ical::TextEdit splitEdit(copyText, split.get());
    ical::startSeriesAt(split.get(), copied.front().master, at, uid);
    icalcomponent* own = nullptr;  // the occurrence's own override, when it has one
    std::vector<icalcomponent*> moved;
    for (icalcomponent* o : copied.front().overrides) {
        auto id = ical::recurrenceInstant(split.get(), o);
        if (!id || *id < at - 0.5) {
            icalcomponent_remove_component(split.get(), o);
            icalcomponent_free(o);
            continue;
        }
        ical::setUid(o, uid);
        moved.push_back(o);
        if (sameInstant(*id, at)) own = o;
    }
    dropOverrides(object, item, at, false);
    ical::endSeriesBefore(item.master, at);
    auto newItems = ical::itemsOf(split.get(), ICAL_VEVENT_COMPONENT);
    auto splitBefore = ical::eventOccurrence(split.get(), newItems.front(), save.targetContext, at);
    if (splitBefore) {
        Event after = wanted;
        after.eventIdentifier = uid;
        // Rules left as they were continue as the new series counts them.
        if (ical::sameRules(wanted.recurrenceRules, before->recurrenceRules)) {
            after.recurrenceRules = splitBefore->recurrenceRules;
        }
        writeSeries(split.get(), newItems.front().master, moved, own, *splitBefore, after);
    }
    std::string newSeries = edited(splitEdit), oldSeries = edited(save.edit);
    createAndStore(save.target, uid, newSeries, save.file, save.text, oldSeries);
    return readBack(split.get(), uid, save.targetContext, at);
}

// "This and later" from an occurrence moved from its place in the series (`moved` is its
// override): it takes the change itself; the occurrences after where it now is take the same
// change, split off as above; those it was moved past stay as they are. Returns the saved
// occurrence.
std::optional<Event> saveFromMovedOccurrence(const EventSave& save, StoreInstant at,
                                             icalcomponent* moved) {
    icalcomponent* object = save.object;
    const ical::Item& item = save.item;
    auto before = ical::eventOccurrence(object, item, save.sourceContext, at);
    if (!before) throw StoreError("This occurrence is no longer in the calendar.");
    Event after = applied(*before, save.wanted);
    ical::writeEvent(object, moved, &*before, after, false);
    auto next = ical::firstStartFrom(object, item.master, at, before->startDate);
    auto later =
        next ? ical::eventOccurrence(object, item, save.sourceContext, *next) : std::nullopt;
    if (later) {
        const Event laterAfter = changedLike(*later, *before, after);
        EventSave rest{save.file,   save.text,          save.object,        save.item,
                       save.edit,   save.sourceContext, save.targetContext, save.target,
                       save.moving, laterAfter,         save.newSeriesId};
        splitSeries(rest, *next);
    } else {
        commit(save.file, save.text, item.uid, save.edit, save.target, ICAL_VEVENT_COMPONENT);
    }
    return readBack(object, item.uid, save.targetContext, at);
}

// Whether "this and later" starts from an occurrence moved from its place in the series: its
// override, or null.
icalcomponent* movedFromItsPlace(const EventSave& save, StoreInstant at) {
    icalcomponent* o = overrideAt(save.object, save.item, at);
    if (!o || save.moving) return nullptr;
    auto own = ical::eventOccurrence(save.object, save.item, save.sourceContext, at);
    return own && !sameInstant(own->startDate, at) ? o : nullptr;
}

// Occurrences without a series (as some exports keep birthdays): each is its own, and "this and
// later" gives the later ones the same change.
bool saveLooseOccurrences(const EventSave& save, StoreInstant at, EventSpan span) {
    icalcomponent* object = save.object;
    const ical::Item& item = save.item;
    auto before = ical::eventOccurrence(object, item, save.sourceContext, at);
    if (!overrideAt(object, item, at) || !before) {
        throw StoreError("This occurrence is no longer in the calendar.");
    }
    Event after = applied(*before, save.wanted);
    if (ical::sameEvent(*before, after) && !save.moving) return false;
    for (icalcomponent* o : item.overrides) {
        auto id = ical::recurrenceInstant(object, o);
        if (!id || (span == EventSpan::thisEvent ? !sameInstant(*id, at) : *id < at - 0.5))
            continue;
        auto own = ical::eventOccurrence(object, item, save.sourceContext, *id);
        if (own) ical::writeEvent(object, o, &*own, changedLike(*own, *before, after), false);
    }
    return true;
}

// A single event, or a series named as a whole.
bool saveWholeEvent(const EventSave& save) {
    const ical::Item& item = save.item;
    auto before = ical::eventSeries(save.object, item, save.sourceContext);
    if (!before) throw StoreError("The event cannot be read back from its file.");
    Event after = applied(*before, save.wanted);
    if (ical::sameEvent(*before, after) && !save.moving) return false;
    if (item.master) {
        writeSeries(save.object, item.master, item.overrides, nullptr, *before, after);
    } else {
        ical::writeEvent(save.object, item.overrides.front(), &*before, after, true);
    }
    return true;
}

Event newEventIn(const fs::path& collection, const ical::ReadContext& context, const Event& event) {
    std::string uid = ical::newIdentifier();
    auto object = ical::newObject();
    icalcomponent* c = ical::newItemComponent(ICAL_VEVENT_COMPONENT, uid);
    icalcomponent_add_component(object.get(), c);
    ical::writeEvent(object.get(), c, nullptr, event, true);
    vdir::CollectionLock lock(collection);
    create(collection, uid, ical::serialize(object.get()));
    auto saved = readBack(object.get(), uid, context, std::nullopt);
    return saved ? *saved : event;
}

constexpr int kLockTries = 5;

}  // namespace

template <class Work>
void VdirEventStore::underItemLock(EntityType type, const std::string& uid,
                                   const std::optional<CalendarInfo>& calendar, bool setsTarget,
                                   const Work& work) {
    const char* gone = type == EntityType::event ? "The event is no longer in the calendar."
                                                 : "The reminder is no longer in its list.";
    const Side& s = side(type);
    for (int attempt = 1;; ++attempt) {
        auto probe = locate(type, uid);
        if (!probe) throw StoreError(gone);
        const vdir::Collection& source = *probe->collection;
        writableCollection(type, infoOf(s, source));
        const vdir::Collection& target = setsTarget ? writableCollection(type, calendar) : source;
        Locks locks(source.path, target.path);
        auto found = locate(type, uid);  // again, under the lock
        if (!found) throw StoreError(gone);
        if (found->collection != &source) {
            // Moved by another writer meanwhile: its new collection's lock is the one to hold.
            if (attempt < kLockTries) continue;
            throw StoreError("The item moves between calendars as it is saved; try again.");
        }
        try {
            work(*found, target);
        } catch (const ChangedMeanwhile&) {
            if (attempt < kLockTries) continue;
            throw StoreError("Another program keeps changing the item's file; try again.");
        }
        return;
    }
}

std::optional<VdirEventStore::Located> VdirEventStore::continuation(const Located& old,
                                                                    StoreInstant at) {
    const ical::Item& item = old.item;
    icalcomponent* object = old.object.get();
    if (!isSeries(item)) return std::nullopt;
    const Side& s = side(EntityType::event);
    const ical::ReadContext context{infoOf(s, *old.collection), s.settings.me};
    if (ical::eventOccurrence(object, item, context, at)) return std::nullopt;
    // Only past where the series now ends: an occurrence taken out of a series that goes on
    // was removed, not split off.
    auto series = ical::eventSeries(object, item, context);
    if (!series || at < series->startDate + 0.5 || !endsBefore(object, item.master, at))
        return std::nullopt;
    // Found by its UID alone, which only a split of this series there gives it.
    auto found = locateIn(EntityType::event,
                          {old.collection, {}, ical::continuationIdentifier(item.uid, at)});
    if (!found || !found->item.master) return std::nullopt;
    return found;
}

std::string VdirEventStore::splitIdentifier(const std::string& uid, StoreInstant at,
                                            const vdir::Collection& collection) {
    std::string derived = ical::continuationIdentifier(uid, at);
    // Held already (split there before, and the old series made to go on since): a random one,
    // so that one UID never names two series.
    for (const auto& c : side(EntityType::event).collections) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(c.path / (derived + ".ics"), error)))
            return ical::newIdentifier();
    }
    if (locateIn(EntityType::event, {&collection, {}, derived})) return ical::newIdentifier();
    return derived;
}

std::optional<Event> VdirEventStore::continuationOf(const std::string& identifier,
                                                    StoreInstant start) {
    fresh(EntityType::event);
    auto old = locate(EntityType::event, identifier);
    auto next = old ? continuation(*old, start) : std::nullopt;
    if (!next) return std::nullopt;
    const Side& s = side(EntityType::event);
    const ical::ReadContext context{infoOf(s, *next->collection), s.settings.me};
    auto series = ical::eventSeries(next->object.get(), next->item, context);
    if (!series || !series->occurrenceDate) return series;
    auto first =
        ical::eventOccurrence(next->object.get(), next->item, context, *series->occurrenceDate);
    return first ? first : series;
}

void VdirEventStore::saveEvent(Event& event, EventSpan span) {
    fresh(EntityType::event);
    const Side& s = side(EntityType::event);
    if (event.eventIdentifier.empty()) {
        const vdir::Collection& target = writableCollection(EntityType::event, event.calendar);
        event = newEventIn(target.path, {infoOf(s, target), s.settings.me}, event);
        return;
    }
    underItemLock(
        EntityType::event, event.eventIdentifier, event.calendar, setsCalendar(event.changed),
        [&](Located& named, const vdir::Collection& target) {
            std::optional<StoreInstant> occurrence = event.occurrenceDate;
            // Split there by another writer since the command read it: the change goes to the
            // series that follows, from its start, as "this and later" from here now means.
            auto next = occurrence ? continuation(named, *occurrence) : std::nullopt;
            Located& found = next ? *next : named;
            icalcomponent* object = found.object.get();
            ical::TextEdit edit(found.text, object);
            const ical::Item& item = found.item;
            EventSave save{found.path,
                           found.text,
                           object,
                           item,
                           edit,
                           {infoOf(s, *found.collection), s.settings.me},
                           {infoOf(s, target), s.settings.me},
                           target.path,
                           target.path != found.collection->path,
                           event,
                           [&](StoreInstant at) { return splitIdentifier(item.uid, at, target); }};
            if (next) {
                auto series = ical::eventSeries(object, item, save.sourceContext);
                occurrence = series ? series->occurrenceDate : std::nullopt;
            }
            bool changed = false;
            if (isSeries(item) && occurrence) {
                auto series = ical::eventSeries(object, item, save.sourceContext);
                bool first = series && sameInstant(series->startDate, *occurrence);
                icalcomponent* moved = span == EventSpan::futureEvents
                                           ? movedFromItsPlace(save, *occurrence)
                                           : nullptr;
                if (span == EventSpan::thisEvent) {
                    changed = saveOccurrence(save, *occurrence);
                } else if (moved) {
                    if (auto saved = saveFromMovedOccurrence(save, *occurrence, moved)) {
                        event = *saved;
                    }
                    return;
                } else if (first) {
                    changed = saveSeriesFromFirst(save, *occurrence);
                } else {
                    if (auto saved = splitSeries(save, *occurrence)) event = *saved;
                    return;
                }
            } else if (!item.master && occurrence) {
                changed = saveLooseOccurrences(save, *occurrence, span);
            } else {
                occurrence.reset();
                changed = saveWholeEvent(save);
            }
            if (changed && save.moving) refuseSecondCopy(EntityType::event, target, item.uid);
            auto saved = readBack(object, item.uid,
                                  changed ? save.targetContext : save.sourceContext, occurrence);
            if (changed)
                commit(found.path, found.text, item.uid, edit, target.path, ICAL_VEVENT_COMPONENT);
            if (saved) event = *saved;
        });
}

void VdirEventStore::removeEvent(const Event& event, EventSpan span) {
    fresh(EntityType::event);
    const Side& s = side(EntityType::event);
    underItemLock(EntityType::event, event.eventIdentifier, std::nullopt, false,
                  [&](Located& named, const vdir::Collection&) {
                      std::optional<StoreInstant> occurrence = event.occurrenceDate;
                      // Split there by another writer meanwhile: what follows goes, from its start.
                      auto next = occurrence ? continuation(named, *occurrence) : std::nullopt;
                      Located& found = next ? *next : named;
                      icalcomponent* object = found.object.get();
                      ical::TextEdit edit(found.text, object);
                      const ical::Item& item = found.item;
                      ical::ReadContext context{infoOf(s, *found.collection), {}};
                      if (next) {
                          auto series = ical::eventSeries(object, item, context);
                          occurrence = series ? series->occurrenceDate : std::nullopt;
                      }
                      if (isSeries(item) && occurrence) {
                          StoreInstant at = *occurrence;
                          auto series = ical::eventSeries(object, item, context);
                          auto own = ical::eventOccurrence(object, item, context, at);
                          if (span == EventSpan::futureEvents && overrideAt(object, item, at) &&
                              own && !sameInstant(own->startDate, at)) {
                              // An occurrence moved from its place in the series goes with those
                              // after where it now is; those it was moved past stay.
                              auto next =
                                  ical::firstStartFrom(object, item.master, at, own->startDate);
                              for (icalcomponent* o : item.overrides) {
                                  auto id = ical::recurrenceInstant(object, o);
                                  if (!id || !(sameInstant(*id, at) || (next && *id > *next - 0.5)))
                                      continue;
                                  icalcomponent_remove_component(object, o);
                                  icalcomponent_free(o);
                              }
                              ical::excludeOccurrence(object, item.master, at);
                              if (next) ical::endSeriesBefore(item.master, *next);
                              ical::markChanged(item.master);
                          } else if (span == EventSpan::futureEvents && series &&
                                     at <= series->startDate + 0.5) {
                              removeItem(object, item);
                          } else if (span == EventSpan::futureEvents) {
                              dropOverrides(object, item, at, false);
                              ical::endSeriesBefore(item.master, at);
                              ical::markChanged(item.master);
                          } else {
                              dropOverrides(object, item, at, true);
                              ical::excludeOccurrence(object, item.master, at);
                              ical::markChanged(item.master);
                          }
                      } else if (!item.master && occurrence) {
                          if (!overrideAt(object, item, *occurrence)) {
                              throw StoreError("This occurrence is no longer in the calendar.");
                          }
                          dropOverrides(object, item, *occurrence, span == EventSpan::thisEvent);
                      } else {
                          removeItem(object, item);
                      }
                      store(found.path, found.text, edited(edit));
                  });
}

void VdirEventStore::saveReminder(Reminder& reminder) {
    fresh(EntityType::reminder);
    const Side& s = side(EntityType::reminder);
    if (reminder.calendarItemIdentifier.empty()) {
        const vdir::Collection& target =
            writableCollection(EntityType::reminder, reminder.calendar);
        std::string uid = ical::newIdentifier();
        auto object = ical::newObject();
        icalcomponent* c = ical::newItemComponent(ICAL_VTODO_COMPONENT, uid);
        icalcomponent_add_component(object.get(), c);
        ical::writeReminder(object.get(), c, nullptr, reminder);
        vdir::CollectionLock lock(target.path);
        create(target.path, uid, ical::serialize(object.get()));
        reminder = ical::readReminder(object.get(), c, {infoOf(s, target), {}});
        return;
    }
    underItemLock(
        EntityType::reminder, reminder.calendarItemIdentifier, reminder.calendar,
        setsCalendar(reminder.changed), [&](Located& found, const vdir::Collection& target) {
            if (!found.item.master) throw StoreError("The reminder is no longer in its list.");
            if (target.path != found.collection->path)
                refuseSecondCopy(EntityType::reminder, target, found.item.uid);
            icalcomponent* object = found.object.get();
            ical::TextEdit edit(found.text, object);
            icalcomponent* todo = found.item.master;
            Reminder before = ical::readReminder(object, todo, {infoOf(s, *found.collection), {}});
            Reminder after = applied(before, reminder);
            if (after.completed && !before.completed) {
                ical::advanceRepeating(object, todo, before, after);
            }
            if (ical::sameReminder(before, after) && target.path == found.collection->path) {
                reminder = before;
                return;
            }
            ical::writeReminder(object, todo, &before, after);
            Reminder saved = ical::readReminder(object, todo, {infoOf(s, target), {}});
            commit(found.path, found.text, found.item.uid, edit, target.path, ICAL_VTODO_COMPONENT);
            reminder = std::move(saved);
        });
}

void VdirEventStore::removeReminder(const Reminder& reminder) {
    fresh(EntityType::reminder);
    underItemLock(EntityType::reminder, reminder.calendarItemIdentifier, std::nullopt, false,
                  [&](Located& found, const vdir::Collection&) {
                      ical::TextEdit edit(found.text, found.object.get());
                      removeItem(found.object.get(), found.item);
                      store(found.path, found.text, edited(edit));
                  });
}

}  // namespace olvex::platform
