// olvex-apple notes, run as the host runs it, against Notes stores written by the fixture builder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "notes/testing/demo_notes.h"
#include "notes/testing/note_store_builder.h"

namespace {

using olvex::e2e::run;
using olvex::e2e::scratchDirectory;
namespace fixtures = olvex::fixtures;

// Seconds since 2001-01-01 UTC, the start of Apple's dates: 9452 days of 86400 seconds, plus 34200
// for 09:30.
constexpr double kNov18 = 816687000;  // 2026-11-18T09:30:00Z

std::string storePath(const std::string& home) {
    return home + "/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
}

// Puts the command group in front and the mode at the end, so {"list"} becomes: notes list --modes
// notes=read. The verb is therefore at index 1 of the result, which a test below uses. Reading is
// the default; a test that writes has to pass another mode.
std::vector<std::string> notes(std::vector<std::string> words, const char* mode = "notes=read") {
    words.insert(words.begin(), "notes");
    words.push_back("--modes");
    words.push_back(mode);
    return words;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(NotesE2E, DemonstrationHomeReadsAsDocumented) {
    const std::string home = scratchDirectory("home");
    fixtures::writeDemoNotes(home);

    auto folders = run(notes({"folders"}), {.home = home});
    ASSERT_EQ(folders.status, 0) << folders.err;
    std::vector<std::string> names;
    for (const auto& f : folders.outJson()) names.push_back(f["name"]);
    // The order is part of the check, and it is not alphabetical.
    EXPECT_EQ(names, (std::vector<std::string>{"Work", "Notes", "Recipes"}));

    // The demonstration store has more than three notes, so this limit has to set the "more" flag.
    auto listed = run(notes({"list", "--limit", "3"}), {.home = home});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto list = listed.outJson();
    EXPECT_EQ(list["source"], "sqlite");
    EXPECT_EQ(list["more"], true);
    EXPECT_EQ(list["notes"][0]["title"], "Team meeting 18 November");
    EXPECT_EQ(list["notes"][0]["account"], "On My Mac");
    EXPECT_EQ(list["notes"][1]["title"], "Shopping list");
    EXPECT_EQ(list["notes"][1]["account"], "iCloud");

    // The word is not in the title "Pancakes", so the query has to look beyond titles.
    auto found = run(notes({"list", "--query", "creme"}), {.home = home});
    ASSERT_EQ(found.status, 0) << found.err;
    ASSERT_EQ(found.outJson()["notes"].size(), 1u);
    // The id goes back into "get" exactly as "list" gave it, which tests that the two commands
    // agree on its form.
    const std::string id = found.outJson()["notes"][0]["id"];
    EXPECT_EQ(found.outJson()["notes"][0]["title"], "Pancakes");

    auto got = run(notes({"get", id}), {.home = home});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.outJson()["body"].get<std::string>().rfind("Pancakes\nMakes eight.", 0), 0u);
    EXPECT_EQ(got.outJson()["folder"], "Recipes");
    EXPECT_EQ(got.outJson()["source"], "sqlite");
}

// Writes the same two notes in each known store layout and compares the listings, so that
// differences in the schema stay hidden from the caller. A layout added to allLayouts() is covered
// without a change here.
TEST(NotesE2E, EveryGenerationGivesTheSameRecords) {
    std::vector<nlohmann::json> seen;
    for (const auto& layout : fixtures::allLayouts()) {
        // The label names the directory, so each layout gets its own store.
        const std::string home = scratchDirectory(layout.label);
        fixtures::NoteStoreBuilder b(storePath(home), layout);
        const int64_t account = b.addAccount({"iCloud"});
        const int64_t folder = b.addFolder({.name = "Notes", .account = account});
        b.addNote({.title = "One",
                   .snippet = "first",
                   .folder = folder,
                   .account = account,
                   .created = kNov18 - 60,
                   .modified = kNov18,
                   .text = "One\nfirst"});
        b.addNote({.title = "Two",
                   .snippet = "second",
                   .folder = folder,
                   .account = account,
                   .created = kNov18 - 120,
                   .modified = kNov18 - 60,
                   .text = "Two\nsecond"});
        b.finish();
        auto listed = run(notes({"list"}), {.home = home, .tz = "Europe/Berlin"});
        ASSERT_EQ(listed.status, 0) << layout.label << listed.err;
        auto list = listed.outJson();
        // These ids belong to one store and would make equal records compare as different, so they
        // are removed before the listing is kept.
        for (auto& n : list["notes"]) {
            n.erase("id");  // the store id differs
            n.erase("folder_id");
        }
        // Comparing the layouts with each other would miss an error they all share, so one time is
        // also checked against a fixed value: 09:30 UTC is 10:30 in Berlin in November.
        EXPECT_EQ(list["notes"][0]["modified_at"], "2026-11-18T10:30:00+01:00") << layout.label;
        seen.push_back(list);
    }
    // The first layout is the reference, and the printed index tells which later one departs from
    // it.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[0]) << i;
}

TEST(NotesE2E, ReadsChangeNothingInTheStoreEvenWhileNotesWrites) {
    const std::string home = scratchDirectory("home");
    const std::string path = storePath(home);
    fixtures::writeDemoNotes(home);

    // Notes keeps its store in WAL mode and holds it open while it writes.
    sqlite3* app = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &app), SQLITE_OK);
    // Automatic checkpoints are turned off so that the update below stays in the log. A reader
    // that looked only at the main file would still see the old title.
    ASSERT_EQ(sqlite3_exec(app, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(app,
                           "UPDATE ZICCLOUDSYNCINGOBJECT SET ZTITLE1 = 'Renamed in the WAL' WHERE "
                           "ZTITLE1 = 'Shopping list';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Recorded after the update, while the connection is still open, so that later differences
    // come from the commands and not from this setup.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string mainBytes = fileBytes(path);
    const std::string walBytes = fileBytes(path + "-wal");

    for (const auto& words :
         {notes({"folders"}), notes({"list", "--query", "milk"}), notes({"get", "1"})}) {
        auto outcome = run(words, {.home = home});
        // 134 is the status for a child ended by signal 6, an abort. For "folders" and "get" this
        // is the sole check on the outcome; only "list" has to succeed.
        EXPECT_NE(outcome.status, 128 + 6) << outcome.err;
        if (words[1] == "list") {
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(outcome.outJson()["notes"][0]["title"], "Renamed in the WAL");
        }
    }
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(fileBytes(path), mainBytes);
    EXPECT_EQ(fileBytes(path + "-wal"), walBytes);
    // Equal bytes alone would not reveal a rewrite with the same content, so the time of change is
    // compared too, down to the nanosecond.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The connection is closed only after the comparisons, because closing the last one can fold
    // the log into the main file.
    sqlite3_close(app);
}

TEST(NotesE2E, FailuresAreErrorDocuments) {
    const std::string home = scratchDirectory("home");
    // This run has to come before the demonstration store is written, since it needs a home
    // without one.
    auto missing = run(notes({"list"}), {.home = home});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.errJson()["error"], "not_found");
    EXPECT_EQ(missing.errJson()["message"],
              "Apple Notes database was not found on this Mac. Open Apple Notes once first.");

    fixtures::writeDemoNotes(home);
    // The store exists now, so not_found here refers to the note and not to the database.
    auto unknown = run(notes({"get", "x-coredata://X/ICNote/p999"}), {.home = home});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.errJson()["error"], "not_found");

    // No AppleScript host here: a write finds Notes unreachable after one launch.
    auto write = run(notes({"create", "--title", "T", "--body", "B"}, "notes=act"), {.home = home});
    EXPECT_EQ(write.status, 1);
    EXPECT_EQ(write.errJson()["error"], "unavailable");
    EXPECT_EQ(write.errJson()["message"], "Notes is not running or could not be reached.");
}

// Opening the stream truncates the file, so each call replaces the earlier decisions and a test
// can change permissions between runs in the same home.
void writeDecisions(const std::string& home, const std::string& json) {
    const std::string dir = home + "/Library/Application Support/com.apple.TCC";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/decisions.json") << json;
}

// One store is read under three sets of decisions, so the differences in the results come from
// permissions alone. Without disk access the automation status picks the path: -1743 counts as a
// refusal and ends in an error that names both permissions, while 0 lets the program ask Notes.
TEST(NotesE2E, WithoutFullDiskAccessTheProbeDecidesTheFallback) {
    const std::string home = scratchDirectory("home");
    fixtures::writeDemoNotes(home);

    writeDecisions(home,
                   R"({"full_disk_access": false, "automation": {"com.apple.Notes": -1743}})");
    auto denied = run(notes({"list"}), {.home = home});
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.errJson()["error"], "full_disk_access_required");
    EXPECT_EQ(denied.errJson()["message"].get<std::string>().rfind(
                  "Full Disk Access or Notes Automation permission is required", 0),
              0u);

    // Allowed: Notes is asked, and here no AppleScript host ever answers.
    writeDecisions(home, R"({"full_disk_access": false, "automation": {"com.apple.Notes": 0}})");
    auto asked = run(notes({"folders"}), {.home = home});
    EXPECT_EQ(asked.status, 1);
    // The store is there and readable to the test, so unavailable shows that the program turned to
    // Notes and did not open the file despite the missing access.
    EXPECT_EQ(asked.errJson()["error"], "unavailable");

    // With disk access the command succeeds although no AppleScript host answers, so it reads the
    // store directly.
    writeDecisions(home, R"({"full_disk_access": true})");
    auto granted = run(notes({"folders"}), {.home = home});
    EXPECT_EQ(granted.status, 0) << granted.err;
}

}  // namespace
