#include "capture/command_line.h"

#include <gtest/gtest.h>

#include "capture/run.h"
#include "capture/testing/capture_fixture.h"

namespace olvex::capture {
namespace {

using Mode = Invocation::Mode;

TEST(CommandLine, OnlyTheExactFirstWordChoosesTheMode) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{}, Mode::usage},
        {{"--watch"}, Mode::watch},
        {{"--front-window"}, Mode::frontWindow},
        {{"--request-screen-access"}, Mode::requestScreenAccess},
        {{"--detect-media"}, Mode::detectMedia},
        {{"--mic", "--system"}, Mode::mic},
        {{"--system"}, Mode::system},
        {{"--MIC"}, Mode::usage},
        {{"mic"}, Mode::usage},
        {{"--mic "}, Mode::usage},
        {{"", "--mic"}, Mode::usage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommandLine(c.args).mode, c.mode) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, TheChordIsReadOnlyRightAfterWatch) {
    struct Case {
        std::vector<std::string> args;
        Chord chord;
    } cases[] = {
        {{"--watch"}, Chord::optCmd},
        {{"--watch", "--chord"}, Chord::optCmd},
        {{"--watch", "--chord", "ctrl-opt"}, Chord::ctrlOpt},
        {{"--watch", "--chord", "both-command", "x"}, Chord::bothCommand},
        {{"--watch", "--chord", "Ctrl-Opt"}, Chord::optCmd},
        {{"--watch", "--chord", "shift"}, Chord::optCmd},
        {{"--watch", "x", "--chord", "ctrl-opt"}, Chord::optCmd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommandLine(c.args).chord, c.chord) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, FrontWindowOptionsTakeWholeIntegersThatFitAndTheLastOccurrenceWins) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<int64_t> exclude;
        std::optional<int32_t> prefer;
    } cases[] = {
        {{"--front-window", "--exclude-window-id", "12", "--prefer-pid", "77"}, 12, 77},
        {{"--front-window", "--prefer-pid", "77", "--exclude-window-id", "+7"}, 7, 77},
        {{"--front-window", "--exclude-window-id", "12", "--exclude-window-id", "x"}, {}, {}},
        {{"--front-window", "--exclude-window-id", "12", "--exclude-window-id", "13"}, 13, {}},
        {{"--front-window", "--prefer-pid", "4294967296"}, {}, {}},
        {{"--front-window", "--prefer-pid", "2147483647"}, {}, 2147483647},
        {{"--front-window", "--prefer-pid", "-2147483648"}, {}, -2147483648},
        {{"--front-window", "--prefer-pid", "-2147483649"}, {}, {}},
        {{"--front-window", "--exclude-window-id", "-9223372036854775808"}, INT64_MIN, {}},
        {{"--front-window", "--exclude-window-id", "9223372036854775808"}, {}, {}},
        {{"--front-window", "--prefer-pid"}, {}, {}},
        {{"--front-window", "junk", "--prefer-pid", "5"}, {}, 5},
        // The option word as a value is taken as that value (and is no number).
        {{"--front-window", "--prefer-pid", "--exclude-window-id", "3"}, {}, {}},
    };
    for (const auto& c : cases) {
        Invocation invocation = parseCommandLine(c.args);
        EXPECT_EQ(invocation.excludeWindowId, c.exclude) << ::testing::PrintToString(c.args);
        EXPECT_EQ(invocation.preferPid, c.prefer) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLine, IntegersAreAnOptionalSignAndDigitsOnly) {
    for (const char* bad : {"", " 1", "1 ", "+", "-", "1e3", "0x10", "１", "+-1", "1.0"})
        EXPECT_FALSE(parseInteger(bad, INT64_MIN, INT64_MAX)) << bad;
    EXPECT_EQ(parseInteger("-0", INT64_MIN, INT64_MAX), 0);
    EXPECT_EQ(parseInteger("007", INT64_MIN, INT64_MAX), 7);
}

TEST(Run, UnknownModesWriteTheUsageToStandardErrorWithStatus64) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--Watch"}, {"watch"}, {"--help"}}) {
        testing::CaptureFixture fixture;
        EXPECT_EQ(run(fixture.context, args), 64);
        EXPECT_EQ(fixture.stderrText(), std::string(usageText) + "\n");
        EXPECT_EQ(fixture.stdoutText(), "");
    }
}

}  // namespace
}  // namespace olvex::capture
