/*
 * Runs the profile doctor on profiles written below a scoped home and compares the whole report
 * with what was planted there. The first test plants one of each problem beside files that must
 * not be reported, the second lets the real event store fill its caches first, and the third
 * expects no findings for the demonstration calendars. The fixture's helpers write files below
 * Library and return their paths, so that a planted path can be compared directly with a reported
 * one.
 */
#include "platform/linux/doctor/profile_doctor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/linux/calendar_store/testing/demo_calendars.h"
#include "platform/linux/calendar_store/vdir_event_store.h"
#include "platform/linux/vdir/collections.h"
#include "platform/profile.h"
#include "platform/testing/file_times.h"
#include "platform/testing/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

// The smallest event the tests need. Only the UID varies, so two files made with the same UID are
// duplicates.
std::string event(const std::string& uid) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//T//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20261101T080000Z\r\nDTSTART:20261118T100000Z\r\nSUMMARY:x\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

class DoctorTest : public ::testing::Test {
  protected:
    fs::path lib(const std::string& relative) const { return home_.path() / "Library" / relative; }
    // Creates the missing parent folders too, so putting an item is enough to make its account and
    // collection exist.
    fs::path put(const std::string& relative, const std::string& text) {
        fs::path path = lib(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file one byte past the bound, without the bytes: nothing reads it to find its size.
    fs::path huge(const std::string& relative) {
        fs::path path = put(relative, "");
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(vdir::kMaxItemFileSize + 1)), 0);
        return path;
    }

    platform::testing::ScopedHome home_;
};

TEST_F(DoctorTest, NamesEachPlantedProblemOnce) {
    // Holds pairs of problem and path. Being a set, it cannot hold one pair twice, which is why
    // the second store.json finding is added to `want` later.
    std::set<std::pair<std::string, std::string>> planted;
    auto plant = [&](const char* problem, const fs::path& path) {
        planted.emplace(problem, path.string());
    };
    put("Calendars/Google/calendar/fine.ics", event("fine"));
    // Duplicates are counted within one collection, so this gives no duplicate_uid. It does make
    // "calendar" a name that two accounts share, which the settings and sharedNames checks below
    // use.
    put("Calendars/Exchange/calendar/fine.ics", event("fine"));  // another account's copy: fine
    plant("unparsable", put("Calendars/Google/calendar/broken.ics", "\xff not a calendar\n"));
    plant("too_large", huge("Calendars/Google/personal/export.ics"));
    put("Calendars/Google/calendar/a-first.ics", event("twice"));
    put("Calendars/Google/calendar/b-second.ics", event("twice"));
    // The finding names the folder, not either file.
    plant("duplicate_uid", lib("Calendars/Google/calendar"));
    // A complete event under a temporary name: it must be reported as a leftover and as nothing
    // else.
    plant("leftover_temporary", put("Calendars/Google/calendar/tmpk3x_9q0a", event("sync")));
    plant("leftover_temporary", put("Calendars/Exchange/calendar/.fine.ics.tmp-8812", "half"));
    plant("outside_collection", put("Calendars/loose.ics", event("loose")));
    plant("outside_collection", put("Calendars/Google/stray.ics", event("stray")));
    // Two mistakes in one settings file, one each.
    fs::path settings =
        put("Calendars/store.json", R"({"default": "calendar", "read_only": ["gone"]})");
    plant("store_settings", settings);
    put("Reminders/Google/tasks/displayname", "Tasks");
    // Broken JSON gives a single finding, as there are no names to check.
    plant("store_settings", put("Reminders/store.json", "{"));
    plant("too_large", huge("Application Support/AddressBook/Google/cards/all.vcf"));
    // A card directly in an account's folder is in its place, unlike a calendar item there, so
    // nothing is planted for it.
    put("Application Support/AddressBook/Google/ann.vcf", "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n");
    plant("privacy_decisions",
          put("Application Support/com.apple.TCC/decisions.json", R"({"calendar": "3"})"));
    // Gives "unusable" rather than "absent", because the file exists. Writing it also creates the
    // folder that mkfifo needs below.
    put("Caches/olvex-apple/calendar-summaries.sqlite", "not a database");
    // A FIFO in the other cache's place is never waited on.
    ASSERT_EQ(::mkfifo(lib("Caches/olvex-apple/contact-summaries.sqlite").c_str(), 0600), 0);

    ProfileReport report = LinuxProfileDoctor(home_.path()).examine();

    // A multiset, so that a problem reported twice makes the comparison fail instead of being
    // merged.
    std::multiset<std::pair<std::string, std::string>> found;
    for (const auto& p : report.problems) {
        found.emplace(p.problem, p.path);
        EXPECT_FALSE(p.reason.empty()) << p.path;
    }
    // Each once: the two store.json mistakes are two findings of one file.
    std::multiset<std::pair<std::string, std::string>> want(planted.begin(), planted.end());
    want.emplace("store_settings", settings.string());
    EXPECT_EQ(found, want);

    for (const auto& p : report.problems) {
        if (p.problem == "duplicate_uid") {
            EXPECT_EQ(p.uid, "twice");
            // The order matters: the file the UID is read from comes first, then the others.
            EXPECT_EQ(p.files, (std::vector<std::string>{
                                   lib("Calendars/Google/calendar/a-first.ics").string(),
                                   lib("Calendars/Google/calendar/b-second.ics").string()}));
        }
        if (p.problem == "unparsable") {
            EXPECT_NE(p.reason.find("libical"), std::string::npos);
        }
        if (p.path == settings.string()) {
            // Both settings findings have this path, and each must match one of the two texts: the
            // joined ids of the ambiguous name, or the name without a collection.
            EXPECT_TRUE(p.reason.find("Exchange/calendar, Google/calendar") != std::string::npos ||
                        p.reason.find("gone, which no collection has") != std::string::npos)
                << p.reason;
        }
    }
    // Google/personal exists in one account only, so "calendar" is the single shared name.
    ASSERT_EQ(report.sharedNames.size(), 1u);
    EXPECT_EQ(report.sharedNames[0].kind, "calendars");
    EXPECT_EQ(report.sharedNames[0].name, "calendar");
    EXPECT_EQ(report.sharedNames[0].ids,
              (std::vector<std::string>{"Exchange/calendar", "Google/calendar"}));
    ASSERT_EQ(report.caches.size(), 3u);
    EXPECT_EQ(report.caches[0].state, "unusable");
    EXPECT_EQ(report.caches[1].state, "unusable");
    EXPECT_EQ(report.caches[2].state, "absent");
    // A look that writes nothing: no journal or other file appears beside the caches.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(lib("Caches/olvex-apple")), fs::directory_iterator()),
        2);
}

TEST_F(DoctorTest, CachesInUseSayWhatTheyHold) {
    // A series with a date list too long to parse whole: the list cache keeps it.
    std::string dates = "RDATE:";
    // 28 days of 24 hours make 672 dates. At 15 characters each with commas between them, the line
    // is 10757 characters long with its "RDATE:".
    for (int day = 1; day <= 28; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            char value[40];
            // The sum is 1 only for day 1, hour 0, so just the first date goes without a comma.
            std::snprintf(value, sizeof value, "%s202602%02dT%02d0000Z", day + hour > 1 ? "," : "",
                          day, hour);
            dates += value;
        }
    }
    std::string text = event("listed");
    // Goes in before SUMMARY, which keeps the new lines inside the VEVENT; the closing line break
    // lets SUMMARY start on its own line.
    text.insert(text.find("SUMMARY:"), dates + "\r\nRRULE:FREQ=WEEKLY\r\n");
    put("Calendars/Local/work/listed.ics", text);
    put("Calendars/Local/work/plain.ics", event("plain"));
    {
        // A clock far enough ahead that the files count as settled and are kept.
        VdirEventStore store(home_.path(), [] {
            return testing::wallClockNow() + 10 * SummaryCache::kSettleNanoseconds;
        });
        // Asking for events is what makes the store read the files and fill its caches.
        EXPECT_FALSE(store.events(0, 1e9, std::nullopt).empty());
    }
    ProfileReport report = LinuxProfileDoctor(home_.path()).examine();
    ASSERT_EQ(report.caches.size(), 3u);
    EXPECT_EQ(report.caches[0].state, "in_use");
    // Both files lie in Local/work, so one folder is counted.
    EXPECT_EQ(report.caches[0].folders, 1);
    EXPECT_EQ(report.caches[1].state, "absent");
    EXPECT_EQ(report.caches[2].state, "in_use");
    // Only listed.ics has the long date list; plain.ics leaves nothing in this cache.
    EXPECT_EQ(report.caches[2].files, 1);
    EXPECT_EQ(report.caches[2].folders, std::nullopt);
}

TEST_F(DoctorTest, TheDemonstrationProfileHasNothingWrong) {
    fixtures::writeDemoCalendars(home_.path());
    ProfileReport report = LinuxProfileDoctor(home_.path()).examine();
    // Reports each finding with its path and reason, so a failure shows what is wrong and not just
    // how many there are.
    for (const auto& p : report.problems) ADD_FAILURE() << p.path << ": " << p.reason;
    EXPECT_TRUE(report.sharedNames.empty());
    EXPECT_FALSE(report.zoneSource.empty());
}

}  // namespace
}  // namespace olvex::platform
