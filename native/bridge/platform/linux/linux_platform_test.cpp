#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/home_directory.h"
#include "platform/linux/automation/linux_automation.h"
#include "platform/linux/privacy/linux_privacy.h"
#include "platform/regular_file.h"
#include "platform/services.h"
#include "platform/testing/fifo_fixture.h"
#include "platform/testing/scoped_home.h"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

// A profile of its own for each test.
class LinuxBackendTest : public ::testing::Test {
  protected:
    std::string touch(const std::string& relative) { return scopedHome_.touch(relative); }
    void writeDecisions(const std::string& text) {
        fs::path file = decisionsPath(home_.string());
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    std::string chatDb() const { return (home_ / "Library/Messages/chat.db").string(); }
    std::string noteStore() const {
        return (home_ / "Library/Group Containers/group.com.apple.notes/NoteStore.sqlite").string();
    }

    platform::testing::ScopedHome scopedHome_;
    const fs::path& home_ = scopedHome_.path();
    LinuxPrivacy privacy_{home_};
    LinuxAutomation automation_{home_};
};

constexpr ProtectedService kServices[] = {ProtectedService::calendar, ProtectedService::reminders,
                                          ProtectedService::contacts};

TEST_F(LinuxBackendTest, WithoutDecisionsEverythingIsOpenAndNoAppRuns) {
    for (auto service : kServices) EXPECT_EQ(privacy_.authorizationStatus(service), 3);
    touch("Library/Messages/chat.db");
    EXPECT_EQ(privacy_.probeOpen(chatDb()), 0);
    EXPECT_EQ(privacy_.probeOpen(noteStore()), ENOENT);
    EXPECT_EQ(automation_.permissionToAutomate("com.apple.Notes"), -600);
    EXPECT_EQ(automation_.permissionToAutomate("com.apple.MobileSMS"), -600);
}

TEST_F(LinuxBackendTest, ScriptsCompileAndEveryCallIsNotRunning) {
    writeDecisions(R"({"automation": {"com.apple.Notes": 0}})");  // granted, still no host
    auto script = automation_.makeScript("on olvex_run()\nend olvex_run");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->compile(), std::nullopt);
    auto outcome = script->executeAppleEvent(AppleEvent{});
    ASSERT_TRUE(std::holds_alternative<ScriptError>(outcome));
    EXPECT_EQ(std::get<ScriptError>(outcome).number, -600);
    auto launched = automation_.makeScript("tell application id \"com.apple.Notes\" to launch");
    ASSERT_TRUE(launched);
    auto error = launched->execute();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number, -600);
}

TEST_F(LinuxBackendTest, StatusesAndAutomationComeFromTheFile) {
    writeDecisions(R"({"calendar": 1, "reminders": {"status": 4}, "contacts": 7,
                       "automation": {"com.apple.Notes": -1743, "com.apple.MobileSMS": -1744}})");
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), 1);
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::reminders), 4);
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::contacts), 7);
    EXPECT_EQ(automation_.permissionToAutomate("com.apple.Notes"), -1743);
    EXPECT_EQ(automation_.permissionToAutomate("com.apple.MobileSMS"), -1744);
    EXPECT_EQ(automation_.permissionToAutomate("com.apple.Safari"), -600);

    // The file is read afresh: a change shows at once.
    writeDecisions(R"({"calendar": 2})");
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), 2);
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::reminders), 3);
    fs::remove(decisionsPath(home_.string()));
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), 3);
}

TEST_F(LinuxBackendTest, PromptAnswersAtOnce) {
    writeDecisions(R"({"calendar": {"status": 0, "prompt": "granted"},
                       "reminders": {"status": 0, "prompt": "denied"},
                       "contacts": {"status": 0}})");
    const std::pair<ProtectedService, int> cases[] = {
        {ProtectedService::calendar, 3},
        {ProtectedService::reminders, 2},
        {ProtectedService::contacts, 0},  // no answer: the status stays
    };
    for (auto [service, after] : cases) {
        EXPECT_EQ(privacy_.authorizationStatus(service), 0);
        int calls = 0;
        privacy_.requestAccess(service, [&] { ++calls; });
        EXPECT_EQ(calls, 1);  // answered before the request returns
        EXPECT_EQ(privacy_.authorizationStatus(service), after);
    }
    // A fresh process has not been answered.
    EXPECT_EQ(LinuxPrivacy(home_).authorizationStatus(ProtectedService::calendar), 0);
    // The remembered answer stands only while the file says never asked.
    writeDecisions(R"({"calendar": 1})");
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), 1);
}

TEST_F(LinuxBackendTest, PromptNeverChangesAnAnsweredStatus) {
    writeDecisions(R"({"calendar": {"status": 2, "prompt": "granted"}})");
    privacy_.requestAccess(ProtectedService::calendar, [] {});
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), 2);
}

TEST_F(LinuxBackendTest, WithoutFullDiskAccessTheStoresAreRefused) {
    writeDecisions(R"({"full_disk_access": false})");
    touch("Library/Messages/chat.db");
    touch("Library/Group Containers/group.com.apple.notes/NoteStore.sqlite");
    std::string elsewhere = touch("Library/MessagesArchive/chat.db");
    std::string other = touch("Library/Group Containers/group.com.apple.other/x.sqlite");
    fs::create_directories(home_ / "Library/Calendars");
    fs::create_symlink(home_ / "Library/Messages", home_ / "link");

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {chatDb(), EPERM},
        {noteStore(), EPERM},
        {(home_ / "Library/Messages").string(), EPERM},
        {(home_ / "Library/Messages/Attachments/missing.heic").string(), ENOENT},
        {(home_ / "Library/Calendars/../Messages/chat.db").string(), EPERM},
        {(home_ / "link/chat.db").string(), EPERM},
        {elsewhere, 0},
        {other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(privacy_.probeOpen(c.path), c.error);
    }

    writeDecisions(R"({"full_disk_access": true})");
    EXPECT_EQ(privacy_.probeOpen(chatDb()), 0);
}

TEST_F(LinuxBackendTest, MalformedFileGrantsNothing) {
    touch("Library/Messages/chat.db");
    std::string plain = touch("Documents/plain.txt");
    for (const std::string& text :
         {std::string("{\"calendar\": 3,"), std::string("{\"calender\": 3}"),
          std::string(2 << 20, ' ') + "{}"}) {
        SCOPED_TRACE(text.substr(0, 20));
        writeDecisions(text);
        for (auto service : kServices) EXPECT_EQ(privacy_.authorizationStatus(service), -1);
        int calls = 0;
        privacy_.requestAccess(ProtectedService::contacts, [&] { ++calls; });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(privacy_.probeOpen(chatDb()), EPERM);
        EXPECT_EQ(privacy_.probeOpen(plain), 0);
        EXPECT_EQ(automation_.permissionToAutomate("com.apple.Notes"), std::nullopt);
    }

    fs::remove(decisionsPath(home_.string()));
    fs::create_directories(decisionsPath(home_.string()));  // a directory is no file either
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), -1);
    EXPECT_EQ(privacy_.probeOpen(chatDb()), EPERM);
}

TEST_F(LinuxBackendTest, DecisionsFileThatIsNoFileGrantsNothing) {
    std::string path = decisionsPath(home_.string());
    fs::create_directories(fs::path(path).parent_path());
    std::string chat = touch("Library/Messages/chat.db");

    fs::create_symlink(home_ / "nowhere.json", path);  // dangling: meant to be there
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), -1);
    EXPECT_EQ(privacy_.probeOpen(chat), EPERM);
    fs::remove(path);

    {
        platform::testing::FifoFixture fifo(path);
        ASSERT_TRUE(fifo.made());
        EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::reminders), -1);
        EXPECT_EQ(privacy_.probeOpen(chat), EPERM);
        EXPECT_EQ(automation_.permissionToAutomate("com.apple.Notes"), std::nullopt);
        EXPECT_FALSE(fifo.releasedABlockedReader());
    }
    fs::remove(path);

    // A link to a real file is read as that file.
    std::ofstream(home_ / "real.json") << R"({"calendar": 2})";
    fs::create_symlink(home_ / "real.json", path);
    EXPECT_EQ(privacy_.authorizationStatus(ProtectedService::calendar), 2);
    EXPECT_EQ(privacy_.probeOpen(chat), 0);
}

TEST_F(LinuxBackendTest, ProbeAnswersAtOnceForWhatIsNoRegularFile) {
    std::string chat = (home_ / "Library/Messages/chat.db").string();
    fs::create_directories(fs::path(chat).parent_path());
    platform::testing::FifoFixture fifo(chat);
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(privacy_.probeOpen(chat), kNotRegularFile);
    EXPECT_FALSE(fifo.releasedABlockedReader());
}

TEST_F(LinuxBackendTest, EmptyHomeFallsBackToTheAccount) {
    platform::testing::ScopedHomeVariable variable("");
    EXPECT_FALSE(homeDirectory().empty());
    EXPECT_NE(homeDirectory(), "");
    platform::testing::ScopedHomeVariable::set(home_.string());
    EXPECT_EQ(homeDirectory(), home_.string());
}

TEST_F(LinuxBackendTest, ContextHandsOutTheBackends) {
    writeDecisions(R"({"contacts": 2})");
    Services platform(home_);
    PlatformContext context = platform.context();
    EXPECT_EQ(context.privacy.authorizationStatus(ProtectedService::contacts), 2);
    EXPECT_EQ(context.automation.permissionToAutomate("com.apple.Notes"), -600);
}

}  // namespace
}  // namespace olvex::platform
