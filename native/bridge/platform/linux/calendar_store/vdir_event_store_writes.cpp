#include <cmath>
#include <optional>
#include <stdexcept>

#include "platform/linux/calendar_store/ical_edits.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/vdir_event_store_internal.h"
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

// A file's new text in its place, or the file's removal when nothing but zones is left in it
// (an object of the file that another holds beside it stays).
void store(const fs::path& path, const std::string& text) {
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

// Writes what a save changed: in place, or (a move) the item with the file's zones into a new
// file of the target, and then the old file without the item.
void commit(const fs::path& file, const std::string& uid, const ical::TextEdit& edit,
            const fs::path& target, icalcomponent_kind kind) {
    std::string text = edited(edit);
    if (target == file.parent_path()) {
        store(file, text);
        return;
    }
    auto doc = ical::text::parse(std::move(text));
    auto mine = [&](const ical::text::Block& b) { return ofItem(doc, b, kind, uid); };
    create(target, uid, ical::text::itemObject(doc, mine));
    store(file, ical::text::without(doc, mine));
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

}  // namespace

void VdirEventStore::saveEvent(Event& event, EventSpan span) {
    fresh(EntityType::event);
    const vdir::Collection& target = writableCollection(EntityType::event, event.calendar);
    const Side& s = side(EntityType::event);
    ical::ReadContext targetContext{infoOf(s, target), s.settings.me};

    if (event.eventIdentifier.empty()) {
        std::string uid = ical::newIdentifier();
        auto object = ical::newObject();
        icalcomponent* c = ical::newItemComponent(ICAL_VEVENT_COMPONENT, uid);
        icalcomponent_add_component(object.get(), c);
        ical::writeEvent(object.get(), c, nullptr, event, true);
        vdir::CollectionLock lock(target.path);
        create(target.path, uid, ical::serialize(object.get()));
        if (auto saved = readBack(object.get(), uid, targetContext, std::nullopt)) event = *saved;
        return;
    }

    auto probe = locate(EntityType::event, event.eventIdentifier);
    if (!probe) throw StoreError("The event is no longer in the calendar.");
    const vdir::Collection& source = *probe->collection;
    writableCollection(EntityType::event, infoOf(s, source));
    Locks locks(source.path, target.path);
    auto found = locate(EntityType::event, event.eventIdentifier);  // again, under the lock
    if (!found) throw StoreError("The event is no longer in the calendar.");
    icalcomponent* object = found->object.get();
    ical::TextEdit edit(found->text, object);
    ical::ReadContext sourceContext{infoOf(s, source), s.settings.me};
    const ical::Item& item = found->item;
    bool moving = target.path != source.path;

    std::optional<StoreInstant> occurrence;
    if (isSeries(item) && event.occurrenceDate) {
        StoreInstant at = *event.occurrenceDate;
        occurrence = at;
        auto before = ical::eventOccurrence(object, item, sourceContext, at);
        if (!before) throw StoreError("This occurrence is no longer in the calendar.");
        Event wanted = event;  // what the occurrence at `at` becomes
        icalcomponent* movedOne = overrideAt(object, item, at);
        if (span == EventSpan::futureEvents && !moving && movedOne &&
            !sameInstant(before->startDate, at)) {
            // An occurrence moved from its place in the series takes the change itself; the
            // occurrences after where it now is take the same change, those it was moved past
            // stay as they are.
            ical::writeEvent(object, movedOne, &*before, event, false);
            auto next = ical::firstStartFrom(object, item.master, at, before->startDate);
            auto later =
                next ? ical::eventOccurrence(object, item, sourceContext, *next) : std::nullopt;
            if (!later) {
                auto saved = readBack(object, item.uid, targetContext, at);
                commit(found->path, item.uid, edit, target.path, ICAL_VEVENT_COMPONENT);
                if (saved) event = *saved;
                return;
            }
            wanted = changedLike(*later, *before, event);
            at = *next;
            before = later;
        } else {
            movedOne = nullptr;
        }
        auto series = ical::eventSeries(object, item, sourceContext);
        bool first = series && sameInstant(series->startDate, at);
        if (span == EventSpan::thisEvent) {
            if (ical::sameEvent(*before, event) && !moving) return;
            icalcomponent* o = overrideAt(object, item, at);
            if (!o) {
                // A copy of the series, which goes into the file as a copy of the series' own
                // lines: what libical does not know and the spelling of the rest come along.
                o = icalcomponent_new_clone(item.master);
                for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
                    ical::removeAll(o, kind);
                }
                ical::setRecurrenceId(object, item.master, o, at);
                icalcomponent_add_component(object, o);
                // The copy starts as the series does; give it the occurrence's own times.
                if (series) ical::writeEvent(object, o, &*series, *before, false);
            }
            ical::writeEvent(object, o, &*before, event, false);
        } else if (first) {
            if (ical::sameEvent(*before, event) && !moving) return;
            writeSeries(object, item.master, item.overrides, overrideAt(object, item, at), *before,
                        event);
        } else {
            // This and later occurrences become a series of their own, in a file of its own,
            // written before the old series is cut short. It starts as a copy of the file's own
            // lines of the series and its zones, so that it keeps what libical does not know.
            std::string uid = ical::newIdentifier();
            auto doc = ical::text::parse(found->text);
            std::string copyText = ical::text::itemObject(doc, [&](const ical::text::Block& b) {
                return ofItem(doc, b, ICAL_VEVENT_COMPONENT, item.uid);
            });
            auto split = ical::parseObject(copyText);
            auto copied = split ? ical::itemsOf(split.get(), ICAL_VEVENT_COMPONENT)
                                : std::vector<ical::Item>{};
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
            auto splitBefore =
                ical::eventOccurrence(split.get(), newItems.front(), targetContext, at);
            if (splitBefore) {
                Event after = wanted;
                after.eventIdentifier = uid;
                // Rules left as they were continue as the new series counts them.
                Event unchanged = *before;
                unchanged.recurrenceRules = wanted.recurrenceRules;
                if (ical::sameEvent(unchanged, *before)) {
                    after.recurrenceRules = splitBefore->recurrenceRules;
                }
                writeSeries(split.get(), newItems.front().master, moved, own, *splitBefore, after);
            }
            std::string newSeries = edited(splitEdit), oldSeries = edited(edit);
            create(target.path, uid, newSeries);
            store(found->path, oldSeries);
            auto saved = movedOne ? readBack(object, item.uid, targetContext, occurrence)
                                  : readBack(split.get(), uid, targetContext, at);
            if (saved) event = *saved;
            return;
        }
    } else if (!item.master && event.occurrenceDate) {
        // Occurrences without a series (as some exports keep birthdays): each is its own, and
        // "future" gives the later ones the same change.
        StoreInstant at = *event.occurrenceDate;
        occurrence = at;
        auto before = ical::eventOccurrence(object, item, sourceContext, at);
        if (!overrideAt(object, item, at) || !before) {
            throw StoreError("This occurrence is no longer in the calendar.");
        }
        if (ical::sameEvent(*before, event) && !moving) return;
        for (icalcomponent* o : item.overrides) {
            auto id = ical::recurrenceInstant(object, o);
            if (!id || (span == EventSpan::thisEvent ? !sameInstant(*id, at) : *id < at - 0.5))
                continue;
            auto own = ical::eventOccurrence(object, item, sourceContext, *id);
            if (own) ical::writeEvent(object, o, &*own, changedLike(*own, *before, event), false);
        }
    } else {
        icalcomponent* c = item.master ? item.master : item.overrides.front();
        auto before = ical::eventSeries(object, item, sourceContext);
        if (!before) throw StoreError("The event cannot be read back from its file.");
        if (ical::sameEvent(*before, event) && !moving) return;
        if (item.master) {
            writeSeries(object, c, item.overrides, nullptr, *before, event);
        } else {
            ical::writeEvent(object, c, &*before, event, true);
        }
    }
    auto saved = readBack(object, item.uid, targetContext, occurrence);
    commit(found->path, item.uid, edit, target.path, ICAL_VEVENT_COMPONENT);
    if (saved) event = *saved;
}

void VdirEventStore::removeEvent(const Event& event, EventSpan span) {
    fresh(EntityType::event);
    auto probe = locate(EntityType::event, event.eventIdentifier);
    if (!probe) throw StoreError("The event is no longer in the calendar.");
    const Side& s = side(EntityType::event);
    writableCollection(EntityType::event, infoOf(s, *probe->collection));
    vdir::CollectionLock lock(probe->collection->path);
    auto found = locate(EntityType::event, event.eventIdentifier);
    if (!found) throw StoreError("The event is no longer in the calendar.");
    icalcomponent* object = found->object.get();
    ical::TextEdit edit(found->text, object);
    const ical::Item& item = found->item;
    if (isSeries(item) && event.occurrenceDate) {
        StoreInstant at = *event.occurrenceDate;
        ical::ReadContext context{infoOf(s, *found->collection), {}};
        auto series = ical::eventSeries(object, item, context);
        auto own = ical::eventOccurrence(object, item, context, at);
        if (span == EventSpan::futureEvents && overrideAt(object, item, at) && own &&
            !sameInstant(own->startDate, at)) {
            // An occurrence moved from its place in the series goes with those after where it
            // now is; those it was moved past stay.
            auto next = ical::firstStartFrom(object, item.master, at, own->startDate);
            for (icalcomponent* o : item.overrides) {
                auto id = ical::recurrenceInstant(object, o);
                if (!id || !(sameInstant(*id, at) || (next && *id > *next - 0.5))) continue;
                icalcomponent_remove_component(object, o);
                icalcomponent_free(o);
            }
            ical::excludeOccurrence(object, item.master, at);
            if (next) ical::endSeriesBefore(item.master, *next);
            ical::markChanged(item.master);
        } else if (span == EventSpan::futureEvents && series && at <= series->startDate + 0.5) {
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
    } else if (!item.master && event.occurrenceDate) {
        if (!overrideAt(object, item, *event.occurrenceDate)) {
            throw StoreError("This occurrence is no longer in the calendar.");
        }
        dropOverrides(object, item, *event.occurrenceDate, span == EventSpan::thisEvent);
    } else {
        removeItem(object, item);
    }
    store(found->path, edited(edit));
}

void VdirEventStore::saveReminder(Reminder& reminder) {
    fresh(EntityType::reminder);
    const vdir::Collection& target = writableCollection(EntityType::reminder, reminder.calendar);
    const Side& s = side(EntityType::reminder);
    ical::ReadContext targetContext{infoOf(s, target), {}};
    if (reminder.calendarItemIdentifier.empty()) {
        std::string uid = ical::newIdentifier();
        auto object = ical::newObject();
        icalcomponent* c = ical::newItemComponent(ICAL_VTODO_COMPONENT, uid);
        icalcomponent_add_component(object.get(), c);
        ical::writeReminder(object.get(), c, nullptr, reminder);
        vdir::CollectionLock lock(target.path);
        create(target.path, uid, ical::serialize(object.get()));
        reminder = ical::readReminder(object.get(), c, targetContext);
        return;
    }
    auto probe = locate(EntityType::reminder, reminder.calendarItemIdentifier);
    if (!probe || !probe->item.master) throw StoreError("The reminder is no longer in its list.");
    const vdir::Collection& source = *probe->collection;
    writableCollection(EntityType::reminder, infoOf(s, source));
    Locks locks(source.path, target.path);
    auto found = locate(EntityType::reminder, reminder.calendarItemIdentifier);
    if (!found || !found->item.master) throw StoreError("The reminder is no longer in its list.");
    icalcomponent* object = found->object.get();
    ical::TextEdit edit(found->text, object);
    icalcomponent* todo = found->item.master;
    Reminder before = ical::readReminder(object, todo, {infoOf(s, source), {}});
    Reminder after = reminder;
    if (after.completed && !before.completed) ical::advanceRepeating(object, todo, before, after);
    if (ical::sameReminder(before, after) && target.path == source.path) {
        reminder = before;
        return;
    }
    ical::writeReminder(object, todo, &before, after);
    Reminder saved = ical::readReminder(object, todo, targetContext);
    commit(found->path, found->item.uid, edit, target.path, ICAL_VTODO_COMPONENT);
    reminder = std::move(saved);
}

void VdirEventStore::removeReminder(const Reminder& reminder) {
    fresh(EntityType::reminder);
    auto probe = locate(EntityType::reminder, reminder.calendarItemIdentifier);
    if (!probe) throw StoreError("The reminder is no longer in its list.");
    const Side& s = side(EntityType::reminder);
    writableCollection(EntityType::reminder, infoOf(s, *probe->collection));
    vdir::CollectionLock lock(probe->collection->path);
    auto found = locate(EntityType::reminder, reminder.calendarItemIdentifier);
    if (!found) throw StoreError("The reminder is no longer in its list.");
    ical::TextEdit edit(found->text, found->object.get());
    removeItem(found->object.get(), found->item);
    store(found->path, edited(edit));
}

}  // namespace olvex::platform
