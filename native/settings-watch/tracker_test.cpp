#include "tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/fake/fake_desktop.h"
#include "support/testing/manual_clock.h"

namespace olvex::settingswatch {
namespace {

using namespace std::chrono_literals;
using desktop::Rect;
using desktop::WindowInfo;

constexpr int32_t settingsPid = 4242;

WindowInfo window(Rect bounds, int64_t pid = settingsPid, int64_t layer = 0) {
    return WindowInfo{.layer = layer, .number = 1, .ownerPid = pid, .bounds = bounds};
}

desktop::RunningApplication settingsApp(int32_t pid = settingsPid) {
    return {.processIdentifier = pid,
            .localizedName = "System Settings",
            .bundleIdentifier = settingsBundleIdentifier};
}

bool sameRect(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (!a || !b) return !a && !b;
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

TEST(FormatLine, PrintsTheFourLines) {
    EXPECT_EQ(formatLine({LineKind::waiting}), R"({"kind":"waiting"})");
    EXPECT_EQ(formatLine({LineKind::unavailable}), R"({"kind":"unavailable"})");
    EXPECT_EQ(formatLine({LineKind::closed}), R"({"kind":"closed"})");
    EXPECT_EQ(formatLine({LineKind::frame, {10, -20, 800, 600}}),
              R"({"height":600,"kind":"frame","width":800,"x":10,"y":-20})");
    EXPECT_EQ(formatLine({LineKind::frame, {0.5, 22.25, 640.5, 480}}),
              R"({"height":480,"kind":"frame","width":640.5,"x":0.5,"y":22.25})");
}

TEST(ChooseSettingsWindow, KeepsOnlyLargeNormalWindowsOfTheProcess) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        WindowInfo window;
        bool kept;
    };
    const Case cases[] = {
        {"large enough", window({0, 0, 321, 241}), true},
        {"exactly 320 wide", window({0, 0, 320, 400}), false},
        {"exactly 240 high", window({0, 0, 400, 240}), false},
        {"fractionally above both bounds", window({0, 0, 320.5, 240.5}), true},
        {"another process", window({0, 0, 800, 600}, settingsPid + 1), false},
        {"the pid beyond 32 bits", window({0, 0, 800, 600}, settingsPid + (int64_t(1) << 32)),
         false},
        {"a floating panel", window({0, 0, 800, 600}, settingsPid, desktop::layer::floating),
         false},
        {"a menu", window({0, 0, 800, 600}, settingsPid, desktop::layer::popUpMenu), false},
        {"no owner", WindowInfo{.layer = 0, .bounds = Rect{0, 0, 800, 600}}, false},
        {"no layer", WindowInfo{.ownerPid = settingsPid, .bounds = Rect{0, 0, 800, 600}}, false},
        {"no bounds", WindowInfo{.layer = 0, .ownerPid = settingsPid}, false},
        {"a bound that is not a number", window({nan, 0, 800, 600}), false},
        {"an infinite size", window({0, 0, INFINITY, 600}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSettingsWindow({c.window}, settingsPid).has_value(), c.kept) << c.what;
}

TEST(ChooseSettingsWindow, TakesTheLargestAreaAndTheFrontMostAmongEquals) {
    std::vector<WindowInfo> windows = {
        window({0, 0, 400, 300}),                     // 120000
        window({5, 5, 1000, 1000}, settingsPid + 1),  // another process
        window({10, 10, 600, 400}),                   // 240000, the first of the largest
        window({20, 20, 400, 600}),                   // 240000, behind it
        window({0, 0, 2000, 2000}, settingsPid, 3),   // a panel
        window({30, 30, 500, 300}),                   // 150000
    };
    EXPECT_TRUE(sameRect(chooseSettingsWindow(windows, settingsPid), Rect{10, 10, 600, 400}));
    EXPECT_FALSE(chooseSettingsWindow({}, settingsPid));
}

TEST(ChooseSettingsWindow, ReportsTheMinimumCornerOfAFlippedRectangle) {
    EXPECT_TRUE(sameRect(chooseSettingsWindow({window({900, 700, -800, -600})}, settingsPid),
                         Rect{100, 100, 800, 600}));
}

class TrackerRun : public ::testing::Test {
  protected:
    // Runs the tracker to its end; gives its exit status. Each line is kept with the time
    // since the start at which it was written.
    int run() {
        return runTracker(clock, workspace, windowServer, [this](std::string_view line) {
            lines.emplace_back(clock.elapsed(), std::string(line));
            return writable;
        });
    }
    void openSettings(std::vector<WindowInfo> windows, int32_t pid = settingsPid) {
        workspace.running[pid] = settingsApp(pid);
        windowServer.windows = std::move(windows);
    }
    void quitSettings() {
        workspace.running.clear();
        windowServer.windows = std::vector<WindowInfo>{};
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const auto& [time, line] : lines) all.push_back(line);
        return all;
    }

    support::ManualClock clock;
    fake::FakeWorkspace workspace;
    fake::FakeWindowServer windowServer;
    std::vector<std::pair<support::Clock::duration, std::string>> lines;
    bool writable = true;
};

const std::string waiting = R"({"kind":"waiting"})";
const std::string unavailable = R"({"kind":"unavailable"})";
const std::string closed = R"({"kind":"closed"})";
const std::string frame800 = R"({"height":600,"kind":"frame","width":800,"x":0,"y":25})";

TEST_F(TrackerRun, WaitsEveryHalfSecondAndEndsSilentlyAtTwoMinutes) {
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(lines.size(), 240u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, i * 500ms) << i;
        EXPECT_EQ(lines[i].second, waiting) << i;
    }
    EXPECT_EQ(clock.elapsed(), 120s) << "the sample at the deadline ends the program";
    EXPECT_EQ(windowServer.listReads, 0);
}

TEST_F(TrackerRun, FollowsSettingsFromOpeningToClosing) {
    clock.at(1200ms, [this] { openSettings({window({0, 25, 320, 600})}); });
    clock.at(2200ms, [this] { windowServer.windows = {window({0, 25, 800, 600})}; });
    clock.at(3000ms, [this] { windowServer.windows.reset(); });
    clock.at(3600ms, [this] { quitSettings(); });
    clock.at(4100ms, [this] { openSettings({window({0, 25, 800, 600})}); });

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           waiting, waiting, waiting,  // 0, 0.5, 1.0
                           unavailable, unavailable,   // 1.5, 2.0: only a 320-wide window
                           frame800,                   // 2.5
                           unavailable, unavailable,   // 3.0, 3.5: the list cannot be read
                           closed,                     // 4.0
                       }));
    EXPECT_EQ(clock.elapsed(), 4s) << "the program ends right after closed";
}

TEST_F(TrackerRun, SettingsAlreadyOpenGiveAFrameFirst) {
    openSettings({window({0, 0, 200, 100}), window({0, 25, 800, 600})});
    clock.at(1000ms, [this] { quitSettings(); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{frame800, frame800, closed}));
}

TEST_F(TrackerRun, SettingsWatchedUntilTheDeadlineEndWithoutClosed) {
    openSettings({window({0, 25, 800, 600})});
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(lines.size(), 240u);
    EXPECT_EQ(lines.back(), std::pair(support::Clock::duration(119500ms), frame800));
}

TEST_F(TrackerRun, ALateSampleSkipsTheFiringsItMissed) {
    clock.at(1000ms, [this] { clock.advance(1300ms); });
    EXPECT_EQ(run(), 0);
    ASSERT_GE(lines.size(), 5u);
    const support::Clock::duration expected[] = {0ms, 500ms, 2300ms, 2500ms, 3000ms};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].first, expected[i]) << i;
    EXPECT_EQ(lines.size(), 240u - 2) << "the firings due at 1.0, 1.5 and 2.0 became one, at 2.3";
    EXPECT_EQ(clock.elapsed(), 120s);
}

TEST_F(TrackerRun, ALineThatCannotBeWrittenEndsTheProgram) {
    writable = false;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(texts(), std::vector<std::string>{waiting});
}

}  // namespace
}  // namespace olvex::settingswatch
