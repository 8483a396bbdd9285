#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "frame/arguments.h"
#include "frame/failure.h"
#include "frame/testing/test_data.h"
#include "platform/fake/fake_platform.h"
#include "stores/applescript_runner.h"

namespace olvex {
namespace {

using platform::AppleEventDescriptor;
using platform::ScriptError;

// The two scripts that send, as Messages must receive them.
const std::string kRecipientScript = testing::testData("send-to-recipient.applescript");
const std::string kChatScript = testing::testData("send-to-chat.applescript");

class MessagesSendTest : public ::testing::Test {
  protected:
    Json send(const std::vector<std::string>& words) {
        std::vector<std::string> line = {"messages", "send"};
        line.insert(line.end(), words.begin(), words.end());
        PlatformContext context = platform.context();
        // The mode map is never consulted by sending; a map that switches contacts off shows it.
        return dispatchCommand(context, "messages", "send", Arguments::parse(line),
                               AppModes{{"messages", AppMode::act}});
    }
    Failure failure(const std::vector<std::string>& words) {
        try {
            send(words);
        } catch (const Failure& f) {
            return f;
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    fake::FakePlatform platform;
};

// A printed instant: local time with its offset, or Z.
constexpr const char* kStamp =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})";

TEST_F(MessagesSendTest, RecipientGoesOverIMessageUnlessSmsIsAsked) {
    platform.automation.defaultAnswer = AppleEventDescriptor::text("+14155550100");
    const Json sent = send({"--to", "+1 (415) 555-0100", "--body", "On my way"});
    EXPECT_EQ(sent["sent"], true);
    EXPECT_EQ(sent["to"], "+1 (415) 555-0100");
    EXPECT_EQ(sent["service"], "imessage");
    EXPECT_THAT(sent["sent_at"].get<std::string>(), ::testing::MatchesRegex(kStamp));
    EXPECT_EQ(sent.size(), 4u);
    const auto runs = platform.automation.subroutineRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].source, kRecipientScript);
    EXPECT_EQ(platform.automation.argumentsOf(0),
              (std::vector<std::string>{"+1 (415) 555-0100", "On my way", "imessage"}));

    const Json sms = send({"--to", "+14155550100", "--body", "hi", "--service", "sms"});
    EXPECT_EQ(sms["service"], "sms");
    EXPECT_EQ(platform.automation.argumentsOf(1),
              (std::vector<std::string>{"+14155550100", "hi", "sms"}));
}

TEST_F(MessagesSendTest, ChatGetsTheChatScriptAndItsReferenceBack) {
    // Quotes and script words in the body travel as an argument, never as script source.
    const std::string body = "say \"hi\" & end tell";
    const Json sent = send({"--chat", "iMessage;+;chat42", "--body", body, "--to", ""});
    EXPECT_EQ(
        sent,
        (Json{{"sent", true}, {"chat_ref", "iMessage;+;chat42"}, {"sent_at", sent["sent_at"]}}));
    EXPECT_THAT(sent["sent_at"].get<std::string>(), ::testing::MatchesRegex(kStamp));
    ASSERT_EQ(platform.automation.subroutineRuns().size(), 1u);
    EXPECT_EQ(platform.automation.subroutineRuns()[0].source, kChatScript);
    EXPECT_EQ(platform.automation.argumentsOf(0),
              (std::vector<std::string>{"iMessage;+;chat42", body}));
}

TEST_F(MessagesSendTest, NotFoundMessagesNameTheServiceOrTheChat) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"--to", "jo@example.com", "--body", "x"},
         "Could not find an active iMessage account or recipient \"jo@example.com\" in Messages."},
        {{"--to", "+14155550100", "--body", "x", "--service", "sms"},
         "Could not find an active SMS account or recipient \"+14155550100\" in Messages."},
        {{"--chat", "iMessage;-;gone", "--body", "x"},
         "No chat has this id. Search again with `olvex-apple messages chats` and use the "
         "chat_ref it returns."},
    };
    for (int number : {-1728, -1719}) {
        for (const auto& c : cases) {
            platform.automation.answers.push_back(
                ScriptError{number, "Can't get participant.", {}});
            const Failure f = failure(c.words);
            EXPECT_EQ(f.code, "not_found");
            EXPECT_EQ(f.message, c.message);
        }
    }
}

TEST_F(MessagesSendTest, AutomationErrorsSurfaceAsTheRunnerMapsThem) {
    struct Case {
        int64_t number;
        std::string code;
        std::string message;
    } cases[] = {
        {-1743, "automation_denied",
         "Olvex is not allowed to control Messages. Turn it on in System Settings > Privacy & "
         "Security > Automation > Olvex."},
        {-1744, "automation_not_asked",
         "macOS did not grant Messages Automation permission. Run this from Olvex and allow "
         "Messages when prompted."},
        {-1708, "failed", "Messages failed: Messages got an error: Can't send."},
    };
    for (const auto& c : cases) {
        platform.automation.answers.push_back(
            ScriptError{c.number, "Messages got an error: Can't send.", {}});
        const Failure f = failure({"--to", "+14155550100", "--body", "x"});
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.message, c.message);
    }
}

TEST_F(MessagesSendTest, NotRunningLaunchesMessagesOnceThenGivesUp) {
    platform.automation.answers = {ScriptError{-600, {}, {}}, ScriptError{-600, {}, {}}};
    const Failure f = failure({"--chat", "iMessage;-;x", "--body", "x"});
    EXPECT_EQ(f.code, "unavailable");
    EXPECT_EQ(f.message, "Messages is not running or could not be reached.");
    ASSERT_EQ(platform.automation.runs.size(), 3u);
    EXPECT_EQ(platform.automation.runs[1].source,
              "tell application id \"com.apple.MobileSMS\" to launch");
    EXPECT_EQ(platform.clock.elapsed(), kLaunchWait);  // the context's clock times the wait

    platform.automation.runs.clear();
    platform.automation.answers = {ScriptError{-600, {}, {}}};
    EXPECT_EQ(send({"--chat", "iMessage;-;x", "--body", "x"})["sent"], true);
    EXPECT_EQ(platform.automation.subroutineRuns().size(), 2u);
}

TEST_F(MessagesSendTest, UsageChecksRunBeforeAnyScript) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"--to", "+14155550100"}, "--body is required."},
        {{"--to", "+14155550100", "--body", ""}, "--body is required."},
        {{"--body", "x"}, "Provide exactly one of --to or --chat."},
        {{"--body", "x", "--to", "", "--chat", ""}, "Provide exactly one of --to or --chat."},
        {{"--body", "x", "--to", "a", "--chat", "b"}, "Provide exactly one of --to or --chat."},
        {{"--body", "x", "--to", "a", "--service", "SMS"}, "--service is imessage or sms."},
        {{"--body", "x", "--to", "a", "--service", ""}, "--service is imessage or sms."},
        {{"--body", "x", "--chat", "b", "--service", "sms"},
         "Use --service only with --to, not --chat."},
    };
    for (const auto& c : cases) {
        const Failure f = failure(c.words);
        EXPECT_EQ(f.code, "usage");
        EXPECT_EQ(f.message, c.message);
    }
    EXPECT_TRUE(platform.automation.runs.empty());
}

TEST_F(MessagesSendTest, UnknownVerbIsNamedExactly) {
    PlatformContext context = platform.context();
    for (const std::string verb : {"Send", "Chats"}) {
        try {
            dispatchCommand(context, "messages", verb, Arguments::parse({"messages", verb}),
                            std::nullopt);
            ADD_FAILURE() << verb;
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, "usage");
            EXPECT_EQ(f.message, "Unknown messages verb " + verb + ".");
        }
    }
}

}  // namespace
}  // namespace olvex
