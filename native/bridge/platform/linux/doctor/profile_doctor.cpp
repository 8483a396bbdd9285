/*
 * Looks over a profile below one home folder and gathers what it finds into a single
 * ProfileReport, which is passed by reference through the parts. The entry point at the end runs
 * the calendar store part twice, for events and for reminders, then the address book, the privacy
 * decisions, the zone data and three SQLite caches. For a calendar store the collections are
 * scanned once; the settings are checked against that list, and then each collection's files are
 * parsed and their UIDs compared. A file or folder that does not exist is no problem, so an empty
 * profile gives an empty problem list.
 */
#include "platform/linux/doctor/profile_doctor.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "platform/linux/calendar_store/collection_ids.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/store_settings.h"
#include "platform/linux/privacy/decisions.h"
#include "platform/linux/vdir/collections.h"
#include "platform/profile.h"
#include "platform/regular_file_vfs.h"

namespace olvex::platform {
namespace fs = std::filesystem;
namespace {

// Leaves the finding's last two fields, the UID and the file list, empty. The duplicate_uid
// finding needs both, so it is pushed directly instead of through here.
void add(ProfileReport& report, const char* problem, const fs::path& path, std::string reason) {
    report.problems.push_back({problem, path.string(), std::move(reason), {}, {}});
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

// The names of a folder's entries, in byte order; none when it cannot be read.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // Both the constructor and increment() report through `error` instead of throwing. A failure
    // halfway ends the loop and keeps the names read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // A directory is iterated in no particular order; sorting keeps the findings in the same order
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Follows symbolic links, and any error counts as "no": a missing root and one that cannot be
// examined are both passed over by the callers.
bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Judges by the name alone and opens nothing, so a leftover is reported whether it holds half an
// item or a whole one.
void leftoversIn(const fs::path& folder, ProfileReport& report) {
    for (const auto& name : entriesOf(folder)) {
        if (!vdir::isLeftoverName(name)) continue;
        add(report, "leftover_temporary", folder / name,
            "A write that was stopped in the middle (of a sync, or of this program) left this "
            "temporary file behind; it is never read. Remove it once no sync is running.");
    }
}

void examineSettings(const fs::path& file, const std::vector<vdir::Collection>& collections,
                     ProfileReport& report) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link counts as present and goes on to
    // the read below instead of passing for an absent file.
    if (!fs::exists(fs::symlink_status(file, error))) return;
    auto text = vdir::readRegularFile(file, 1 << 20);
    // A failed read and a failed parse both leave `settings` empty and end in the one finding
    // below; no names are checked then.
    auto settings = text ? parseStoreSettings(*text) : std::nullopt;
    if (!settings) {
        add(report, "store_settings", file,
            "It is not a JSON object with \"default\" (a text) and \"read_only\" and \"me\" "
            "(arrays of texts), so every command of the app fails until it is mended.");
        return;
    }
    // Exactly one match is the good case and adds nothing. With collections Google/calendar and
    // Exchange/calendar, the name "calendar" matches two, so the finding lists both ids for the
    // user to choose from; a name with no match gets the milder finding.
    auto check = [&](const char* key, const std::string& name) {
        auto named = vdir_ids::collectionsNamed(collections, name);
        if (named.empty()) {
            add(report, "store_settings", file,
                "\"" + std::string(key) + "\" names " + name +
                    ", which no collection has, so it is not used.");
        } else if (named.size() > 1) {
            std::vector<std::string> ids;
            for (const auto* c : named) ids.push_back(vdir_ids::collectionIdentifier(*c));
            add(report, "store_settings", file,
                "\"" + std::string(key) + "\" names " + name +
                    ", which several collections have: " + joined(ids) +
                    ". Write one of these ids there instead; until then every command of the "
                    "app fails.");
        }
    };
    if (settings->defaultId) check("default", *settings->defaultId);
    // Each name is checked by itself, so one settings file can give several findings with the same
    // path.
    for (const auto& name : settings->readOnly) check("read_only", name);
}

// The item files of one collection: each read and parsed as a listing would, and the UIDs that
// more than one of them holds.
void examineCollection(const vdir::Collection& collection, icalcomponent_kind kind,
                       ProfileReport& report) {
    leftoversIn(collection.path, report);
    std::vector<std::string> uids;  // in the order first seen
    std::map<std::string, std::vector<std::string>> filesOf;
    vdir_ids::FirstCopies copies;
    // The position in this list is what identifies a file to `copies`, so the list must stay
    // unchanged until the duplicates are sorted out below.
    const std::vector<std::string> paths = vdir::itemFiles(collection.path);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        auto file = vdir::readItemFile(path);
        // Each of the three failures below ends with `continue`: the file gets one finding and its
        // UIDs take no part in the search for duplicates.
        if (file.state == vdir::ItemFile::State::tooLarge) {
            add(report, "too_large", path, vdir::tooLargeMessage(path));
            continue;
        }
        if (file.state != vdir::ItemFile::State::read) {
            add(report, "unreadable", path, "It cannot be opened or read, so it is skipped.");
            continue;
        }
        auto object = ical::parseObject(file.text);
        if (!object) {
            add(report, "unparsable", path,
                "It is skipped and never rewritten: " + ical::whyNoObject(file.text));
            continue;
        }
        for (const auto& item : ical::itemsOf(object.get(), kind)) {
            auto& files = filesOf[item.uid];
            // Must come before the path is added: the empty list is what tells that this UID is
            // new.
            if (files.empty()) uids.push_back(item.uid);
            // One file may hold several items of one UID, such as a series and its changed
            // occurrences, and must count once. Files are visited one after another, so comparing
            // with the last path is enough: X twice in a.ics and once in b.ics gives {a.ics,
            // b.ics}.
            if (files.empty() || files.back() != path) files.push_back(path);
            copies.take(i, path, item.uid);
        }
    }
    for (const auto& uid : uids) {
        // A copy, so the reordering below leaves the map as it was.
        auto files = filesOf[uid];
        if (files.size() < 2) continue;
        // The file the UID is read from first, then the others by name.
        std::stable_partition(files.begin(), files.end(), [&](const std::string& path) {
            // Turns the path back into the index given to copies.take(). The search succeeds
            // because each path here was taken from `paths`.
            auto at = std::find(paths.begin(), paths.end(), path);
            return copies.isSource(static_cast<size_t>(at - paths.begin()), uid);
        });
        // The finding's path is the collection's folder, since no single file is at fault; the
        // files themselves go in the last field.
        report.problems.push_back(
            {"duplicate_uid", collection.path.string(),
             std::to_string(files.size()) + " files of this collection hold the UID " + uid +
                 ": only the first of them listed here is read, and the others' copies are "
                 "never listed.",
             uid, files});
    }
}

// Item files where no collection is: in the store's folder itself or in an account's folder.
void strayItems(const fs::path& folder, const char* extension, const std::string& where,
                ProfileReport& report) {
    for (const auto& path : vdir::itemFiles(folder, extension)) {
        add(report, "outside_collection", path,
            "It is not in a collection folder, so it is never read: move it into " + where + ".");
    }
}

}  // namespace

void examineCalendarStore(const fs::path& root, bool events, ProfileReport& report) {
    if (!isDirectory(root)) return;
    const std::vector<vdir::Collection> collections = vdir::scanCollections(root);
    examineSettings(root / "store.json", collections, report);
    const std::string where =
        root.string() + (events ? "/<account>/<calendar>/" : "/<account>/<list>/");
    strayItems(root, ".ics", where, report);
    std::map<std::string, std::vector<std::string>> idsOfName;
    std::string account;
    for (const auto& c : collections) {
        // Looks into an account's folder once, when its first collection comes up. This needs the
        // collections of an account to stand next to each other: Exchange, Google, Google gives
        // two looks, but Google, Exchange, Google would report Google's strays twice.
        if (c.account != account) {
            account = c.account;
            strayItems(root / account, ".ics", where, report);
        }
        // Keyed by the bare id, with the identifiers that include the account as values:
        // "calendar" may map to Exchange/calendar and Google/calendar.
        idsOfName[c.id].push_back(vdir_ids::collectionIdentifier(c));
        examineCollection(c, events ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT, report);
    }
    // A name shared between accounts is not a problem in itself, so it goes into a list of its
    // own. It becomes a finding only when the settings use the ambiguous name.
    for (auto& [name, ids] : idsOfName) {
        if (ids.size() > 1)
            report.sharedNames.push_back({events ? "calendars" : "lists", name, ids});
    }
}

void examineAddressBook(const fs::path& root, ProfileReport& report) {
    if (!isDirectory(root)) return;
    strayItems(root, ".vcf",
               root.string() + "/<account>/ or " + root.string() + "/<account>/<book>/", report);
    for (const auto& folder : vdir::scanAccountItems(root, ".vcf")) {
        leftoversIn(folder.path, report);
        for (const auto& path : folder.items) {
            // Cards are measured but not opened or parsed. A file of exactly the maximum size
            // passes, and one that stat() cannot examine is skipped without a finding.
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0 &&
                static_cast<uint64_t>(info.st_size) > vdir::kMaxItemFileSize) {
                add(report, "too_large", path, vdir::tooLargeMessage(path));
            }
        }
    }
}

void examineDecisions(const fs::path& file, ProfileReport& report) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return;
    auto text = vdir::readRegularFile(file, 1 << 20);
    // Unreadable and unparsable documents share the finding below, since the effect on permissions
    // is the same.
    if (text && parseDecisions(*text)) return;
    add(report, "privacy_decisions", file,
        "It is not a decisions document of the keys docs/linux-profile.md lists, so nothing "
        "that needs a permission is granted until it is mended or removed.");
}

// `counted` counts what a file of the cache's layout holds, into `count`.
CacheState cacheStateOf(const fs::path& file, const char* counted,
                        std::optional<int64_t> CacheState::*count) {
    CacheState state{file.string(), "absent", std::nullopt};
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return state;
    // Set before anything is tried, so that a failure to open, prepare or step leaves this state
    // behind. Only a count that was really read turns it into "in_use".
    state.state = "unusable";
    sqlite3* db = nullptr;
    // Read-only and without creating anything: the look leaves the cache as it found it; and
    // through the VFS that opens regular files only, so that a FIFO there is never waited on.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, regularFilesVfs()) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // SQLite does not look at the content when it opens a file, so one that is no database
        // fails here, as does a database without the counted table.
        if (sqlite3_prepare_v2(db, counted, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            state.state = "in_use";
            // Fills whichever field the caller chose, `folders` or `files`; the other stays empty.
            state.*count = sqlite3_column_int64(statement, 0);
        }
        // Harmless when the preparation failed, as finalizing a null statement does nothing.
        sqlite3_finalize(statement);
    }
    // Stands outside the `if` because SQLite usually hands out a connection even when opening
    // fails, and it must be closed too.
    sqlite3_close(db);
    return state;
}

ProfileReport LinuxProfileDoctor::examine() {
    ProfileReport report;
    // Must come before the first parse: with fatal errors on, libical may abort the process on a
    // malformed file, which is just what this look has to survive and report.
    icalerror_set_errors_are_fatal(0);
    examineCalendarStore(calendarsFolder(home_), true, report);
    examineCalendarStore(remindersFolder(home_), false, report);
    examineAddressBook(addressBookFolder(home_), report);
    examineDecisions(decisionsFilePath(home_), report);
    const ical::ZoneData zones = ical::zoneDataInUse();
    report.zoneSource = zones.system ? "system" : "icu";
    report.zoneWhere = zones.where;
    const fs::path caches = cachesFolder(home_);
    // Each cache gets an entry even when absent, in a fixed order: calendar summaries, contact
    // summaries, then date lists.
    for (const char* name : {"calendar-summaries.sqlite", "contact-summaries.sqlite"}) {
        report.caches.push_back(
            cacheStateOf(caches / name, "SELECT count(*) FROM folders", &CacheState::folders));
    }
    report.caches.push_back(cacheStateOf(caches / "calendar-date-lists.sqlite",
                                         "SELECT count(*) FROM files", &CacheState::files));
    return report;
}

}  // namespace olvex::platform
