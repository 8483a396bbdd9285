// `olvex-apple status` against a profile HOME, with and without a privacy decisions file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "platform/testing/fifo_fixture.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;

const char* const kNotes = "Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
const char* const kMessages = "Library/Messages/chat.db";
const char* const kDecisions = "Library/Application Support/com.apple.TCC/decisions.json";

class StatusEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { home_ = scratchDirectory("home"); }

    void write(const std::string& relative, const std::string& text) {
        fs::path file = fs::path(home_) / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The report, checked to be the whole of a successful run.
    nlohmann::json status(std::vector<std::string> words = {"status"}) {
        Outcome o = run(words, inHome());
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        return o.outJson();
    }
    std::string statusLine() { return run({"status"}, inHome()).out; }

    RunOptions inHome() const {
        RunOptions options;
        options.home = home_;
        return options;
    }

    std::string home_;
};

TEST_F(StatusEndToEnd, DefaultProfileWithoutStores) {
    EXPECT_EQ(statusLine(),
              R"({"calendar":"granted","contacts":"granted","full_disk_access":"unknown",)"
              R"("messages":{"automation":"app_not_running","read_sqlite":"not_found"},)"
              R"("notes":{"automation":"app_not_running","read_sqlite":"not_found"},)"
              R"("reminders":"granted"})"
              "\n");
}

TEST_F(StatusEndToEnd, DefaultProfileReadsTheStoresThatExist) {
    write(kNotes, "");
    nlohmann::json report = status();
    EXPECT_EQ(report["full_disk_access"], "granted");
    EXPECT_EQ(report["notes"]["read_sqlite"], "granted");
    EXPECT_EQ(report["messages"]["read_sqlite"], "not_found");
    write(kMessages, "");
    EXPECT_EQ(status()["messages"]["read_sqlite"], "granted");
}

TEST_F(StatusEndToEnd, EveryPermissionWordFromTheDecisionsFile) {
    struct Case {
        std::string decisions;
        std::string calendar, reminders, contacts;
    };
    const Case cases[] = {
        {R"({"calendar": 0, "reminders": 1, "contacts": 2})", "not_asked", "restricted", "denied"},
        {R"({"calendar": 3, "reminders": 4, "contacts": 5})", "granted", "write_only", "unknown"},
        {R"({"calendar": {"status": 4}, "reminders": {"status": 0, "prompt": "granted"},
             "contacts": {"status": -2}})",
         "write_only", "not_asked", "unknown"},  // status never prompts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decisions);
        write(kDecisions, c.decisions);
        nlohmann::json report = status();
        EXPECT_EQ(report["calendar"], c.calendar);
        EXPECT_EQ(report["reminders"], c.reminders);
        EXPECT_EQ(report["contacts"], c.contacts);
    }
}

TEST_F(StatusEndToEnd, EveryAutomationWordFromTheDecisionsFile) {
    const std::pair<int, const char*> cases[] = {
        {0, "granted"},     {-1744, "not_asked"}, {-1743, "denied"}, {-600, "app_not_running"},
        {-1708, "unknown"},
    };
    for (auto [answer, word] : cases) {
        SCOPED_TRACE(word);
        write(kDecisions, R"({"automation": {"com.apple.Notes": )" + std::to_string(answer) +
                              R"(, "com.apple.MobileSMS": -1743}})");
        nlohmann::json report = status();
        EXPECT_EQ(report["notes"]["automation"], word);
        EXPECT_EQ(report["messages"]["automation"], "denied");
    }
}

TEST_F(StatusEndToEnd, FullDiskAccessOff) {
    write(kDecisions, R"({"full_disk_access": false})");
    write(kNotes, "");
    EXPECT_EQ(statusLine(),
              R"({"calendar":"granted","contacts":"granted","full_disk_access":"denied",)"
              R"("messages":{"automation":"app_not_running","read_sqlite":"not_found"},)"
              R"("notes":{"automation":"app_not_running","read_sqlite":"denied"},)"
              R"("reminders":"granted"})"
              "\n");
    write(kMessages, "");
    EXPECT_EQ(status()["messages"]["read_sqlite"], "denied");

    write(kDecisions, R"({"full_disk_access": true})");
    nlohmann::json report = status();
    EXPECT_EQ(report["full_disk_access"], "granted");
    EXPECT_EQ(report["notes"]["read_sqlite"], "granted");
}

TEST_F(StatusEndToEnd, MalformedDecisionsGrantNothing) {
    write(kNotes, "");
    write(kMessages, "");
    for (const char* text : {"{\"calendar\": 3", "{\"calender\": 3}", "[]", ""}) {
        SCOPED_TRACE(text);
        write(kDecisions, text);
        EXPECT_EQ(statusLine(),
                  R"({"calendar":"unknown","contacts":"unknown","full_disk_access":"denied",)"
                  R"("messages":{"automation":"unknown","read_sqlite":"denied"},)"
                  R"("notes":{"automation":"unknown","read_sqlite":"denied"},)"
                  R"("reminders":"unknown"})"
                  "\n");
    }
}

TEST_F(StatusEndToEnd, NamedPipesAreFilesThatCannotBeOpened) {
    write(kNotes, "");
    fs::create_directories(fs::path(home_) / "Library/Messages");
    platform::testing::FifoFixture store((fs::path(home_) / kMessages).string());
    ASSERT_TRUE(store.made());
    nlohmann::json report = status();
    EXPECT_EQ(report["messages"]["read_sqlite"], "unknown");
    EXPECT_EQ(report["full_disk_access"], "granted");
    EXPECT_EQ(report["calendar"], "granted");
    EXPECT_FALSE(store.releasedABlockedReader());

    fs::create_directories((fs::path(home_) / kDecisions).parent_path());
    platform::testing::FifoFixture decisions((fs::path(home_) / kDecisions).string());
    ASSERT_TRUE(decisions.made());
    // Read as a malformed file: without Full Disk Access even the pipe is refused first.
    EXPECT_EQ(statusLine(),
              R"({"calendar":"unknown","contacts":"unknown","full_disk_access":"denied",)"
              R"("messages":{"automation":"unknown","read_sqlite":"denied"},)"
              R"("notes":{"automation":"unknown","read_sqlite":"denied"},)"
              R"("reminders":"unknown"})"
              "\n");
    EXPECT_FALSE(decisions.releasedABlockedReader());
}

TEST_F(StatusEndToEnd, ModesDoNotChangeTheReport) {
    write(kDecisions, R"({"calendar": 2, "automation": {"com.apple.Notes": 0}})");
    nlohmann::json plain = status();
    EXPECT_EQ(status({"status", "--modes", "notes=off"}), plain);
    EXPECT_EQ(status({"--modes", "calendar=off,messages=act", "status"}), plain);

    Outcome bad = run({"status", "--modes", "notes=sometimes"}, inHome());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.errJson()["error"], "usage");
}

}  // namespace
}  // namespace olvex::e2e
