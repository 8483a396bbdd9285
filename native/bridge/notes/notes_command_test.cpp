#include "notes/notes_command.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "commands/dispatch.h"
#include "frame/failure.h"
#include "frame/testing/failure_of.h"
#include "frame/testing/test_data.h"
#include "notes/note_store_schema.h"
#include "notes/notes_automation.h"
#include "notes/notes_fallback.h"
#include "notes/testing/note_store_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/testing/scoped_home.h"
#include "stores/applescript_runner.h"
#include "stores/sqlite_readonly.h"

namespace olvex {
namespace {

using platform::AppleEventDescriptor;
using platform::ScriptError;

const bool kUtc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

constexpr double kNov18 = 816687000;  // 2026-11-18T09:30:00Z

const char* kCombinedFailure =
    "Full Disk Access or Notes Automation permission is required to read Apple Notes. Turn on "
    "Full Disk Access in System Settings > Privacy & Security > Full Disk Access > Olvex, or allow "
    "Notes in System Settings > Privacy & Security > Automation > Olvex.";

AppleEventDescriptor text(const std::string& t) {
    return AppleEventDescriptor::text(t);
}
AppleEventDescriptor list(AppleEventDescriptor::List items) {
    return AppleEventDescriptor::list(std::move(items));
}
ScriptError scriptError(int64_t number, const std::string& message = "error") {
    return ScriptError{number, message, std::nullopt};
}

// A profile of its own per test, holding a small store unless a test removes it.
class NotesCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        platform.home = home;
        storePath = home + "/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
        fixtures::NoteStoreBuilder b(storePath, fixtures::currentLayout());
        const int64_t account = b.addAccount({"iCloud"});
        const int64_t folder = b.addFolder({.name = "Notes", .account = account});
        b.addNote(
            {.title = "From the store", .folder = folder, .modified = kNov18, .text = "body"});
        b.finish();
    }

    Json run(const std::vector<std::string>& words) {
        PlatformContext context = platform.context();
        const Arguments args = Arguments::parse(words);
        return dispatchCommand(context, "notes", words.at(1), args, std::nullopt);
    }

    Failure failureOf(const std::vector<std::string>& words) {
        return testing::failureOf([&] { run(words); });
    }

    void denyFullDiskAccess() {
        platform.privacy.openErrors[home + "/Library/Group Containers"] = EPERM;
    }

    fake::FakePlatform platform;
    platform::testing::ScopedHome scopedHome;
    std::string home = scopedHome.path().string();
    std::string storePath;
};

// --- the read fallback ---

TEST_F(NotesCommand, ReadsTheStoreWhenItCan) {
    const Json listed = run({"notes", "list"});
    EXPECT_EQ(listed["source"], "sqlite");
    EXPECT_EQ(listed["notes"][0]["title"], "From the store");
    EXPECT_TRUE(platform.automation.runs.empty());
    EXPECT_TRUE(platform.automation.permissionProbes.empty());
}

TEST_F(NotesCommand, WithoutFullDiskAccessAsksNotes) {
    denyFullDiskAccess();
    platform.automation.permissions["com.apple.Notes"] = 0;
    platform.automation.answers.push_back(
        list({list({text("x-coredata://N/ICNote/p9"), text("Via Automation"), text("Notes"),
                    text("x-coredata://N/ICFolder/p2"), AppleEventDescriptor::date(kNov18 - 60),
                    AppleEventDescriptor::date(kNov18), text("0"), text("plain text")})}));
    const Json listed = run({"notes", "list", "--folder", "x-coredata://N/ICFolder/p2"});
    EXPECT_EQ(listed, (Json{{"more", false},
                            {"source", "apple_events"},
                            {"notes", Json::array({{{"id", "x-coredata://N/ICNote/p9"},
                                                    {"title", "Via Automation"},
                                                    {"locked", false},
                                                    {"snippet", "plain text"},
                                                    {"folder", "Notes"},
                                                    {"folder_id", "x-coredata://N/ICFolder/p2"},
                                                    {"created_at", "2026-11-18T09:29:00Z"},
                                                    {"modified_at", "2026-11-18T09:30:00Z"}}})}}));
    ASSERT_EQ(platform.automation.subroutineRuns().size(), 1u);
    EXPECT_EQ(platform.automation.subroutineRuns()[0].source, notes::listScript());
    EXPECT_EQ(platform.automation.argumentsOf(0),
              std::vector<std::string>{"x-coredata://N/ICFolder/p2"});
    EXPECT_EQ(platform.automation.permissionProbes, std::vector<std::string>{"com.apple.Notes"});
}

TEST_F(NotesCommand, EachProbeAnswerDecidesWhetherNotesIsAsked) {
    struct Case {
        const char* label;
        std::optional<int> probe;
        bool scriptRuns;
    };
    const std::vector<Case> cases = {
        {"granted", 0, true},   {"not asked", -1744, true},        {"not running", -600, true},
        {"unknown", -50, true}, {"no target", std::nullopt, true}, {"denied", -1743, false},
    };
    for (const auto& c : cases) {
        platform.automation = fake::FakeAutomation();
        denyFullDiskAccess();
        platform.automation.permissions["com.apple.Notes"] = c.probe;
        platform.automation.defaultAnswer = list({});
        if (c.scriptRuns) {
            EXPECT_EQ(run({"notes", "folders"}), Json::array()) << c.label;
            EXPECT_EQ(platform.automation.subroutineRuns().size(), 1u) << c.label;
        } else {
            const Failure f = failureOf({"notes", "folders"});
            EXPECT_EQ(f.code, "full_disk_access_required") << c.label;
            EXPECT_EQ(f.message, kCombinedFailure) << c.label;
            EXPECT_TRUE(platform.automation.runs.empty()) << c.label;
        }
    }
}

TEST_F(NotesCommand, AutomationRefusalsBecomeTheCombinedFailure) {
    struct Case {
        int64_t number;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {-1743, "full_disk_access_required", kCombinedFailure},
        {-1744, "full_disk_access_required", kCombinedFailure},
        {-1728, "not_found", notes::kNoNoteMessage},
        {-2700, "failed", "Notes failed: Can't get it."},
    };
    for (const auto& c : cases) {
        platform.automation = fake::FakeAutomation();
        denyFullDiskAccess();
        platform.automation.permissions["com.apple.Notes"] = -1744;
        platform.automation.answers.push_back(scriptError(c.number, "Can't get it."));
        const Failure f = failureOf({"notes", "get", "x-coredata://N/ICNote/p9"});
        EXPECT_EQ(f.code, c.code) << c.number;
        EXPECT_EQ(f.message, c.message) << c.number;
    }
}

TEST_F(NotesCommand, NotesThatStaysUnreachableIsReportedAsUnavailable) {
    denyFullDiskAccess();
    platform.automation.defaultAnswer = scriptError(-600);
    const Failure f = failureOf({"notes", "folders"});
    EXPECT_EQ(f.code, "unavailable");
    EXPECT_EQ(f.message, "Notes is not running or could not be reached.");
    EXPECT_EQ(platform.automation.subroutineRuns().size(), 2u);  // once more after the launch
    EXPECT_EQ(platform.clock.elapsed(), kLaunchWait);
}

TEST_F(NotesCommand, OtherStoreFailuresNeverFallBack) {
    // Missing store.
    std::filesystem::remove(storePath);
    EXPECT_EQ(failureOf({"notes", "list"}).code, "not_found");
    // Unsupported store.
    fixtures::NoteStoreLayout layout = fixtures::currentLayout();
    layout.entities = {{"ICNote", 12}};
    fixtures::NoteStoreBuilder(storePath, layout).finish();
    EXPECT_EQ(failureOf({"notes", "folders"}).message, "Unsupported Apple Notes database schema.");
    EXPECT_TRUE(platform.automation.runs.empty());
    EXPECT_TRUE(platform.automation.permissionProbes.empty());
}

TEST_F(NotesCommand, ABusyStoreIsBusy) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const Failure f = failureOf({"notes", "list"});
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(f.code, "busy");
    EXPECT_EQ(f.message.rfind("SQLite database is locked or busy: ", 0), 0u) << f.message;
    EXPECT_EQ(platform.clock.elapsed(), kBusyLimit);  // the context's clock times the wait
    EXPECT_TRUE(platform.automation.runs.empty());
}

TEST_F(NotesCommand, AStoreLockedPastItsIdentifierReadIsBusyRatherThanLocal) {
    const Json id = run({"notes", "list"})["notes"][0]["id"];
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Held past the limit of the identifier's read, let go before the next read would give up:
    // the notes must not be listed under "local" ids.
    platform.clock.at(kBusyLimit + kBusyLimit / 2,
                      [&] { sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr); });
    const Failure f = failureOf({"notes", "list"});
    EXPECT_EQ(f.code, "busy");
    EXPECT_EQ(platform.clock.elapsed(), kBusyLimit);
    platform.clock.advance(kBusyLimit);
    sqlite3_close(writer);
    EXPECT_EQ(run({"notes", "list"})["notes"][0]["id"], id);
}

TEST_F(NotesCommand, UnknownVerbsAreRefused) {
    const Failure f = failureOf({"notes", "delete"});
    EXPECT_EQ(f.code, "usage");
    EXPECT_EQ(f.message, "Unknown notes verb delete.");
    EXPECT_EQ(failureOf({"notes", "List"}).message, "Unknown notes verb List.");
}

// --- the Automation readers ---

AppleEventDescriptor noteItem(const std::string& id, const std::string& title,
                              std::optional<double> created, std::optional<double> modified,
                              const std::string& locked, const std::string& body) {
    return list({text(id), text(title), text("Notes"), text("F1"),
                 created ? AppleEventDescriptor::date(*created) : AppleEventDescriptor(),
                 modified ? AppleEventDescriptor::date(*modified) : AppleEventDescriptor(),
                 text(locked), text(body)});
}

std::vector<std::string> titles(const Json& listed) {
    std::vector<std::string> out;
    for (const auto& n : listed["notes"]) out.push_back(n["title"]);
    return out;
}

TEST(NotesAppleEvents, ListSortsStablyNewestFirstAndLimitsAfterwards) {
    fake::FakeAutomation automation;
    automation.defaultAnswer = list({
        noteItem("1", "older", 10, 20, "0", "a"),
        noteItem("2", "undated", std::nullopt, std::nullopt, "0", "b"),
        noteItem("3", "tie first", 10, 30, "0", "c"),
        noteItem("4", "created only", 40, std::nullopt, "0", "d"),
        noteItem("5", "tie second", 10, 30, "0", "e"),
        list({text("6"), text("short item")}),
        text("not a list"),
    });
    const Json all = notes::notesListAppleEvents(automation, Arguments::parse({"notes", "list"}));
    EXPECT_EQ(titles(all), (std::vector<std::string>{"created only", "tie first", "tie second",
                                                     "older", "undated"}));
    EXPECT_EQ(all["more"], false);
    EXPECT_EQ(automation.argumentsOf(0), std::vector<std::string>{""});
    const Json one = notes::notesListAppleEvents(
        automation, Arguments::parse({"notes", "list", "--limit", "1"}));
    EXPECT_EQ(titles(one), std::vector<std::string>{"created only"});
    EXPECT_EQ(one["more"], true);
}

TEST(NotesAppleEvents, ListSearchesTitlesAndUnlockedTextAndStripsMarkup) {
    fake::FakeAutomation automation;
    std::string longText(300, 'x');
    automation.defaultAnswer = list({
        noteItem("1", "Café", 1, 5, "0", "nothing"),
        noteItem("2", "Plain", 1, 4, "0", "<div>The <b>cafe</b> menu</div><div>second</div>"),
        noteItem("3", "Locked cafe", 1, 3, "1", ""),
        noteItem("4", "Locked other", 1, 2, "1", "cafe in a locked body"),
        noteItem("5", "Long", 1, 1, "0", longText),
        noteItem("6", "Math", 1, 0.5, "0", "a < b"),
    });
    const Json found = notes::notesListAppleEvents(
        automation, Arguments::parse({"notes", "list", "--query", "CAFE"}));
    EXPECT_EQ(titles(found), (std::vector<std::string>{"Café", "Plain", "Locked cafe"}));
    EXPECT_EQ(found["notes"][1]["snippet"], "The cafe menu\nsecond");
    EXPECT_FALSE(found["notes"][2].contains("snippet"));
    EXPECT_EQ(found["notes"][2]["locked"], true);
    const Json all = notes::notesListAppleEvents(automation, Arguments::parse({"notes", "list"}));
    EXPECT_EQ(all["notes"][4]["snippet"], std::string(160, 'x'));
    EXPECT_EQ(all["notes"][5]["snippet"], "a < b");
}

TEST(NotesAppleEvents, FoldersKeepTheScriptsOrderAndShape) {
    fake::FakeAutomation automation;
    automation.defaultAnswer = list({
        list({text("F2"), text("Work"), text("iCloud"), text("12")}),
        list({text("F1"), text(""), text(""), text("many")}),
        list({text("F3"), text("Short")}),
        list({text("F4"), text("Signed"), AppleEventDescriptor(), text("+3")}),
    });
    EXPECT_EQ(
        notes::notesFoldersAppleEvents(automation),
        Json::array({{{"id", "F2"}, {"name", "Work"}, {"account", "iCloud"}, {"note_count", 12}},
                     {{"id", "F1"}, {"name", ""}, {"note_count", 0}},
                     {{"id", "F4"}, {"name", "Signed"}, {"note_count", 3}}}));
    EXPECT_EQ(automation.subroutineRuns()[0].source, notes::foldersScript());
    EXPECT_TRUE(automation.argumentsOf(0).empty());
}

TEST(NotesAppleEvents, GetStripsTheBodyAndCutsIt) {
    fake::FakeAutomation automation;
    automation.answers.push_back(noteItem("x-coredata://N/ICNote/p9", "Plan", 1, 2, "0",
                                          "<h1>Plan</h1><div>a &amp; b</div>"));
    automation.answers.push_back(
        list({AppleEventDescriptor(), text("Secret"), text(""), text(""), AppleEventDescriptor(),
              AppleEventDescriptor(), text("1"), text("")}));
    automation.answers.push_back(noteItem("E", "Empty", 1, 2, "0", ""));
    automation.answers.push_back(
        noteItem("H", "Huge", 1, 2, "0", "<div>" + std::string(600000, 'x') + "</div>"));

    EXPECT_EQ(notes::notesGetAppleEvents(automation, "x-coredata://N/ICNote/p9"),
              (Json{{"id", "x-coredata://N/ICNote/p9"},
                    {"title", "Plan"},
                    {"locked", false},
                    {"source", "apple_events"},
                    {"folder", "Notes"},
                    {"folder_id", "F1"},
                    {"created_at", "2001-01-01T00:00:01Z"},
                    {"modified_at", "2001-01-01T00:00:02Z"},
                    {"body", "Plan\na & b"}}));
    EXPECT_EQ(automation.argumentsOf(0), std::vector<std::string>{"x-coredata://N/ICNote/p9"});
    EXPECT_EQ(automation.subroutineRuns()[0].source, notes::getScript());
    EXPECT_EQ(notes::notesGetAppleEvents(automation, "asked-for"),
              (Json{{"id", "asked-for"},
                    {"title", "Secret"},
                    {"locked", true},
                    {"source", "apple_events"}}));
    EXPECT_EQ(notes::notesGetAppleEvents(automation, "E")["body"], "");
    const Json cut = notes::notesGetAppleEvents(automation, "H");
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(cut["body"], std::string(524288, 'x'));
}

// --- the writes ---

AppleEventDescriptor writeResult() {
    return list({text("x-coredata://N/ICNote/p77"), text("Tom & Jerry"), text("Notes"),
                 AppleEventDescriptor::date(kNov18 - 3600), AppleEventDescriptor::date(kNov18)});
}

TEST_F(NotesCommand, CreateSendsTheHeadingAndTheLines) {
    platform.automation.defaultAnswer = writeResult();
    const Json record =
        run({"notes", "create", "--title", "Tom & Jerry", "--body", "line one\nline <two>"});
    EXPECT_EQ(record, (Json{{"id", "x-coredata://N/ICNote/p77"},
                            {"title", "Tom & Jerry"},
                            {"folder", "Notes"},
                            {"created_at", "2026-11-18T08:30:00Z"},
                            {"modified_at", "2026-11-18T09:30:00Z"}}));
    ASSERT_EQ(platform.automation.subroutineRuns().size(), 1u);
    EXPECT_EQ(platform.automation.subroutineRuns()[0].source, notes::createScript());
    EXPECT_EQ(platform.automation.argumentsOf(0),
              (std::vector<std::string>{
                  "", "<h1>Tom &amp; Jerry</h1><div>line one</div><div>line &lt;two&gt;</div>"}));

    platform.automation = fake::FakeAutomation();
    platform.automation.defaultAnswer = writeResult();
    run({"notes", "create", "--title", "T", "--body", "<p>as is</p>", "--format", "html",
         "--folder", "x-coredata://N/ICFolder/p2"});
    EXPECT_EQ(platform.automation.argumentsOf(0),
              (std::vector<std::string>{"x-coredata://N/ICFolder/p2", "<h1>T</h1><p>as is</p>"}));
}

TEST_F(NotesCommand, CreateScriptIsExactlyTheOneNotesExpects) {
    EXPECT_EQ(notes::createScript(), testing::testData("create.applescript"));
    EXPECT_EQ(notes::updateScript(), testing::testData("update.applescript"));
    for (const std::string* script :
         {&notes::foldersScript(), &notes::listScript(), &notes::getScript(),
          &notes::appendScript(), &notes::titleScript()}) {
        EXPECT_EQ(script->rfind("on olvex_run(", 0), 0u);
        EXPECT_EQ(script->substr(script->size() - 14), "\nend olvex_run");
        EXPECT_EQ(script->find('\t'), std::string::npos);
    }
}

TEST_F(NotesCommand, AppendSendsTheNewLines) {
    platform.automation.defaultAnswer = writeResult();
    run({"notes", "append", "x-coredata://N/ICNote/p77", "--body", "L"});
    EXPECT_EQ(platform.automation.subroutineRuns()[0].source, notes::appendScript());
    EXPECT_NE(notes::appendScript().find(
                  "    set body of targetNote to currentBody & \"<div><br></div>\" & appendHtml\n"),
              std::string::npos);
    EXPECT_EQ(platform.automation.argumentsOf(0),
              (std::vector<std::string>{"x-coredata://N/ICNote/p77", "<div>L</div>"}));
}

TEST_F(NotesCommand, UpdateKeepsOrReplacesTheHeading) {
    struct Case {
        const char* label;
        std::vector<std::string> words;
        std::optional<std::string> currentName;  // what the title script answers, when it runs
        std::string html;
    };
    const std::vector<Case> cases = {
        {"given title",
         {"notes", "update", "ID", "--title", "New & improved", "--body", "x"},
         std::nullopt,
         "<h1>New &amp; improved</h1><div>x</div>"},
        {"current name kept",
         {"notes", "update", "ID", "--body", "x"},
         "Groceries",
         "<h1>Groceries</h1><div>x</div>"},
        {"nameless note", {"notes", "update", "ID", "--body", "x"}, "", "<div>x</div>"},
        {"html replaces everything",
         {"notes", "update", "ID", "--body", "<p>x</p>", "--format", "html"},
         std::nullopt,
         "<p>x</p>"},
        {"html with a title",
         {"notes", "update", "ID", "--title", "T", "--body", "<p>x</p>", "--format", "html"},
         std::nullopt,
         "<h1>T</h1><p>x</p>"},
    };
    for (const auto& c : cases) {
        platform.automation = fake::FakeAutomation();
        if (c.currentName) platform.automation.answers.push_back(text(*c.currentName));
        platform.automation.answers.push_back(writeResult());
        EXPECT_EQ(run(c.words)["id"], "x-coredata://N/ICNote/p77") << c.label;
        const auto runs = platform.automation.subroutineRuns();
        ASSERT_EQ(runs.size(), c.currentName ? 2u : 1u) << c.label;
        if (c.currentName) {
            EXPECT_EQ(runs[0].source, notes::titleScript()) << c.label;
            EXPECT_EQ(platform.automation.argumentsOf(0), std::vector<std::string>{"ID"})
                << c.label;
        }
        EXPECT_EQ(runs.back().source, notes::updateScript()) << c.label;
        EXPECT_EQ(platform.automation.argumentsOf(runs.size() - 1),
                  (std::vector<std::string>{"ID", c.html}))
            << c.label;
    }
}

TEST_F(NotesCommand, WriteFailures) {
    const Failure emptyTitle = failureOf({"notes", "update", "ID", "--title", "", "--body", "x"});
    EXPECT_EQ(emptyTitle.code, "usage");
    EXPECT_EQ(emptyTitle.message, "--title cannot be empty.");
    EXPECT_EQ(
        failureOf({"notes", "create", "--title", "T", "--body", "b", "--format", "HTML"}).message,
        "--format is plain or html.");
    EXPECT_EQ(failureOf({"notes", "create", "--body", "b"}).message, "--title is required.");
    EXPECT_TRUE(platform.automation.runs.empty());

    struct Case {
        std::vector<std::string> words;
        int64_t number;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"notes", "append", "ID", "--body", "x"},
         -10001,
         "locked",
         "This note is locked and cannot be edited."},
        {{"notes", "update", "ID", "--title", "T", "--body", "x"},
         -10001,
         "locked",
         "This note is locked and cannot be edited."},
        {{"notes", "append", "ID", "--body", "x"}, -1728, "not_found", notes::kNoNoteMessage},
        {{"notes", "create", "--title", "T", "--body", "x", "--folder", "F"},
         -1728,
         "not_found",
         notes::kNoFolderMessage},
        {{"notes", "create", "--title", "T", "--body", "x"},
         -1743,
         "automation_denied",
         "Olvex is not allowed to control Notes. Turn it on in System Settings > Privacy & "
         "Security > Automation > Olvex."},
    };
    for (const auto& c : cases) {
        platform.automation = fake::FakeAutomation();
        platform.automation.answers.push_back(scriptError(c.number));
        const Failure f = failureOf(c.words);
        EXPECT_EQ(f.code, c.code) << c.words[1] << " " << c.number;
        EXPECT_EQ(f.message, c.message) << c.words[1] << " " << c.number;
    }
}

TEST(NoteWriteRecord, MissingItemsAreLeftOutOrEmpty) {
    EXPECT_EQ(notes::noteWriteRecord(AppleEventDescriptor()), (Json{{"id", ""}, {"title", ""}}));
    EXPECT_EQ(notes::noteWriteRecord(list({text("I"), text("T"), text(""), text("not a date")})),
              (Json{{"id", "I"}, {"title", "T"}}));
}

}  // namespace
}  // namespace olvex
