#include "platform/linux/calendar_store/vdir_event_store.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "frame/text.h"
#include "platform/linux/calendar_store/collection_ids.h"
#include "platform/linux/calendar_store/event_file_summary.h"
#include "platform/linux/calendar_store/ical_items.h"
#include "platform/linux/calendar_store/reminder_summary.h"
#include "platform/linux/calendar_store/vdir_event_store_internal.h"
#include "platform/linux/item_cache/screening.h"
#include "platform/linux/vdir/parallel_reader.h"
#include "platform/linux/vdir/writing.h"
#include "platform/profile.h"

namespace olvex::platform {
namespace fs = std::filesystem;
namespace {

// The item files of some collections, each with its collection; the paths are the listings'.
using ItemFiles =
    std::vector<std::pair<const vdir::Collection*, std::reference_wrapper<const std::string>>>;

// libical 3.0 prints its parser's warnings ("Encountered END before BEGIN") with fprintf to C
// stdio's stderr and has no switch for them, while the programs print nothing but their answer.
// So that one stream discards what it is given; descriptor 2, where the error documents and the
// sanitizers write, and std::cerr (bound to the stream it had at start) are untouched.
void quietLibical() {
    static std::once_flag once;
    std::call_once(once, [] {
        icalerror_set_errors_are_fatal(0);
        cookie_io_functions_t discard{};
        discard.write = [](void*, const char*, size_t size) { return static_cast<ssize_t>(size); };
        if (FILE* sink = fopencookie(nullptr, "w", discard)) stderr = sink;
    });
}

// The item files of the collections that pass `wanted`, in store order, with their collection.
template <class Wanted>
ItemFiles filesOf(WatchedListings& listings, const std::vector<vdir::Collection>& collections,
                  const Wanted& wanted) {
    std::vector<const vdir::Collection*> chosen;
    std::vector<const fs::path*> paths;
    for (const auto& c : collections) {
        if (!wanted(c)) continue;
        // A two-file step that a killed writer left is settled before the files are listed.
        vdir::settleInterruptedStep(c.path);
        chosen.push_back(&c);
        paths.push_back(&c.path);
    }
    ItemFiles files;
    auto listed = listings.itemFilesOf(paths, ".ics");
    for (size_t i = 0; i < chosen.size(); ++i) {
        for (const auto& path : *listed[i]) files.emplace_back(chosen[i], path);
    }
    return files;
}

// Hands the text of each file to use(i, text), in order, until use returns false. The files
// are read on a few threads. A file too large to be read fails the call, naming the file,
// rather than leaving its items out unseen.
template <class Use>
void forEachText(const ItemFiles& files, const Use& use) {
    vdir::readInOrder(
        files.size(), [&](size_t i) { return vdir::readItemFile(files[i].second); },
        [](const vdir::ItemFile& file) { return file.text.size(); },
        [&](size_t i, vdir::ItemFile& file) {
            if (file.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(files[i].second.get()));
            return file.state != vdir::ItemFile::State::read || use(i, file.text);
        });
}

// Hands use(i, object) the parsed object of each event file that may hold an occurrence in
// [start, end), in order, and pass(i, look) what the summary of each other event file says of its
// UIDs (those of the files passed over unread first). A file whose summary still holds is decided
// from it, unread, and its object is taken from `parsed` when kept there; the files read leave
// their summaries for the next listing. Files are parsed here, on the calling thread, as all else
// of libical is: its zone tables are shared, and lookups in them while other threads parse have
// crashed.
template <class Use, class Pass>
void forEachObjectInWindow(const ItemFiles& files, const std::vector<fs::path>& folders,
                           StoreInstant start, StoreInstant end, SummaryCache& summaries,
                           KnownStamps* known, ical::ParsedObjects& parsed, const Use& use,
                           const Pass& pass) {
    std::vector<ical::EventFileLook> passed(files.size());  // of the files skipped
    Screening screening = screenFiles(
        summaries, files.size(), [&](size_t i) -> const std::string& { return files[i].second; },
        folders,
        [&](size_t i, std::string_view summary) {
            auto look = ical::eventFileLookOf(summary);
            if (!look) return Look::unknown;
            if (ical::spansMayOverlap(look->spans, start, end)) return Look::wanted;
            passed[i] = std::move(*look);
            return Look::skipped;
        },
        known);
    std::vector<size_t> toRead;
    for (size_t i = 0; i < files.size(); ++i) {
        if (screening.looks[i] != Look::skipped) toRead.push_back(i);
        if (screening.looks[i] == Look::skipped) pass(i, passed[i]);
    }
    // What a reader makes of a file: its text when it may hold an occurrence in the window (or
    // the object kept of it), and the summary to keep of a file read without one.
    struct Read {
        vdir::ItemFile::State state = vdir::ItemFile::State::unreadable;
        std::string text;
        ical::ParsedObjects::Found kept;
        std::optional<FileStamp> stamp;
        std::optional<std::string> fresh;
        std::optional<ical::EventFileLook> passed;  // of a file read but not in the window
    };
    parsed.begin();
    vdir::readInOrder(
        toRead.size(),
        [&](size_t k) {
            const size_t i = toRead[k];
            if (screening.looks[i] == Look::wanted) {
                auto kept = parsed.find(files[i].second, screening.stamps[i]);
                if (kept.object)
                    return Read{vdir::ItemFile::State::read, {}, kept, screening.stamps[i], {}};
            }
            auto file = vdir::readItemFile(files[i].second);
            Read read{file.state, {}, {}, stampFrom(file.info), {}};
            if (file.state != vdir::ItemFile::State::read) return read;
            if (screening.looks[i] == Look::unknown) {
                ical::EventFileLook look =
                    ical::eventFileLook(ical::eventSpans(file.text), ical::eventUidsOf(file.text),
                                        files[i].second.get());
                read.fresh = ical::eventFileSummary(look);
                if (!ical::spansMayOverlap(look.spans, start, end)) {
                    read.passed = std::move(look);
                    return read;
                }
            }
            read.text = std::move(file.text);
            return read;
        },
        [](const Read& read) { return read.text.size(); },
        [&](size_t k, Read& read) {
            const size_t i = toRead[k];
            if (read.passed) pass(i, *read.passed);
            if (read.fresh && read.stamp)
                summaries.keep(files[i].second, *read.stamp, std::move(*read.fresh),
                               screening.statTime);
            if (read.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(files[i].second.get()));
            ical::ParsedObjects::Found object = read.kept;
            if (!object.object && !read.text.empty()) {
                object = {ical::ParsedObjects::Object(ical::parseObject(read.text).release(),
                                                      ical::ComponentFree{}),
                          read.text.size()};
            }
            if (!object.object) return true;
            if (read.stamp)
                parsed.used(files[i].second, *read.stamp, object.object, object.textBytes);
            return use(i, object.object.get());
        });
    parsed.end();
    summaries.flush();
}

// The reminders of each to-do file, in order, without their calendar (none for a file that
// cannot be read): from its summary when that still holds, else from the file, read by the
// readers and parsed here (libical stays on this thread), which leaves its summary for the next
// listing. `folders` are the collections listed whole.
std::vector<std::vector<Reminder>> remindersOfFiles(const ItemFiles& files,
                                                    const std::vector<fs::path>& folders,
                                                    SummaryCache& summaries, KnownStamps* known) {
    const std::string localZone = ical::localZoneKey();
    std::vector<std::optional<std::vector<Reminder>>> found(files.size());
    Screening screening = screenFiles(
        summaries, files.size(), [&](size_t i) -> const std::string& { return files[i].second; },
        folders,
        [&](size_t i, std::string_view summary) {
            // A summary that holds gives the file's reminders: the file is not read.
            found[i] = ical::remindersOfSummary(summary, localZone);
            return found[i] ? Look::skipped : Look::unknown;
        },
        known);
    std::vector<size_t> toRead;
    for (size_t i = 0; i < files.size(); ++i) {
        if (screening.looks[i] != Look::skipped) toRead.push_back(i);
    }
    vdir::readInOrder(
        toRead.size(), [&](size_t k) { return vdir::readItemFile(files[toRead[k]].second); },
        [](const vdir::ItemFile& file) { return file.text.size(); },
        [&](size_t k, vdir::ItemFile& file) {
            const size_t i = toRead[k];
            if (file.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(files[i].second.get()));
            if (file.state != vdir::ItemFile::State::read) return true;
            // Stamped as it was opened, before it was read: a later change shows in the stamp.
            auto stamp = stampFrom(file.info);
            if (stamp && !SummaryCache::settled(*stamp, screening.statTime)) stamp.reset();
            ical::Component object = ical::parseObject(file.text);
            ical::FileReminders read = ical::remindersOfObject(object.get());
            if (stamp) {
                summaries.keep(files[i].second, *stamp, ical::reminderSummary(read, localZone),
                               screening.statTime);
            }
            found[i] = std::move(read.reminders);
            return true;
        });
    summaries.flush();
    std::vector<std::vector<Reminder>> out(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (found[i]) out[i] = std::move(*found[i]);
    }
    return out;
}

bool chosen(const std::optional<std::vector<CalendarInfo>>& calendars, const vdir::Collection& c) {
    if (!calendars) return true;
    const std::string identifier = vdir_ids::collectionIdentifier(c);
    return std::any_of(calendars->begin(), calendars->end(),
                       [&](const CalendarInfo& i) { return i.identifier == identifier; });
}

// The identifier a name of the settings stands for; absent when it names no collection (one
// since removed). A bare name that several accounts' collections share cannot be guessed at.
std::optional<std::string> settingTarget(const fs::path& file, const char* key,
                                         const std::vector<vdir::Collection>& collections,
                                         const std::string& name) {
    auto named = vdir_ids::collectionsNamed(collections, name);
    if (named.empty()) return std::nullopt;
    if (named.size() > 1) {
        std::string ids;
        for (const auto* c : named)
            ids += (ids.empty() ? "" : ", ") + vdir_ids::collectionIdentifier(*c);
        throw AmbiguousNameError("The store settings " + file.string() + " name " + name +
                                 " in \"" + key + "\", which several collections have: " + ids +
                                 ". Write one of these ids there instead.");
    }
    return vdir_ids::collectionIdentifier(*named.front());
}

}  // namespace

VdirEventStore::VdirEventStore(fs::path profileRoot, SummaryCache::WallClock clock)
    : events_{calendarsFolder(profileRoot)},
      reminders_{remindersFolder(profileRoot)},
      summaries_(cachesFolder(profileRoot) / "calendar-summaries.sqlite", std::move(clock)) {
    quietLibical();
}

void VdirEventStore::reset() {
    parsed_.clear();
    events_.loaded = reminders_.loaded = false;
    events_.collections.clear();
    reminders_.collections.clear();
}

void VdirEventStore::followChanges() {
    if (watch_) return;
    watch_ = std::make_unique<FolderWatch>();
    known_ = std::make_unique<KnownStamps>(*watch_);
    listings_.use(watch_.get());
}

VdirEventStore::Side& VdirEventStore::fresh(EntityType type) {
    Side& s = type == EntityType::event ? events_ : reminders_;
    listings_.refresh();
    if (s.loaded && listings_.holds(s.seen)) return s;
    s.loaded = false;
    return side(type);
}

VdirEventStore::Side& VdirEventStore::side(EntityType type) {
    Side& s = type == EntityType::event ? events_ : reminders_;
    if (s.loaded) return s;
    // The folders first: a watch of the root is then in place before the settings are read.
    s.seen = {};
    s.collections = listings_.collections(s.root, s.seen);
    s.seen.files.emplace_back(s.root.native(), "store.json");
    s.settings = {};
    fs::path file = s.root / "store.json";
    std::error_code error;
    if (fs::exists(file, error)) {
        auto text = vdir::readRegularFile(file, 1 << 20);
        auto settings = text ? parseStoreSettings(*text) : std::nullopt;
        if (!settings) {
            throw StoreError("The store settings " + file.string() +
                             " are not valid: a JSON object with \"default\" (a text) and "
                             "\"read_only\" and \"me\" (arrays of texts) is expected.");
        }
        s.settings = std::move(*settings);
    }
    s.defaultIdentifier.reset();
    s.readOnlyIdentifiers.clear();
    if (s.settings.defaultId)
        s.defaultIdentifier = settingTarget(file, "default", s.collections, *s.settings.defaultId);
    for (const auto& name : s.settings.readOnly) {
        if (auto id = settingTarget(file, "read_only", s.collections, name))
            s.readOnlyIdentifiers.push_back(std::move(*id));
    }
    s.loaded = true;
    return s;
}

CalendarInfo VdirEventStore::infoOf(const Side& s, const vdir::Collection& c) const {
    std::string identifier = vdir_ids::collectionIdentifier(c);
    bool readOnly = std::find(s.readOnlyIdentifiers.begin(), s.readOnlyIdentifiers.end(),
                              identifier) != s.readOnlyIdentifiers.end();
    return CalendarInfo{std::move(identifier), c.title, !readOnly, c.account};
}

std::vector<CalendarInfo> VdirEventStore::calendars(EntityType type) {
    Side& s = fresh(type);
    std::vector<CalendarInfo> out;
    for (const auto& c : s.collections) out.push_back(infoOf(s, c));
    return out;
}

std::optional<CalendarInfo> VdirEventStore::defaultOf(EntityType type) {
    Side& s = fresh(type);
    std::vector<CalendarInfo> all;
    for (const auto& c : s.collections) all.push_back(infoOf(s, c));
    if (s.defaultIdentifier) {
        for (const auto& c : all) {
            if (c.identifier == *s.defaultIdentifier) return c;
        }
    }
    // Without a (known) default: the first writable one in the order of the listing, by title.
    std::stable_sort(all.begin(), all.end(), [](const CalendarInfo& a, const CalendarInfo& b) {
        return toNFC(a.title) < toNFC(b.title);
    });
    for (const auto& c : all) {
        if (c.allowsContentModifications) return c;
    }
    return std::nullopt;
}

std::vector<CalendarInfo> VdirEventStore::calendarsNamed(const std::string& id, EntityType type) {
    Side& s = fresh(type);
    std::vector<CalendarInfo> out;
    for (const auto* c : vdir_ids::collectionsNamed(s.collections, id))
        out.push_back(infoOf(s, *c));
    return out;
}

std::optional<CalendarInfo> VdirEventStore::defaultCalendarForNewEvents() {
    return defaultOf(EntityType::event);
}

std::optional<CalendarInfo> VdirEventStore::defaultCalendarForNewReminders() {
    return defaultOf(EntityType::reminder);
}

const vdir::Collection& VdirEventStore::writableCollection(
    EntityType type, const std::optional<CalendarInfo>& calendar) {
    Side& s = side(type);
    const char* noun = type == EntityType::event ? "calendar" : "list";
    if (!calendar) throw StoreError(std::string("No ") + noun + " was chosen for the item.");
    for (const auto& c : s.collections) {
        if (vdir_ids::collectionIdentifier(c) != calendar->identifier) continue;
        if (!infoOf(s, c).allowsContentModifications) {
            throw StoreError(std::string("The ") + noun + " \"" + c.title + "\" is read-only.");
        }
        return c;
    }
    throw StoreError(std::string("The ") + noun + " " + calendar->identifier +
                     " is not in the store.");
}

std::optional<VdirEventStore::Located> VdirEventStore::locate(EntityType type,
                                                              const std::string& id) {
    if (id.empty()) return std::nullopt;
    for (const auto& reading : vdir_ids::itemReadings(side(type).collections, id)) {
        if (auto found = locateIn(type, reading)) return found;
    }
    return std::nullopt;
}

std::optional<VdirEventStore::Located> VdirEventStore::locateIn(
    EntityType type, const vdir_ids::ItemReading& reading) {
    Side& s = side(type);
    const std::string& uid = reading.uid;
    auto kind = type == EntityType::event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
    auto find = [&](const vdir::Collection& c, const fs::path& path,
                    const std::string& text) -> std::optional<Located> {
        auto object = ical::parseObject(text, ical::Dates::whole);
        if (!object) return std::nullopt;
        for (auto& item : ical::itemsOf(object.get(), kind)) {
            if (item.uid == uid) return Located{&c, path, std::move(object), std::move(item), text};
        }
        return std::nullopt;
    };
    auto wanted = [&](const vdir::Collection& c) { return reading.covers(c); };
    // The files we and other vdir clients write are named after the UID: look there first.
    if (usableAsFileName(uid)) {
        // Every collection first: a step left half done may have put the item in two.
        for (const auto& c : s.collections) vdir::settleInterruptedStep(c.path);
        for (const auto& c : s.collections) {
            if (!wanted(c)) continue;
            fs::path path = c.path / (uid + ".ics");
            auto file = vdir::readItemFile(path);
            if (file.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(path));
            if (file.state != vdir::ItemFile::State::read) continue;
            if (auto found = find(c, path, file.text)) return found;
        }
    }
    auto files = filesOf(listings_, s.collections, wanted);
    std::optional<Located> found;
    forEachText(files, [&](size_t i, const std::string& text) {
        found = find(*files[i].first, files[i].second.get(), text);
        return !found;
    });
    return found;
}

void VdirEventStore::refuseSecondCopy(EntityType type, const vdir::Collection& target,
                                      const std::string& uid) {
    if (!locateIn(type, {&target, {}, uid})) return;
    throw StoreError(std::string("The ") + (type == EntityType::event ? "calendar" : "list") +
                     " \"" + target.title + "\" holds its own copy of this " +
                     (type == EntityType::event ? "event" : "reminder") +
                     " already; change that copy instead, or remove one of the two first.");
}

std::vector<Event> VdirEventStore::events(
    StoreInstant start, StoreInstant end,
    const std::optional<std::vector<CalendarInfo>>& calendars) {
    Side& s = fresh(EntityType::event);
    auto files = filesOf(listings_, s.collections,
                         [&](const vdir::Collection& c) { return chosen(calendars, c); });
    std::map<const vdir::Collection*, ical::ReadContext> contexts;
    for (const auto& [c, path] : files)
        contexts.try_emplace(c, ical::ReadContext{infoOf(s, *c), s.settings.me});
    std::vector<Event> out;
    // A UID is one item of a collection, read from one of the files that repeat it; another
    // collection's copy is an item of its own.
    vdir_ids::ListingCopies<ItemFiles> copies(files);
    // Another file holds the copy that is read: what an earlier one gave goes.
    auto retract = [&](size_t i, std::string_view uid) {
        const std::string id = ical::itemIdentifier(contexts.at(files[i].first).calendar, uid);
        std::erase_if(out, [&](const Event& e) { return e.eventIdentifier == id; });
    };
    auto takes = [&](size_t i, std::string_view uid) {
        std::optional<size_t> replaced;
        if (!copies.take(i, uid, &replaced)) return false;
        if (replaced) retract(i, uid);
        return true;
    };
    ical::ExpansionBudget budget;
    std::vector<fs::path> folders;
    for (const auto& c : s.collections) {
        if (chosen(calendars, c)) folders.push_back(c.path);
    }
    forEachObjectInWindow(
        files, folders, start, end, summaries_, known_.get(), parsed_,
        [&](size_t i, icalcomponent* object) {
            const auto& context = contexts.at(files[i].first);
            for (const auto& item : ical::itemsOf(object, ICAL_VEVENT_COMPONENT)) {
                if (!takes(i, item.uid)) continue;
                auto found = ical::eventOccurrences(object, item, context, start, end, &budget);
                std::move(found.begin(), found.end(), std::back_inserter(out));
            }
            if (out.size() > ical::kQueryOccurrences * 3 / 2) ical::keepEarliest(out);
            return true;
        },
        // A file passed over may hold the copy of a UID that is read: another file's copy is
        // then never listed, whatever the window.
        [&](size_t i, const ical::EventFileLook& look) {
            if (look.named && copies.passedNamed(i))
                retract(i, vdir_ids::uidOfName(files[i].second.get()));
            for (const auto& uid : look.uids) takes(i, uid);
        });
    ical::keepEarliest(out);
    return out;
}

std::optional<Event> VdirEventStore::eventWithIdentifier(const std::string& identifier) {
    fresh(EntityType::event);
    auto found = locate(EntityType::event, identifier);
    if (!found) return std::nullopt;
    const Side& s = side(EntityType::event);
    return ical::eventSeries(found->object.get(), found->item,
                             {infoOf(s, *found->collection), s.settings.me});
}

std::optional<CalendarItem> VdirEventStore::calendarItemWithIdentifier(
    const std::string& identifier) {
    if (auto event = eventWithIdentifier(identifier)) return CalendarItem(std::move(*event));
    fresh(EntityType::reminder);
    auto found = locate(EntityType::reminder, identifier);
    if (!found || !found->item.master) return std::nullopt;
    const Side& s = side(EntityType::reminder);
    return CalendarItem(ical::readReminder(found->object.get(), found->item.master,
                                           {infoOf(s, *found->collection), {}}));
}

Event VdirEventStore::newEvent() {
    Event e;
    e.timeZone = ical::processZoneName();
    return e;
}

void VdirEventStore::fetchReminders(
    const ReminderQuery& query,
    std::function<void(std::optional<std::vector<Reminder>>)> completion) {
    Side& s = fresh(EntityType::reminder);
    auto files = filesOf(listings_, s.collections,
                         [&](const vdir::Collection& c) { return chosen(query.calendars, c); });
    std::vector<fs::path> folders;
    for (const auto& c : s.collections) {
        if (chosen(query.calendars, c)) folders.push_back(c.path);
    }
    std::vector<std::vector<Reminder>> found =
        remindersOfFiles(files, folders, summaries_, known_.get());
    // Which file each UID of a collection is read from; another collection's copy is an item of
    // its own. The reminders that answer, by file.
    std::unordered_map<const vdir::Collection*, vdir_ids::FirstCopies> copiesOf;
    vdir_ids::FirstCopies* copies = nullptr;
    std::vector<std::pair<size_t, Reminder*>> kept;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i == 0 || files[i].first != files[i - 1].first) copies = &copiesOf[files[i].first];
        for (auto& r : found[i]) {
            const std::string& uid = r.calendarItemIdentifier;
            std::optional<size_t> replaced;
            if (!copies->take(i, files[i].second.get(), uid, &replaced, true)) continue;
            if (replaced) {
                // A later file named after the UID holds the copy that is read.
                std::erase_if(kept, [&](const auto& k) {
                    return k.first == *replaced && k.second->calendarItemIdentifier == uid;
                });
            }
            if (r.completed != query.completed) continue;
            if (query.start || query.end) {
                std::optional<StoreInstant> when = query.completed ? r.completionDate
                                                   : r.dueDateComponents
                                                       ? ical::dueInstant(*r.dueDateComponents)
                                                       : std::nullopt;
                if (!when || (query.start && *when < *query.start) ||
                    (query.end && *when >= *query.end)) {
                    continue;
                }
            }
            kept.emplace_back(i, &r);
        }
    }
    std::vector<Reminder> out;
    out.reserve(kept.size());
    const vdir::Collection* collection = nullptr;
    CalendarInfo calendar;
    for (auto [i, r] : kept) {
        if (files[i].first != collection) {
            collection = files[i].first;
            calendar = infoOf(s, *collection);
        }
        out.push_back(std::move(*r));
        out.back().calendar = calendar;
        out.back().calendarItemIdentifier =
            ical::itemIdentifier(calendar, out.back().calendarItemIdentifier);
    }
    completion(std::move(out));
}

Reminder VdirEventStore::newReminder() {
    return {};
}

}  // namespace olvex::platform
