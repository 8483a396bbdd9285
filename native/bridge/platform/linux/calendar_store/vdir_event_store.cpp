#include "platform/linux/calendar_store/vdir_event_store.h"

#include <libical/ical.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "frame/text.h"
#include "platform/linux/calendar_store/collection_ids.h"
#include "platform/linux/calendar_store/event_file_summary.h"
#include "platform/linux/calendar_store/event_record.h"
#include "platform/linux/calendar_store/ical_expansion.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_prefilter.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_times.h"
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
    // window starts (the lowest for the others, which are read whatever comes first).
    std::vector<StoreInstant> earliest;
    // Per file passed over: whether its summary says it is named after its one UID; the UIDs of
    // the others, and of the files to read whose summaries list them, by file.
    std::vector<char> passedNamed;
    std::vector<std::pair<size_t, std::vector<std::string>>> listed;
    // Whether the files may be read earliest first: every file has a summary, and no UID of a
    // collection is held by two files, as far as the summaries tell (those of the files read
    // whatever comes first are told when they are read).
    bool byEarliest = false;
    // Per collection, the UIDs the summaries of its files list, but of those read whatever comes
    // first, when byEarliest.
    std::unordered_map<const vdir::Collection*, std::unordered_set<std::string>> listedUids;
    // Per file to read, what its summary says of its record: kept beside it, none to be had,
    // or not known yet.
    enum Record : char { unknownRecord, recorded, recordless };
    std::vector<Record> records;
};

constexpr StoreInstant kLowest = -std::numeric_limits<StoreInstant>::infinity();
// Reminders a thread builds at a time.
constexpr size_t kBuiltPerStride = 512;
// The files a listing read from the earliest on hands to the readers at first; each part after
// is twice the last.
constexpr size_t kFirstPart = 256;

// Where each collection's files lie in `files`, [first, end), found for a file by halving.
class Runs {
  public:
    explicit Runs(const ItemFiles& files) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (i == 0 || files[i].first != files[i - 1].first) firsts_.push_back(i);
        }
        total_ = files.size();
    }
    std::pair<size_t, size_t> of(size_t i) const {
        auto next = std::upper_bound(firsts_.begin(), firsts_.end(), i);
        return {*(next - 1), next == firsts_.end() ? total_ : *next};
    }

  private:
    std::vector<size_t> firsts_;
    size_t total_ = 0;
};

// Whether a file of file i's collection other than i is named after the UID; a collection's
// files come by name.
bool otherFileNamedAfter(const ItemFiles& files, std::pair<size_t, size_t> run, size_t i,
                         std::string_view uid) {
    const std::string& path = files[i].second;
    std::string named(path, 0, path.rfind('/') + 1);
    named.append(uid).append(".ics");
    auto begin = files.begin() + static_cast<long>(run.first);
    auto end = files.begin() + static_cast<long>(run.second);
    auto found = std::lower_bound(begin, end, named, [](const auto& file, const std::string& p) {
        return file.second.get() < p;
    });
    return found != end && found->second.get() == named &&
           static_cast<size_t>(found - files.begin()) != i;
}

// Looks at each event file through its summary: whether it may hold an occurrence in
// [start, end), how early, and what it says of its UIDs.
WindowScreen screenWindow(const ItemFiles& files, const std::vector<fs::path>& folders,
                          StoreInstant start, StoreInstant end, SummaryCache& summaries,
                          KnownStamps* known) {
    WindowScreen out;
    out.earliest.assign(files.size(), kLowest);
    out.passedNamed.assign(files.size(), 0);
    out.records.assign(files.size(), WindowScreen::unknownRecord);
    std::mutex lock;
    out.screening = screenFiles(
        summaries, files.size(), [&](size_t i) -> const std::string& { return files[i].second; },
        folders,
        [&](size_t i, std::string_view summary) {
            auto look = ical::eventFileLookOf(summary);
            if (!look) return Look::unknown;
            const bool wanted = ical::spansMayOverlap(look->spans, start, end);
            if (!look->named && !look->uids.empty()) {
                std::lock_guard guard(lock);
                out.listed.emplace_back(i, std::move(look->uids));
            }
            if (!wanted) {
                out.passedNamed[i] = look->named;
                return Look::skipped;
            }
            out.records[i] = look->recorded     ? WindowScreen::recorded
                             : look->recordless ? WindowScreen::recordless
                                                : WindowScreen::unknownRecord;
            // A file whose UIDs the summary may not hold whole is read whatever comes first.
            if (look->spans && look->whole)
                out.earliest[i] =
                    ical::earliestStart(*look->spans, look->periods, start, end).value_or(kLowest);
            return Look::wanted;
        },
        known);
    auto byFile = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(out.listed.begin(), out.listed.end(), byFile);
    const Runs runs(files);
    for (size_t i = 0; i < files.size(); ++i) {
        if (out.screening.looks[i] == Look::unknown) return out;
    }
    // A UID a summary lists that another file of its collection lists or is named after. The
    // files named after their one UID are told by their names, which differ.
    for (const auto& [i, uids] : out.listed) {
        if (out.screening.looks[i] == Look::wanted && out.earliest[i] == kLowest) continue;
        const auto run = runs.of(i);
        auto& inCollection = out.listedUids[files[i].first];
        for (const auto& uid : uids) {
            if (!inCollection.insert(uid).second || otherFileNamedAfter(files, run, i, uid))
                return out;
        }
    }
    out.byEarliest = true;
    return out;
}

// Hands use(i, content) the content of each of the event files `order` names, in that order, until
// use returns false or skip(i) holds for the next (asked on the readers too, which leave such a
// file unread); false when it ended so. pass(i, look) gets the look of each file read without a
// summary that holds no occurrence in [start, end). A file whose summary holds a record valid
// under `keys` is taken from it, unread; else one whose summary still holds is taken from
// `parsed` when kept there. The files read without a summary leave theirs for the next listing,
// and those parsed again leave their record (or that they have none) with it. Files are parsed
// here, on the calling thread, as all else of libical is: its zone tables are shared, and lookups
// in them while other threads parse have crashed.
//
// A file with long date lists that the list cache keeps for its stamp is not read: its kept text
// is parsed, and its lists' values are fetched near the windows asked for. A file read that has
// such lists leaves them there.
template <class Skip, class Use, class Pass>
bool forEachObjectOf(const ItemFiles& files, const std::vector<size_t>& order,
                     const WindowScreen& screen, StoreInstant start, StoreInstant end,
                     const ical::ZoneKeys& keys, SummaryCache& summaries,
                     const std::shared_ptr<ListCache>& lists, ical::ParsedObjects& parsed,
                     const Skip& skip, const Use& use, const Pass& pass) {
    const Screening& screening = screen.screening;
    // What a reader makes of a file: its text when it may hold an occurrence in the window (or
    // the object kept of it, or that its record is to be read), and the look to keep of a file
    // read without a summary or with one that lacks what its parse tells.
    struct Read {
        vdir::ItemFile::State state = vdir::ItemFile::State::unreadable;
        std::string text;
        ical::ParsedObjects::Found kept;
        std::optional<FileStamp> stamp;
        std::optional<ical::EventFileLook> fresh;
        // Of a file read without a summary: the one to keep, made on the reader's thread.
        std::optional<std::string> summary;
        bool passed = false;  // a file read but not in the window
        bool wantsRecord = false;
        std::optional<ListCache::Found> listed;     // what the list cache keeps of the file
        std::optional<ical::DateListsSplit> split;  // the text read, cut as a listing cuts it
        std::optional<ical::KeptDateLists> lists;   // what to keep of it in the list cache
        size_t bytes = 0;                           // of the text read
    };
    auto readFile = [&](size_t i) {
        auto file = vdir::readItemFile(files[i].second);
        Read read{file.state, {}, {}, stampFrom(file.info)};
        if (file.state != vdir::ItemFile::State::read) return read;
        if (screening.looks[i] == Look::unknown) {
            read.fresh = ical::eventFileLookOfText(file.text, files[i].second.get());
            read.summary = ical::eventFileSummary(*read.fresh);
            if (!ical::spansMayOverlap(read.fresh->spans, start, end)) {
                read.passed = true;
                return read;
            }
        } else if (screen.records[i] != WindowScreen::recordless) {
            // Its summary lacks what parsing it tells: it is kept again with that.
            read.fresh = ical::eventFileLookOfText(file.text, files[i].second.get());
        }
        read.bytes = file.text.size();
        read.split = ical::listingSplit(file.text);
        if (!read.split) {
            read.text = std::move(file.text);
            return read;
        }
        // The cut text is what is parsed: the whole one is let go at once.
        std::string().swap(file.text);
        // A file to keep in the list cache is listed as it will be from there: from its
        // cut text, and the blocks of its lists near the window.
        if (!read.split->lines.empty() && read.stamp &&
            SummaryCache::settled(*read.stamp, screening.statTime)) {
            read.lists = ical::keptDateListsOf(*read.split);
            read.split.reset();
        }
        return read;
    };
    bool ended = false;
    vdir::readInOrder(
        order.size(),
        [&](size_t k) {
            const size_t i = order[k];
            if (skip(i)) return Read{};
            if (screening.looks[i] == Look::wanted) {
                // Its record is read from the cache on the calling thread.
                if (screen.records[i] == WindowScreen::recorded) {
                    Read read{vdir::ItemFile::State::read};
                    read.wantsRecord = true;
                    return read;
                }
                const FileStamp& stamp = screening.stampOf(i);
                auto kept = parsed.find(files[i].second, stamp);
                if (kept.object) return Read{vdir::ItemFile::State::read, {}, kept, stamp};
                if (auto listed = lists->find(files[i].second.get(), stamp)) {
                    Read read{vdir::ItemFile::State::read, {}, {}, stamp};
                    read.listed = listed;
                    return read;
                }
            }
            return readFile(i);
        },
        [](const Read& read) { return read.bytes; },
        [&](size_t k, Read& read) {
            const size_t i = order[k];
            auto keep = [&](std::string summary) {
                if (read.stamp)
                    summaries.keep(files[i].second, *read.stamp, std::move(summary),
                                   screening.statTime);
            };
            if (read.passed) pass(i, *read.fresh);
            if (read.summary) keep(std::move(*read.summary));
            if (read.state == vdir::ItemFile::State::tooLarge)
                throw StoreError(vdir::tooLargeMessage(files[i].second.get()));
            if (skip(i)) return !(ended = true);
            if (read.wantsRecord) {
                auto record = summaries.detail(files[i].second.get(), screening.stampOf(i));
                if (auto items = record ? ical::recordedItems(*record, keys) : std::nullopt)
                    return use(i, ical::FileContent{nullptr, &*items}) || !(ended = true);
                // Gone from the cache, or made in other zones: the file is read after all.
                read = readFile(i);
                if (read.state == vdir::ItemFile::State::tooLarge)
                    throw StoreError(vdir::tooLargeMessage(files[i].second.get()));
            }
            ical::ParsedObjects::Found object = read.kept;
            if (read.lists) {
                auto source = std::make_shared<ical::KeptDateSource>(read.lists->blocks);
                object = {ical::parseKept(read.lists->kept, std::move(source)), read.bytes};
                lists->keep(files[i].second, *read.stamp, std::move(read.lists->kept),
                            std::move(read.lists->blocks), screening.statTime);
            } else if (!object.object && read.listed) {
                auto source = std::make_shared<ical::KeptDateSource>(
                    lists, read.listed->entry, *read.stamp, files[i].second.get());
                object = {ical::parseKept(*read.listed->kept, std::move(source)),
                          read.listed->kept->text.size()};
            } else if (!object.object && read.split) {
                object = {
                    ical::ParsedObjects::Object(ical::parseListingSplit(*read.split).release(),
                                                ical::ComponentFree{}),
                    read.bytes};
            } else if (!object.object && !read.text.empty()) {
                object = {ical::ParsedObjects::Object(ical::parseObject(read.text).release(),
                                                      ical::ComponentFree{}),
                          read.bytes};
            }
            // A file's record is made the second time it is parsed, so that a first run, which
            // parses every file of its window, does not pay for files that are read but once.
            // A file of long date lists has none: its lists are the list cache's.
            if (read.fresh && !read.summary) {
                auto record = read.text.empty() ? std::nullopt
                                                : ical::eventRecordOf(object.object.get(), keys);
                read.fresh->recorded = record.has_value();
                read.fresh->recordless = !record;
                keep(ical::eventFileSummary(*read.fresh));
                if (record && read.stamp)
                    summaries.keepDetail(files[i].second, *read.stamp, std::move(*record),
                                         screening.statTime);
            }
            if (!object.object) return true;
            if (read.stamp)
                parsed.used(files[i].second, *read.stamp, object.object, object.textBytes);
            return use(i, ical::FileContent{object.object.get(), nullptr}) || !(ended = true);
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

// What the to-do files of a listing give, by file: the summary that still holds for it, so
// that it is not read, or else the reminders reading it gave, without their calendar (none for
// a file that cannot be read). Each file read leaves its summary for the next listing; the
// summaries viewed last until the cache's flush.
struct ListedFiles {
    std::vector<std::string_view> summaries;
    std::vector<std::vector<Reminder>> read;
};

// The files are read by the readers and parsed here (libical stays on this thread). `folders`
// are the collections listed whole.
ListedFiles listFiles(const ItemFiles& files, const std::vector<fs::path>& folders,
                      SummaryCache& summaries, KnownStamps* known, const std::string& localZone) {
    ListedFiles listed{std::vector<std::string_view>(files.size()),
                       std::vector<std::vector<Reminder>>(files.size())};
    Screening screening = screenFiles(
        summaries, files.size(), [&](size_t i) -> const std::string& { return files[i].second; },
        folders,
        [&](size_t i, std::string_view summary) {
            // A summary that holds tells the file's reminders: the file is not read.
            if (!ical::summaryHolds(summary, localZone)) return Look::unknown;
            listed.summaries[i] = summary;
            return Look::skipped;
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
            listed.read[i] = std::move(read.reminders);
            return true;
        });
    return listed;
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

// The identifiers of the calendars a call names, which is all it asks of them.
std::optional<std::vector<std::string>> identifiersOf(
    const std::optional<std::vector<CalendarInfo>>& calendars) {
    if (!calendars) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& c : *calendars) out.push_back(c.identifier);
    return out;
}

// Whether no collection of `folders` holds an intent record. An answer is held only then: while
// the watch reports nothing of them, no record can appear that a listing would settle first.
bool noStepLeft(const std::vector<fs::path>& folders) {
    return std::none_of(folders.begin(), folders.end(), vdir::mayHoldIntentRecord);
}

std::vector<std::string> pathsOf(const std::vector<fs::path>& folders) {
    std::vector<std::string> out;
    out.reserve(folders.size());
    for (const auto& f : folders) out.push_back(f.native());
    return out;
}

// About the memory an item takes, for the bound of the answers held.
size_t textBytes(const std::optional<std::string>& text) {
    return text ? text->size() : 0;
}
size_t heldBytes(const std::optional<CalendarInfo>& calendar) {
    return calendar ? calendar->identifier.size() + calendar->title.size() : 0;
}
size_t heldBytes(const Event& e) {
    size_t n = sizeof(Event) + e.eventIdentifier.size() + heldBytes(e.calendar) +
               textBytes(e.title) + textBytes(e.location) + textBytes(e.notes) + textBytes(e.url) +
               e.attendees.size() * sizeof(Participant) + e.alarms.size() * sizeof(Alarm) +
               e.recurrenceRules.size() * sizeof(RecurrenceRule);
    for (const auto& p : e.attendees) n += textBytes(p.name) + textBytes(p.url);
    return n;
}
size_t heldBytes(const Reminder& r) {
    return sizeof(Reminder) + r.calendarItemIdentifier.size() + heldBytes(r.calendar) +
           textBytes(r.title) + textBytes(r.notes) + textBytes(r.url) +
           r.alarms.size() * sizeof(Alarm) + r.recurrenceRules.size() * sizeof(RecurrenceRule);
}

// The bytes of one answer held by a long-running store, of its events, or of its reminders.
constexpr size_t kMostHeldBytes = 8u << 20;

}  // namespace

VdirEventStore::VdirEventStore(fs::path profileRoot, SummaryCache::WallClock clock)
    : events_{calendarsFolder(profileRoot)},
      reminders_{remindersFolder(profileRoot)},
      summaries_(cachesFolder(profileRoot) / "calendar-summaries.sqlite", std::move(clock)),
      lists_(
          std::make_shared<ListCache>(cachesFolder(profileRoot) / "calendar-date-lists.sqlite")) {
    quietLibical();
}

void VdirEventStore::reset() {
    parsed_.clear();
    heldEvents_.clear();
    heldReminders_.clear();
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
    ++s.generation;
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
    return listEvents(start, end, calendars, ical::kQueryOccurrences, nullptr, true);
}

std::vector<Event> VdirEventStore::earliestEvents(
    StoreInstant start, StoreInstant end, const std::optional<std::vector<CalendarInfo>>& calendars,
    size_t most, const std::function<bool(const Event&)>& keep) {
    return listEvents(start, end, calendars, most, &keep, false);
}

std::vector<Event> VdirEventStore::listEvents(
    StoreInstant start, StoreInstant end, const std::optional<std::vector<CalendarInfo>>& calendars,
    size_t most, const std::function<bool(const Event&)>* keep, bool storeOrder) {
    Side& s = fresh(EntityType::event);
    const decltype(heldEvents_)::Made made{s.generation, watch_ ? watch_->current() : 0};
    EventsAsked asked{start, end, identifiersOf(calendars), most, storeOrder, keep == nullptr};
    if (const EventsAnswered* held = heldEvents_.find(watch_.get(), asked, s.generation)) {
        bool alike = true;
        for (size_t i = 0; alike && i < held->offered.size(); ++i)
            alike = (*keep)(held->offered[i]) == (held->kept[i] != 0);
        if (alike) return held->events;
    }
    // What the listing offers `keep`, for the answer to be held: while nothing changes, the same
    // call answers the same as long as keep says the same of each.
    EventsAnswered answered;
    bool holdable = watch_ != nullptr;
    size_t bytes = 0;
    auto keeps = [&](const Event& e) {
        const bool kept = !keep || (*keep)(e);
        if (keep && holdable) {
            bytes += heldBytes(e);
            holdable = bytes <= kMostHeldBytes;
            if (holdable) {
                answered.offered.push_back(e);
                answered.kept.push_back(kept);
            } else {
                answered = {};
            }
        }
        return kept;
    };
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
    const ical::ZoneKeys keys = ical::zoneKeysNow();
    const WindowScreen screen = screenWindow(files, folders, start, end, summaries_, known_.get());
    std::vector<size_t> inStoreOrder;
    for (size_t i = 0; i < files.size(); ++i) {
        if (screen.screening.looks[i] != Look::skipped) inStoreOrder.push_back(i);
    }
    const Runs runs(files);
    auto itemOf = [&](size_t i, std::string_view uid) {
        return ical::itemIdentifier(contexts.at(files[i].first).calendar, uid);
    };

    // Read earliest first, where no UID of a collection is held by two files: every item is
    // then read from its one file. False when a file read whatever came first holds a UID
    // another file of its collection holds too, or may.
    auto earliestFirst = [&](EarliestEvents& found) {
        // The start of the latest event held once the heap is full, for the readers: a file
        // whose occurrences all start later is not read.
        std::atomic<StoreInstant> latest = std::numeric_limits<StoreInstant>::infinity();
        auto skip = [&](size_t i) {
            return latest.load(std::memory_order_relaxed) < screen.earliest[i];
        };
        // The UIDs of the files read whatever came first, by collection, with their file.
        std::unordered_map<const vdir::Collection*, std::unordered_map<std::string, size_t>>
            readUids;
        ical::ExpansionBudget budget;
        bool sound = true;
        auto repeated = [&](size_t i, const std::string& uid) {
            const vdir::Collection* c = files[i].first;
            auto listed = screen.listedUids.find(c);
            if (listed != screen.listedUids.end() && listed->second.count(uid)) return true;
            if (otherFileNamedAfter(files, runs.of(i), i, uid)) return true;
            auto [holder, fresh] = readUids[c].try_emplace(uid, i);
            return !fresh && holder->second != i;
        };
        auto use = [&](size_t i, const ical::FileContent& file) {
            const auto& context = contexts.at(files[i].first);
            size_t position = 0;
            auto item = [&](const std::string& uid, const ical::OfferOccurrences& offer) {
                if (screen.earliest[i] == kLowest && repeated(i, uid)) {
                    sound = false;
                    return false;
                }
                // Each occurrence is offered, then taken when wanted: its place is the
                // count of those offered before it in the file.
                size_t place = 0;
                offer(
                    [&](StoreInstant at) {
                        place = position++;
                        return found.admits(at, i, place);
                    },
                    [&](Event&& e) {
                        if (keeps(e)) found.add(e.startDate, i, place, std::move(e));
                    });
                return true;
            };
            if (!ical::forEachItemOf(file, context, start, end, &budget, item)) return false;
            if (found.full()) latest.store(found.latestStart(), std::memory_order_relaxed);
            return true;
        };
        // Every file has a summary: none is read without one.
        auto pass = [](size_t, const ical::EventFileLook&) {};
        // The files that may start earliest first: a listing that keeps a few stops reading once
        // no file left can start before the latest it holds.
        std::vector<size_t> order = inStoreOrder;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return screen.earliest[a] < screen.earliest[b];
        });
        // In growing parts, so that the readers, which run ahead, read few files past the last
        // one that can start before the latest kept. The files that may hold anything come
        // first and are all read: the first part holds them too.
        size_t lowest = 0;
        while (lowest < order.size() && screen.earliest[order[lowest]] == kLowest) ++lowest;
        for (size_t done = 0, part = lowest + kFirstPart; done < order.size();
             done += part, part *= 2) {
            std::vector<size_t> some(
                order.begin() + static_cast<long>(done),
                order.begin() + static_cast<long>(std::min(order.size(), done + part)));
            if (!forEachObjectOf(files, some, screen, start, end, keys, summaries_, lists_, parsed_,
                                 skip, use, pass))
                break;
        }
        return sound;
    };

    // In store order, each UID of a collection read from the file its copies name (the one
    // named after it, else the first by name), the files passed over counting by their
    // summaries' UIDs.
    auto inOrder = [&](EarliestEvents& found) {
        vdir_ids::ListingCopies<ItemFiles> copies(files);
        // The events of a copy that a later file of its collection named after its UID may
        // still take over wait here until every file is told, by item.
        struct Held {
            StoreInstant start;
            size_t file, place;
            Event event;
        };
        std::unordered_map<std::string, std::vector<Held>> held;
        // Another file holds the copy that is read: what an earlier one gave goes.
        auto retract = [&](size_t i, std::string_view uid) { held.erase(itemOf(i, uid)); };
        auto takes = [&](size_t i, std::string_view uid) {
            std::optional<size_t> replaced;
            if (!copies.take(i, uid, &replaced)) return false;
            if (replaced) retract(i, uid);
            return true;
        };
        auto pass = [&](size_t i, const ical::EventFileLook& look) {
            if (look.named && copies.passedNamed(i))
                retract(i, vdir_ids::uidOfName(files[i].second.get()));
            for (const auto& uid : look.uids) takes(i, uid);
        };
        // A file passed over may hold the copy of a UID that is read: another file's copy is
        // then never listed, whatever the window.
        size_t listedAt = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            while (listedAt < screen.listed.size() && screen.listed[listedAt].first < i) ++listedAt;
            if (screen.screening.looks[i] != Look::skipped) continue;
            ical::EventFileLook look;
            look.named = screen.passedNamed[i] != 0;
            if (listedAt < screen.listed.size() && screen.listed[listedAt].first == i)
                look.uids = screen.listed[listedAt].second;
            pass(i, look);
        }
        ical::ExpansionBudget budget;
        auto use = [&](size_t i, const ical::FileContent& file) {
            const auto& context = contexts.at(files[i].first);
            const auto run = runs.of(i);
            size_t position = 0;
            auto item = [&](const std::string& uid, const ical::OfferOccurrences& offer) {
                if (!takes(i, uid)) return true;
                std::vector<Held>* waiting = nullptr;
                if (otherFileNamedAfter(files, run, i, uid)) waiting = &held[itemOf(i, uid)];
                size_t place = 0;
                offer(
                    [&](StoreInstant at) {
                        place = position++;
                        return waiting || found.admits(at, i, place);
                    },
                    [&](Event&& e) {
                        if (!keeps(e)) return;
                        if (waiting) {
                            const StoreInstant at = e.startDate;
                            waiting->push_back({at, i, place, std::move(e)});
                        } else {
                            found.add(e.startDate, i, place, std::move(e));
                        }
                    });
                return true;
            };
            ical::forEachItemOf(file, context, start, end, &budget, item);
            return true;
        };
        forEachObjectOf(
            files, inStoreOrder, screen, start, end, keys, summaries_, lists_, parsed_,
            [](size_t) { return false; }, use, pass);
        for (auto& [id, events] : held) {
            for (auto& h : events) {
                if (found.admits(h.start, h.file, h.place))
                    found.add(h.start, h.file, h.place, std::move(h.event));
            }
        }
    };

    parsed_.begin();
    lists_->load();
    std::optional<EarliestEvents> found(most);
    bool byEarliest = screen.byEarliest;
    if (byEarliest && !earliestFirst(*found)) {
        found.emplace(most);
        byEarliest = false;
    }
    if (!byEarliest) inOrder(*found);
    parsed_.end();
    summaries_.flush();
    lists_->flush();
    std::vector<Event> events = std::move(*found).take(storeOrder);
    for (const auto& e : events) bytes += holdable ? heldBytes(e) : 0;
    if (holdable && bytes <= kMostHeldBytes && noStepLeft(folders)) {
        answered.events = events;
        heldEvents_.keep(watch_.get(), std::move(asked), made, pathsOf(folders),
                         std::move(answered), bytes);
    }
    return events;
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

void VdirEventStore::fetchReminders(const ReminderQuery& query,
                                    std::function<void(FetchedReminders)> completion) {
    Side& s = fresh(EntityType::reminder);
    const decltype(heldReminders_)::Made made{s.generation, watch_ ? watch_->current() : 0};
    RemindersAsked asked{query.completed, query.start, query.end, identifiersOf(query.calendars)};
    if (const auto* held = heldReminders_.find(watch_.get(), asked, s.generation)) {
        completion(*held);
        return;
    }
    std::vector<fs::path> folders;
    for (const auto& c : s.collections) {
        if (chosen(query.calendars, c)) folders.push_back(c.path);
    }
    ItemFiles files;
    {
        // The lists' summaries are read from the cache while their files are listed.
        std::vector<std::string_view> rows(folders.size());
        for (size_t i = 0; i < folders.size(); ++i) rows[i] = folders[i].native();
        std::exception_ptr failure;
        std::optional<std::jthread> loading;
        try {
            if (!summaries_.holdsRows(rows))
                loading.emplace([&] {
                    try {
                        summaries_.load(rows);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                });
        } catch (const std::system_error&) {
            // No thread to be had: the screening reads them.
        }
        files = filesOf(listings_, s.collections,
                        [&](const vdir::Collection& c) { return chosen(query.calendars, c); });
        loading.reset();
        if (failure) std::rethrow_exception(failure);
    }
    ListedFiles listed = listFiles(files, folders, summaries_, known_.get(), ical::localZoneKey());
    // Which file each UID of a collection is read from; another collection's copy is an item of
    // its own. The reminders that answer, by file, chosen before any is built: a summary's
    // reminder as it is summarised, a file's as it was read.
    struct Kept {
        size_t file;
        std::string_view uid;
        ical::SummarizedReminder summarized;
        Reminder* read;
    };
    std::unordered_map<const vdir::Collection*, vdir_ids::FirstCopies> copiesOf;
    vdir_ids::FirstCopies* copies = nullptr;
    std::vector<Kept> kept;
    auto consider = [&](size_t i, std::string_view uid, bool completed, const Kept& k) {
        std::optional<size_t> replaced;
        if (!copies->take(i, files[i].second.get(), uid, &replaced, true)) return;
        if (replaced) {
            // A later file named after the UID holds the copy that is read.
            std::erase_if(kept, [&](const Kept& k) { return k.file == *replaced && k.uid == uid; });
        }
        if (completed == query.completed) kept.push_back(k);
    };
    std::vector<ical::SummarizedReminder> inFile;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i == 0 || files[i].first != files[i - 1].first) {
            copies = &copiesOf[files[i].first];
            // Mostly one UID a file.
            size_t end = i;
            while (end < files.size() && files[end].first == files[i].first) ++end;
            copies->reserve(end - i);
        }
        if (!listed.summaries[i].empty()) {
            inFile.clear();
            ical::summarizedReminders(listed.summaries[i], inFile);
            for (const auto& s : inFile) consider(i, s.uid, s.completed, {i, s.uid, s, nullptr});
        } else {
            for (auto& r : listed.read[i]) {
                const std::string_view uid = r.calendarItemIdentifier;
                consider(i, uid, r.completed, {i, uid, {}, &r});
            }
        }
    }
    // Built on a few threads: a listing builds thousands, each a few allocations.
    std::vector<Reminder> out(kept.size());
    vdir::forStrides(kept.size(), kBuiltPerStride, [&](size_t begin, size_t end) {
        const vdir::Collection* collection = nullptr;
        CalendarInfo calendar;
        for (size_t j = begin; j < end; ++j) {
            const Kept& k = kept[j];
            Reminder& r = out[j];
            r = k.read ? std::move(*k.read) : ical::reminderOf(k.summarized);
            if (files[k.file].first != collection) {
                collection = files[k.file].first;
                calendar = infoOf(s, *collection);
            }
            r.calendar = calendar;
            r.calendarItemIdentifier = ical::itemIdentifier(calendar, r.calendarItemIdentifier);
        }
    });
    if (query.start || query.end) {
        std::erase_if(out, [&](const Reminder& r) {
            std::optional<StoreInstant> when = query.completed ? r.completionDate
                                               : r.dueDateComponents
                                                   ? ical::dueInstant(*r.dueDateComponents)
                                                   : std::nullopt;
            return !when || (query.start && *when < *query.start) ||
                   (query.end && *when >= *query.end);
        });
    }
    // The summaries viewed are settled into the cache only now.
    summaries_.flush();
    auto answer = std::make_shared<const std::vector<Reminder>>(std::move(out));
    if (watch_) {
        size_t bytes = 0;
        for (const auto& r : *answer) bytes += heldBytes(r);
        if (bytes <= kMostHeldBytes && noStepLeft(folders))
            heldReminders_.keep(watch_.get(), std::move(asked), made, pathsOf(folders), answer,
                                bytes);
    }
    completion(std::move(answer));
}

Reminder VdirEventStore::newReminder() {
    return {};
}

}  // namespace olvex::platform
