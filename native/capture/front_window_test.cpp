#include "capture/front_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "capture/testing/capture_fixture.h"

namespace olvex::capture {
namespace {

using desktop::Rect;
using desktop::RunningApplication;
using desktop::WindowInfo;

WindowInfo window(int64_t id, int64_t pid, std::string title = "", double w = 400, double h = 300,
                  int64_t layer = 0) {
    return WindowInfo{.layer = layer,
                      .number = id,
                      .ownerPid = pid,
                      .bounds = Rect{0, 0, w, h},
                      .name = std::move(title)};
}

TEST(Pictureable, NeedsANormalLayerAnIdA32BitPidAndAtLeast80By60) {
    struct Case {
        const char* what;
        WindowInfo info;
        bool usable;
    } cases[] = {
        {"80 by 60", window(1, 2, "", 80, 60), true},
        {"79.5 wide", window(1, 2, "", 79.5, 200), false},
        {"59 high", window(1, 2, "", 200, 59), false},
        {"NaN wide", window(1, 2, "", NAN, 200), false},
        {"menu layer", window(1, 2, "", 400, 300, 101), false},
        {"no layer", WindowInfo{.number = 1, .ownerPid = 2, .bounds = Rect{0, 0, 400, 300}}, false},
        {"no id", WindowInfo{.layer = 0, .ownerPid = 2, .bounds = Rect{0, 0, 400, 300}}, false},
        {"no pid", WindowInfo{.layer = 0, .number = 1, .bounds = Rect{0, 0, 400, 300}}, false},
        {"pid beyond 32 bits", window(1, int64_t(1) << 32), false},
        {"no bounds", WindowInfo{.layer = 0, .number = 1, .ownerPid = 2}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureable(c.info).has_value(), c.usable) << c.what;
    auto untitled = pictureable(
        WindowInfo{.layer = 0, .number = 9, .ownerPid = 3, .bounds = Rect{5, 6, 100, 100}});
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->title, "");
    EXPECT_EQ(untitled->id, 9);
    EXPECT_EQ(untitled->pid, 3);
}

// The program is 500 and the host 400 (the fixture's ids).
struct FrontCase {
    const char* what;
    std::optional<RunningApplication> front;
    std::vector<WindowInfo> windows;
    std::optional<int64_t> exclude;
    std::optional<int32_t> prefer;
    nlohmann::json expected;  // the whole line
};

nlohmann::json line(int64_t id, int32_t pid, const char* app, const char* title,
                    const char* bundle) {
    return {{"kind", "window"}, {"windowId", id},       {"pid", pid},
            {"appName", app},   {"windowTitle", title}, {"bundleId", bundle}};
}

TEST(FrontWindow, ChoosesTheFrontWindowOfTheTargetProcessByEveryRule) {
    const RunningApplication host{400, "Olvex", "com.olvex.app"};
    const RunningApplication mail{10, "Mail", "com.apple.mail"};
    const RunningApplication notes{20, "Notes", "com.apple.Notes"};
    const nlohmann::json none = {{"kind", "none"}};
    FrontCase cases[] = {
        {"front app's front window",
         mail,
         {window(1, 20, "Note"), window(2, 10, "Inbox"), window(3, 10, "Draft")},
         {},
         {},
         line(2, 10, "Mail", "Inbox", "com.apple.mail")},
        {"another app in front: prefer-pid ignored",
         mail,
         {window(1, 20, "Note"), window(2, 10, "Inbox")},
         {},
         20,
         line(2, 10, "Mail", "Inbox", "com.apple.mail")},
        {"host in front, prefer-pid given",
         host,
         {window(1, 400, "Chat"), window(2, 10, "Inbox"), window(3, 20, "Note")},
         {},
         20,
         line(3, 20, "Notes", "Note", "com.apple.Notes")},
        {"host in front, preferred process without a window",
         host,
         {window(1, 10, "Inbox", 50, 50), window(2, 20, "Note")},
         {},
         10,
         line(2, 20, "Notes", "Note", "com.apple.Notes")},
        {"host in front: its Olvex Veska window skipped",
         host,
         {window(1, 400, "Olvex Veska"), window(2, 10, "Inbox")},
         {},
         {},
         line(2, 10, "Mail", "Inbox", "com.apple.mail")},
        {"host in front: its other windows count",
         host,
         {window(1, 400, "Settings"), window(2, 10, "Inbox")},
         {},
         {},
         line(1, 400, "Olvex", "Settings", "com.olvex.app")},
        {"front app without a qualifying window",
         mail,
         {window(1, 10, "Tiny", 40, 40), window(2, 10, "Menu", 400, 300, 24),
          window(3, 20, "Note")},
         {},
         {},
         line(3, 20, "Notes", "Note", "com.apple.Notes")},
        {"excluded front window",
         mail,
         {window(1, 10, "Inbox"), window(2, 10, "Draft")},
         1,
         {},
         line(2, 10, "Mail", "Draft", "com.apple.mail")},
        {"the program's own windows never",
         std::nullopt,
         {window(1, 500, "Me"), window(2, 20, "Note")},
         {},
         {},
         line(2, 20, "Notes", "Note", "com.apple.Notes")},
        {"owner gone: empty names",
         std::nullopt,
         {window(7, 99, "Orphan")},
         {},
         {},
         line(7, 99, "", "Orphan", "")},
        {"no qualifying window", mail, {window(1, 10, "Tiny", 10, 10)}, {}, {}, none},
        {"empty list", mail, {}, {}, {}, none},
    };
    for (const auto& c : cases) {
        testing::CaptureFixture f;
        f.workspace.frontmost = c.front;
        f.workspace.running = {{400, host}, {10, mail}, {20, notes}};
        f.windowServer.windows = c.windows;
        EXPECT_EQ(frontWindowLine(f.context, c.exclude, c.prefer), c.expected) << c.what;
    }
}

TEST(FrontWindow, AnUnreadableListIsEmptyAndTheModeWritesOneLine) {
    testing::CaptureFixture f;
    f.windowServer.windows = std::nullopt;
    EXPECT_EQ(frontWindow(f.context, {}, {}), 0);
    EXPECT_EQ(f.stdoutText(), "{\"kind\":\"none\"}\n");
    EXPECT_EQ(f.stderrText(), "");
}

TEST(FrontWindow, ATitleOfIllFormedUtf8IsStillWritten) {
    testing::CaptureFixture f;
    f.windowServer.windows = std::vector{window(3, 10, "caf\xE9")};
    EXPECT_EQ(frontWindow(f.context, {}, {}), 0);
    auto written = nlohmann::json::parse(f.stdoutText());
    EXPECT_EQ(written["windowTitle"], "caf\xEF\xBF\xBD");
}

TEST(ScreenAccess, ReportsWhatTheSystemAnswers) {
    for (bool granted : {true, false}) {
        testing::CaptureFixture f;
        f.windowServer.screenCaptureGranted = granted;
        EXPECT_EQ(requestScreenAccess(f.context), 0);
        EXPECT_EQ(nlohmann::json::parse(f.stdoutText()),
                  (nlohmann::json{{"kind", "screen-access"}, {"granted", granted}}));
        EXPECT_EQ(f.windowServer.accessRequests, 1);
    }
}

TEST(DetectMedia, ActiveOnlyWhenTheDefaultOutputRunsSomewhere) {
    struct Case {
        const char* what;
        std::optional<AudioObjectID> output;
        std::optional<uint32_t> running;
        bool active;
    } cases[] = {
        {"running", 7, 1, true},
        {"idle", 7, 0, false},
        {"unreadable running state", 7, std::nullopt, false},
        {"no default output", std::nullopt, 1, false},
        {"default output 0", 0, 1, false},
    };
    for (const auto& c : cases) {
        testing::CaptureFixture f;
        f.audio.defaultOutput = c.output;
        f.audio.deviceTable[c.output.value_or(0)].runningSomewhere = c.running;
        EXPECT_EQ(detectMediaActive(f.context), 0);
        EXPECT_EQ(f.stdoutText(), c.active ? "{\"active\":true}\n" : "{\"active\":false}\n")
            << c.what;
    }
}

}  // namespace
}  // namespace olvex::capture
