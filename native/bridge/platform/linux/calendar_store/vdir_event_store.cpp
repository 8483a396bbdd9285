#include "platform/linux/calendar_store/vdir_event_store.h"

#include <libical/ical.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "frame/text.h"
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

// What the screening of a listing of events learnt of the files, before any is read.
struct WindowScreen {
    Screening screening;
    // Per file whose summary holds: an instant before which none of its occurrences in the
    // window starts (the lowest for the others, which may hold anything).
    std::vector<StoreInstant> earliest;
    // Per UID of those files, the first file in store order that holds it; absent when some
    // such file's UIDs are not told, or two of them share one: then only store order answers.
    std::optional<std::unordered_map<std::string, size_t>> firstHolders;
};

constexpr StoreInstant kLowest = -std::numeric_limits<StoreInstant>::infinity();
// The files a listing read from the earliest on hands to the readers at first; each part after
// is twice the last.
constexpr size_t kFirstPart = 256;

// Looks at each event file through its summary: whether it may hold an occurrence in
// [start, end), and how early.
WindowScreen screenWindow(const ItemFiles& files, const std::vector<fs::path>& folders,
                          StoreInstant start, StoreInstant end, SummaryCache& summaries,
                          KnownStamps* known) {
    WindowScreen out;
    out.earliest.assign(files.size(), kLowest);
    out.screening = screenFiles(
        summaries, files.size(), [&](size_t i) -> const std::string& { return files[i].second; },
        folders,
        [&](size_t i, std::string_view summary) {
            auto read = ical::spansOfSummary(summary);
            if (!read) return Look::unknown;
            if (!ical::spansMayOverlap(read->spans, start, end)) return Look::skipped;
            if (read->spans)
                out.earliest[i] =
                    ical::earliestStart(*read->spans, read->periods, start, end).value_or(kLowest);
            return Look::wanted;
        },
        known);
    // The UIDs of the few files that may be read, from their summaries again: nothing is held
    // per file of the store.
    std::unordered_map<std::string, size_t> holders;
    for (size_t i = 0; i < files.size(); ++i) {
        if (out.earliest[i] == kLowest) continue;
        auto summary = summaries.find(files[i].second.get(), out.screening.stampOf(i));
        auto read = summary ? ical::spansOfSummary(*summary) : std::nullopt;
        if (!read || !read->uids) return out;
        for (auto uid : *read->uids) {
            if (!holders.try_emplace(std::string(uid), i).second) return out;
        }
    }
    out.firstHolders = std::move(holders);
    return out;
}

// Hands use(i, object) the parsed object of each of the event files `order` names, in that
// order, until use returns false or skip(i) holds for the next (asked on the readers too, which
// leave such a file unread); false when it ended so. A
// file whose summary still holds is taken from `parsed` when kept there; the files read
// without a summary leave theirs for the next listing. Files are parsed here, on the calling
// thread, as all else of libical is: its zone tables are shared, and lookups in them while
// other threads parse have crashed.
template <class Skip, class Use>
bool forEachObjectOf(const ItemFiles& files, const std::vector<size_t>& order,
                     const WindowScreen& screen, StoreInstant start, StoreInstant end,
                     SummaryCache& summaries, ical::ParsedObjects& parsed, const Skip& skip,
                     const Use& use) {
    const Screening& screening = screen.screening;
    // What a reader makes of a file: its text when it may hold an occurrence in the window (or
    // the object kept of it), and the summary to keep of a file read without one.
    struct Read {
        vdir::ItemFile::State state = vdir::ItemFile::State::unreadable;
        std::string text;
        ical::ParsedObjects::Found kept;
        std::optional<FileStamp> stamp;
        std::optional<std::string> fresh;
    };
    bool ended = false;
    vdir::readInOrder(
        order.size(),
        [&](size_t k) {
            const size_t i = order[k];
            if (skip(i)) return Read{};
            if (screening.looks[i] == Look::wanted) {
                const FileStamp& stamp = screening.stampOf(i);
                auto kept = parsed.find(files[i].second, stamp);
                if (kept.object) return Read{vdir::ItemFile::State::read, {}, kept, stamp, {}};
            }
            auto file = vdir::readItemFile(files[i].second);
            Read read{file.state, {}, {}, stampFrom(file.info), {}};
            if (file.state != vdir::ItemFile::State::read) return read;
            if (screening.looks[i] == Look::unknown) {
                ical::EventUids uids;
                std::vector<ical::DayPeriod> periods;
                auto spans = ical::eventSpans(file.text, &uids, &periods);
                read.fresh = ical::spansSummary(spans, uids, periods);
                if (!ical::spansMayOverlap(spans, start, end)) return read;
            }
            read.text = std::move(file.text);
            return read;
        },
        [](const Read& read) { return read.text.size(); },
        [&](size_t k, Read& read) {
            const size_t i = order[k];
            if (read.fresh && read.stamp)
                summaries.keep(files[i].second, *read.stamp, std::move(*read.fresh),
                               screening.statTime);
            if (read.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(files[i].second.get()));
            if (skip(i)) return !(ended = true);
            ical::ParsedObjects::Found object = read.kept;
            if (!object.object && !read.text.empty()) {
                object = {ical::ParsedObjects::Object(ical::parseObject(read.text).release(),
                                                      ical::ComponentFree{}),
                          read.text.size()};
            }
            if (!object.object) return true;
            if (read.stamp)
                parsed.used(files[i].second, *read.stamp, object.object, object.textBytes);
            return use(i, object.object.get()) || !(ended = true);
        });
    return !ended;
}

// The earliest `most` events of a listing, by start, then file, then place in the file (the
// store's order), held as small keys beside the few events they stand for.
class EarliestEvents {
  public:
    explicit EarliestEvents(size_t most) : most_(most) {}

    bool full() const { return heap_.size() >= most_; }
    // The start of the latest event held, once full; every later one is left out.
    StoreInstant latestStart() const { return heap_.front().start; }
    // Whether an event at this place would be held.
    bool admits(StoreInstant start, size_t file, size_t position) {
        bool held = !full() || Key{start, file, position, 0} < heap_.front();
        leftOut_ = leftOut_ || !held;
        return held;
    }
    void add(StoreInstant start, size_t file, size_t position, Event&& event) {
        if (most_ == 0) return;
        size_t slot = events_.size();
        if (full()) {
            leftOut_ = true;
            std::pop_heap(heap_.begin(), heap_.end());
            slot = heap_.back().slot;
            heap_.pop_back();
            events_[slot] = std::move(event);
        } else {
            events_.push_back(std::move(event));
        }
        heap_.push_back({start, file, position, slot});
        std::push_heap(heap_.begin(), heap_.end());
    }
    // The events held by start; or, when `storeOrder` and none was left out, in the store's
    // order, as the store lists a window.
    std::vector<Event> take(bool storeOrder) && {
        std::sort_heap(heap_.begin(), heap_.end());
        if (storeOrder && !leftOut_) {
            std::sort(heap_.begin(), heap_.end(), [](const Key& a, const Key& b) {
                return std::tie(a.file, a.position) < std::tie(b.file, b.position);
            });
        }
        std::vector<Event> out;
        out.reserve(heap_.size());
        for (const auto& key : heap_) out.push_back(std::move(events_[key.slot]));
        return out;
    }

  private:
    struct Key {
        StoreInstant start;
        size_t file, position, slot;
        bool operator<(const Key& other) const {
            return std::tie(start, file, position) <
                   std::tie(other.start, other.file, other.position);
        }
    };
    size_t most_;
    std::vector<Key> heap_;  // a max-heap: the latest held in front
    std::vector<Event> events_;
    bool leftOut_ = false;
};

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
    return !calendars || std::any_of(calendars->begin(), calendars->end(),
                                     [&](const CalendarInfo& i) { return i.identifier == c.id; });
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
    s.loaded = true;
    return s;
}

CalendarInfo VdirEventStore::infoOf(const Side& s, const vdir::Collection& c) const {
    bool readOnly = std::find(s.settings.readOnly.begin(), s.settings.readOnly.end(), c.id) !=
                    s.settings.readOnly.end();
    return CalendarInfo{c.id, c.title, !readOnly, c.account};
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
    if (s.settings.defaultId) {
        for (const auto& c : all) {
            if (c.identifier == *s.settings.defaultId) return c;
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
        if (c.id != calendar->identifier) continue;
        if (!infoOf(s, c).allowsContentModifications) {
            throw StoreError(std::string("The ") + noun + " \"" + c.title + "\" is read-only.");
        }
        return c;
    }
    throw StoreError(std::string("The ") + noun + " " + calendar->identifier +
                     " is not in the store.");
}

std::optional<VdirEventStore::Located> VdirEventStore::locate(EntityType type,
                                                              const std::string& uid) {
    if (uid.empty()) return std::nullopt;
    Side& s = side(type);
    auto kind = type == EntityType::event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
    auto find = [&](const vdir::Collection& c, const fs::path& path,
                    const std::string& text) -> std::optional<Located> {
        auto object = ical::parseObject(text);
        if (!object) return std::nullopt;
        for (auto& item : ical::itemsOf(object.get(), kind)) {
            if (item.uid == uid) return Located{&c, path, std::move(object), std::move(item), text};
        }
        return std::nullopt;
    };
    // The files we and other vdir clients write are named after the UID: look there first.
    if (usableAsFileName(uid)) {
        // Every collection first: a step left half done may have put the item in two.
        for (const auto& c : s.collections) vdir::settleInterruptedStep(c.path);
        for (const auto& c : s.collections) {
            fs::path path = c.path / (uid + ".ics");
            auto file = vdir::readItemFile(path);
            if (file.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(path));
            if (file.state != vdir::ItemFile::State::read) continue;
            if (auto found = find(c, path, file.text)) return found;
        }
    }
    auto files = filesOf(listings_, s.collections, [](const vdir::Collection&) { return true; });
    std::optional<Located> found;
    forEachText(files, [&](size_t i, const std::string& text) {
        found = find(*files[i].first, files[i].second.get(), text);
        return !found;
    });
    return found;
}

std::vector<Event> VdirEventStore::events(
    StoreInstant start, StoreInstant end,
    const std::optional<std::vector<CalendarInfo>>& calendars) {
    return listEvents(
        start, end, calendars, ical::kQueryOccurrences, [](const Event&) { return true; }, true);
}

std::vector<Event> VdirEventStore::earliestEvents(
    StoreInstant start, StoreInstant end, const std::optional<std::vector<CalendarInfo>>& calendars,
    size_t most, const std::function<bool(const Event&)>& keep) {
    return listEvents(start, end, calendars, most, keep, false);
}

std::vector<Event> VdirEventStore::listEvents(
    StoreInstant start, StoreInstant end, const std::optional<std::vector<CalendarInfo>>& calendars,
    size_t most, const std::function<bool(const Event&)>& keep, bool storeOrder) {
    Side& s = fresh(EntityType::event);
    auto files = filesOf(listings_, s.collections,
                         [&](const vdir::Collection& c) { return chosen(calendars, c); });
    std::map<const vdir::Collection*, ical::ReadContext> contexts;
    for (const auto& [c, path] : files)
        contexts.try_emplace(c, ical::ReadContext{infoOf(s, *c), s.settings.me});
    std::vector<fs::path> folders;
    for (const auto& c : s.collections) {
        if (chosen(calendars, c)) folders.push_back(c.path);
    }
    most = std::min(most, ical::kQueryOccurrences);
    const WindowScreen screen = screenWindow(files, folders, start, end, summaries_, known_.get());
    std::vector<size_t> inStoreOrder;
    for (size_t i = 0; i < files.size(); ++i) {
        if (screen.screening.looks[i] != Look::skipped) inStoreOrder.push_back(i);
    }

    // Walks the files in `order`: false when a UID held by two files was met in an order that
    // could change which of them answers for it.
    auto walk = [&](const std::vector<size_t>& order, bool byEarliest, EarliestEvents& found) {
        // The start of the latest event held once the heap is full, for the readers: a file
        // whose occurrences all start later is not read.
        std::atomic<StoreInstant> latest = std::numeric_limits<StoreInstant>::infinity();
        auto skip = [&](size_t i) {
            return byEarliest && latest.load(std::memory_order_relaxed) < screen.earliest[i];
        };
        std::unordered_map<std::string, size_t> holders;  // a UID is one item: the first file's
        ical::ExpansionBudget budget;
        bool sound = true;
        auto use = [&](size_t i, icalcomponent* object) {
            const auto& context = contexts.at(files[i].first);
            size_t position = 0;
            for (const auto& item : ical::itemsOf(object, ICAL_VEVENT_COMPONENT)) {
                auto [holder, fresh] = holders.try_emplace(item.uid, i);
                if (!fresh && holder->second < i) continue;
                if (byEarliest) {
                    auto first = screen.firstHolders->find(item.uid);
                    if (!fresh || (first != screen.firstHolders->end() && first->second < i)) {
                        sound = false;
                        return false;
                    }
                } else if (!fresh) {
                    continue;
                }
                // Each occurrence is offered, then taken when wanted: its place is the
                // count of those offered before it in the file.
                size_t place = 0;
                ical::forEachOccurrence(
                    object, item, context, start, end, &budget,
                    [&](StoreInstant at) {
                        place = position++;
                        return found.admits(at, i, place);
                    },
                    [&](Event&& e) {
                        if (keep(e)) found.add(e.startDate, i, place, std::move(e));
                    });
            }
            if (byEarliest && found.full())
                latest.store(found.latestStart(), std::memory_order_relaxed);
            return true;
        };
        if (!byEarliest) {
            forEachObjectOf(files, order, screen, start, end, summaries_, parsed_, skip, use);
            return sound;
        }
        // In growing parts, so that the readers, which run ahead, read few files past the last
        // one that can start before the latest kept.
        // The files that may hold anything come first and are all read: the first part holds
        // them too.
        size_t lowest = 0;
        while (lowest < order.size() && screen.earliest[order[lowest]] == kLowest) ++lowest;
        for (size_t done = 0, part = lowest + kFirstPart; done < order.size();
             done += part, part *= 2) {
            std::vector<size_t> some(
                order.begin() + static_cast<long>(done),
                order.begin() + static_cast<long>(std::min(order.size(), done + part)));
            if (!forEachObjectOf(files, some, screen, start, end, summaries_, parsed_, skip, use))
                break;
        }
        return sound;
    };
    parsed_.begin();
    std::optional<EarliestEvents> found(most);
    bool byEarliest = screen.firstHolders.has_value();
    if (byEarliest) {
        // The files that may start earliest first: a listing that keeps a few stops reading once
        // no file left can start before the latest it holds.
        std::vector<size_t> order = inStoreOrder;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return screen.earliest[a] < screen.earliest[b];
        });
        if (!walk(order, true, *found)) {
            found.emplace(most);
            byEarliest = false;
        }
    }
    if (!byEarliest) walk(inStoreOrder, false, *found);
    parsed_.end();
    summaries_.flush();
    return std::move(*found).take(storeOrder);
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
    // The reminders that answer, by file; a UID is one item, however many files repeat it.
    std::vector<std::pair<size_t, Reminder*>> kept;
    std::unordered_set<std::string_view> seen;
    seen.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        for (auto& r : found[i]) {
            if (!seen.insert(r.calendarItemIdentifier).second) continue;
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
    }
    completion(std::move(out));
}

Reminder VdirEventStore::newReminder() {
    return {};
}

}  // namespace olvex::platform
