#include "access/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frame/json.h"
#include "platform/fake/fake_platform.h"
#include "platform/home_directory.h"
#include "platform/profile.h"
#include "platform/testing/scoped_home.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using platform::messagesDbPath;
using platform::notesDbPath;
using platform::ProtectedService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StatusTest : public ::testing::Test {
  protected:
    void touch(const std::string& path) { scopedHome_.touch(path); }
    Json status() {
        PlatformContext context = platform_.context();
        return buildStatusPayload(context);
    }

    StatusTest() { platform_.home = home_; }

    platform::testing::ScopedHome scopedHome_;
    const fs::path& home_ = scopedHome_.path();
    fake::FakePlatform platform_;
};

TEST_F(StatusTest, StorePathsAreBelowHome) {
    EXPECT_EQ(notesDbPath(home_),
              home_.string() + "/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite");
    EXPECT_EQ(messagesDbPath(home_), home_.string() + "/Library/Messages/chat.db");
}

TEST_F(StatusTest, EmptyOrMissingHomeFallsBackToTheAccount) {
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    platform::testing::ScopedHomeVariable variable("");
    EXPECT_EQ(platform::homeDirectory(), account->pw_dir);
    platform::testing::ScopedHomeVariable::set(std::nullopt);
    EXPECT_EQ(platform::homeDirectory(), account->pw_dir);
    EXPECT_EQ(messagesDbPath(platform::homeDirectory()),
              std::string(account->pw_dir) + "/Library/Messages/chat.db");
}

TEST_F(StatusTest, FileProbeWords) {
    touch(messagesDbPath(home_));
    const std::pair<int, const char*> errors[] = {
        {EPERM, "denied"}, {EACCES, "denied"},   {ENOENT, "not_found"},
        {EIO, "unknown"},  {ENOTDIR, "unknown"},
    };
    for (auto [error, word] : errors) {
        platform_.privacy.openErrors = {{messagesDbPath(home_), error}};
        EXPECT_EQ(probeReadablePath(platform_.privacy, messagesDbPath(home_)), word) << error;
    }
    platform_.privacy.openErrors.clear();
    EXPECT_EQ(probeReadablePath(platform_.privacy, messagesDbPath(home_)), "granted");
    EXPECT_EQ(probeReadablePath(platform_.privacy, notesDbPath(home_)), "not_found");
}

TEST_F(StatusTest, AutomationProbeWords) {
    const std::pair<std::optional<int>, const char*> answers[] = {
        {0, "granted"},     {-1744, "not_asked"},      {-1743, "denied"}, {-600, "app_not_running"},
        {-1712, "unknown"}, {std::nullopt, "unknown"},
    };
    for (auto [answer, word] : answers) {
        platform_.automation.permissions["com.apple.Notes"] = answer;
        EXPECT_EQ(probeAutomation(platform_.automation, "com.apple.Notes"), word);
    }
}

TEST_F(StatusTest, FullDiskAccessCombinesBothProbes) {
    struct Case {
        const char* notes;
        const char* messages;
        const char* combined;
    };
    const Case cases[] = {
        {"denied", "not_found", "denied"},   {"granted", "denied", "denied"},
        {"granted", "not_found", "granted"}, {"not_found", "granted", "granted"},
        {"unknown", "granted", "granted"},   {"not_found", "not_found", "unknown"},
        {"unknown", "not_found", "unknown"}, {"granted", "granted", "granted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullDiskAccessWord(c.notes, c.messages), c.combined)
            << c.notes << " " << c.messages;
    }
}

TEST_F(StatusTest, ReportOfAFreshMac) {
    // Nothing created yet: both stores missing, nothing running.
    EXPECT_EQ(toJsonText(status()),
              R"({"calendar":"granted","contacts":"granted","full_disk_access":"unknown",)"
              R"("messages":{"automation":"app_not_running","read_sqlite":"not_found"},)"
              R"("notes":{"automation":"app_not_running","read_sqlite":"not_found"},)"
              R"("reminders":"granted"})");
}

TEST_F(StatusTest, ProtectedNotesAndNoMessagesIsDenied) {
    touch(notesDbPath(home_));
    platform_.privacy.openErrors = {{notesDbPath(home_), EPERM}};
    Json report = status();
    EXPECT_EQ(report["full_disk_access"], "denied");
    EXPECT_EQ(report["notes"]["read_sqlite"], "denied");
    EXPECT_EQ(report["messages"]["read_sqlite"], "not_found");
}

TEST_F(StatusTest, MessagesNeverUsedWithFullDiskAccess) {
    touch(notesDbPath(home_));
    Json report = status();
    EXPECT_EQ(report["full_disk_access"], "granted");
    EXPECT_EQ(report["notes"]["read_sqlite"], "granted");
    EXPECT_EQ(report["messages"]["read_sqlite"], "not_found");
}

TEST_F(StatusTest, EveryWordOfThePermissions) {
    touch(notesDbPath(home_));
    touch(messagesDbPath(home_));
    platform_.privacy.statuses = {{ProtectedService::calendar, 4},
                                  {ProtectedService::reminders, 0},
                                  {ProtectedService::contacts, 6}};
    platform_.privacy.prompts[ProtectedService::reminders] = {3};  // must not be asked
    platform_.automation.permissions = {{"com.apple.Notes", -1744}, {"com.apple.MobileSMS", -1743}};
    EXPECT_EQ(toJsonText(status()),
              R"({"calendar":"write_only","contacts":"unknown","full_disk_access":"granted",)"
              R"("messages":{"automation":"denied","read_sqlite":"granted"},)"
              R"("notes":{"automation":"not_asked","read_sqlite":"granted"},)"
              R"("reminders":"not_asked"})");

    platform_.privacy.statuses = {{ProtectedService::calendar, 1},
                                  {ProtectedService::reminders, 2},
                                  {ProtectedService::contacts, 3}};
    platform_.automation.permissions = {{"com.apple.Notes", 0},
                                        {"com.apple.MobileSMS", std::nullopt}};
    Json report = status();
    EXPECT_EQ(report["calendar"], "restricted");
    EXPECT_EQ(report["reminders"], "denied");
    EXPECT_EQ(report["contacts"], "granted");
    EXPECT_EQ(report["notes"]["automation"], "granted");
    EXPECT_EQ(report["messages"]["automation"], "unknown");
}

TEST_F(StatusTest, ProbesOnlyAndInOrder) {
    platform_.privacy.statuses[ProtectedService::calendar] = 0;
    status();
    EXPECT_THAT(platform_.privacy.probedPaths,
                ElementsAre(notesDbPath(home_), messagesDbPath(home_)));
    EXPECT_THAT(platform_.automation.permissionProbes,
                ElementsAre("com.apple.Notes", "com.apple.MobileSMS"));
    EXPECT_THAT(platform_.privacy.requests, IsEmpty());  // no prompt, even when never asked
    EXPECT_THAT(platform_.automation.runs, IsEmpty());   // no script, no launch
}

}  // namespace
}  // namespace olvex
