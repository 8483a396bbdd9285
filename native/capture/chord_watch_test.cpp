#include "capture/chord_watch.h"

#include <gtest/gtest.h>

#include "capture/platform/input_monitor.h"
#include "capture/testing/capture_fixture.h"

namespace olvex::capture {
namespace {

using namespace modifier;
constexpr uint64_t L = leftCommandMask, R = rightCommandMask;

TEST(Chord, IsDownWhenTheRelevantFlagsAreExactlyTheChords) {
    struct Case {
        Chord chord;
        uint64_t flags;
        bool down;
    } cases[] = {
        {Chord::optCmd, option | command | L, true},
        {Chord::optCmd, option | command | capsLock | numericPad | help, true},
        {Chord::optCmd, option | command | shift, false},
        {Chord::optCmd, option | command | function, false},
        {Chord::optCmd, option, false},
        {Chord::ctrlOpt, control | option, true},
        {Chord::ctrlOpt, control | option | command, false},
        {Chord::bothCommand, command | L | R, true},
        {Chord::bothCommand, command | L, false},
        {Chord::bothCommand, command | R, false},
        {Chord::bothCommand, command | option | L | R, false},
        {Chord::bothCommand, L | R, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDown(c.chord, c.flags), c.down) << chordName(c.chord) << " " << c.flags;
}

// Feeds a script of events: a number is a flags-changed event, "key" a key-down. Gives the
// lines written, joined by spaces.
std::string play(Chord chord, std::initializer_list<std::variant<uint64_t, const char*>> events) {
    ChordWatchState state;
    std::string lines;
    for (const auto& event : events) {
        std::optional<std::string_view> line =
            std::holds_alternative<uint64_t>(event)
                ? onFlagsChanged(state, chord, std::get<uint64_t>(event))
                : onKeyDown(state);
        if (!line) continue;
        if (!lines.empty()) lines += ' ';
        lines += *line;
    }
    return lines;
}

TEST(ChordWatch, FollowsTheStateTable) {
    // Option down, Command down, Option up, Command up.
    EXPECT_EQ(play(Chord::optCmd, {option, option | command | L, command | L, uint64_t(0)}),
              "down up");
    // Shift held first never gives down; Shift added while held releases.
    EXPECT_EQ(play(Chord::optCmd, {shift, shift | option, shift | option | command}), "");
    EXPECT_EQ(play(Chord::optCmd, {option | command, option | command | shift}), "down up");
    // Caps Lock on changes nothing; toggling it while held is silent.
    EXPECT_EQ(play(Chord::optCmd, {capsLock | option, capsLock | option | command, option | command,
                                   capsLock | option | command, capsLock}),
              "down up");
    // A key while held cancels once; the release is silent; the next press is normal.
    EXPECT_EQ(play(Chord::optCmd,
                   {option | command, "key", "key", option, uint64_t(0), option | command, option}),
              "down cancel down up");
    // Keys while not held are ignored.
    EXPECT_EQ(play(Chord::optCmd, {"key", option, "key", uint64_t(0)}), "");
    // Both Command keys: one alone never, the second one does, releasing either ends it.
    EXPECT_EQ(play(Chord::bothCommand, {command | L, command | L | R, command | R}), "down up");
    EXPECT_EQ(play(Chord::bothCommand, {command | R, command | L | R, command | L, uint64_t(0)}),
              "down up");
    // Adding Command to ctrl-opt releases it.
    EXPECT_EQ(play(Chord::ctrlOpt, {control, control | option, control | option | command}),
              "down up");
}

TEST(ChordWatch, ActivationsOfOtherApplicationsAreReportedEveryTime) {
    auto app = [](int32_t pid) { return desktop::RunningApplication{.processIdentifier = pid}; };
    EXPECT_EQ(activationLine(app(77), 500, 400), "app 77");
    for (int32_t pid : {0, -3, 500, 400}) EXPECT_FALSE(activationLine(app(pid), 500, 400)) << pid;
    EXPECT_FALSE(activationLine(std::nullopt, 500, 400));
}

TEST(ChordWatch, TheModeWritesReadyThenEventLinesUntilStandardInputEnds) {
    testing::CaptureFixture f;
    f.workspace.frontmost = desktop::RunningApplication{.processIdentifier = 400};  // the host
    f.start([](Context& c) { return watchChord(c, Chord::ctrlOpt); });
    EXPECT_EQ(f.readLine(), "ready");
    f.inputMonitor.flagsChanged(control);
    f.inputMonitor.flagsChanged(control | option);
    EXPECT_EQ(f.readLine(), "down");
    f.inputMonitor.keyDown();
    EXPECT_EQ(f.readLine(), "cancel");
    f.workspace.activate(desktop::RunningApplication{.processIdentifier = 42});
    EXPECT_EQ(f.readLine(), "app 42");
    f.workspace.activate(desktop::RunningApplication{.processIdentifier = 400});
    f.workspace.activate(desktop::RunningApplication{.processIdentifier = 42});
    EXPECT_EQ(f.readLine(), "app 42");
    f.inputMonitor.flagsChanged(0);
    f.closeStdin();
    EXPECT_EQ(f.status(), 0);
    EXPECT_EQ(f.stdoutText(), "");
}

TEST(ChordWatch, TheFrontApplicationAtStartIsReportedBeforeReady) {
    testing::CaptureFixture f;
    f.workspace.frontmost = desktop::RunningApplication{.processIdentifier = 31};
    f.start([](Context& c) { return watchChord(c, Chord::optCmd); });
    EXPECT_EQ(f.readLine(), "app 31");
    EXPECT_EQ(f.readLine(), "ready");
    f.closeStdin();
    EXPECT_EQ(f.status(), 0);
}

TEST(ChordWatch, WithoutTheModifierMonitorItWritesUnavailableAndEndsWithStatus1) {
    testing::CaptureFixture f;
    f.inputMonitor.flagsInstallable = false;
    f.start([](Context& c) { return watchChord(c, Chord::optCmd); });
    EXPECT_EQ(f.status(), 1);
    EXPECT_EQ(f.stdoutText(), "unavailable\n");
    EXPECT_EQ(f.stderrText(), "");
}

}  // namespace
}  // namespace olvex::capture
