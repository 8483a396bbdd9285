#include "access/privacy_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/failure.h"
#include "platform/fake/fake_platform.h"
#include "platform/services.h"
#include "platform/testing/scoped_home.h"
#include "support/testing/manual_clock.h"

namespace olvex {
namespace {

using platform::ProtectedService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

Failure accessFailure(PlatformContext context, AppleApp app,
                      std::chrono::milliseconds limit = kPromptLimit) {
    try {
        ensureAccess(context, app, limit);
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "access was granted";
    return {};
}

TEST(AccessWord, EveryStatusNumber) {
    const std::pair<int, const char*> cases[] = {
        {0, "not_asked"},  {1, "restricted"}, {2, "denied"},   {3, "granted"},
        {4, "write_only"}, {5, "unknown"},    {-1, "unknown"}, {1000, "unknown"},
    };
    for (auto [status, word] : cases) EXPECT_EQ(accessWord(status), word) << status;

    fake::FakePrivacy privacy;
    privacy.statuses[ProtectedService::reminders] = 4;
    EXPECT_EQ(accessCode(privacy, AppleApp::reminders), 4);
    EXPECT_EQ(accessWord(privacy, AppleApp::reminders), "write_only");
    EXPECT_EQ(accessWord(privacy, AppleApp::calendar), "granted");
}

TEST(EnsureAccess, FullAccessReturnsWithoutAsking) {
    fake::FakePlatform platform;
    PlatformContext context = platform.context();
    for (AppleApp app : {AppleApp::calendar, AppleApp::reminders, AppleApp::contacts}) {
        EXPECT_NO_THROW(ensureAccess(context, app));
    }
    EXPECT_THAT(platform.privacy.requests, IsEmpty());
    EXPECT_EQ(platform.eventStore.resets, 0);
}

TEST(EnsureAccess, AnsweredStatusesFailWithTheirMessages) {
    struct Case {
        AppleApp app;
        int status;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {AppleApp::calendar, 2, "denied",
         "Calendar access is off. The owner turns it on in System Settings > Privacy & Security "
         "> Calendars."},
        {AppleApp::contacts, 2, "denied",
         "Contacts access is off. The owner turns it on in System Settings > Privacy & Security "
         "> Contacts."},
        {AppleApp::reminders, 9, "denied",
         "Reminders access is off. The owner turns it on in System Settings > Privacy & Security "
         "> Reminders."},
        {AppleApp::reminders, 1, "restricted",
         "This Mac's settings (a profile or Screen Time) block Reminders access."},
        {AppleApp::calendar, 4, "write_only",
         "Olvex may only add events. To read or change them, the owner sets Full Access in "
         "System Settings > Privacy & Security > Calendars."},
        {AppleApp::contacts, -3, "denied",
         "Contacts access is off. The owner turns it on in System Settings > Privacy & Security "
         "> Contacts."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake::FakePlatform platform;
        platform.privacy.statuses[protectedService(c.app)] = c.status;
        // A prompt answer is there, but only a status of 0 may ask.
        platform.privacy.prompts[protectedService(c.app)] = {3};
        Failure failure = accessFailure(platform.context(), c.app);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_THAT(platform.privacy.requests, IsEmpty());
    }
}

TEST(EnsureAccess, NeverAskedAsksOnceAndDecidesByTheNewStatus) {
    struct Case {
        AppleApp app;
        std::optional<int> answer;
        std::string code;  // empty: access granted
    };
    const Case cases[] = {
        {AppleApp::calendar, 3, ""},           {AppleApp::reminders, 3, ""},
        {AppleApp::contacts, 3, ""},           {AppleApp::calendar, 2, "denied"},
        {AppleApp::contacts, 4, "write_only"}, {AppleApp::reminders, std::nullopt, "not_asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(displayName(c.app) + " " + c.code);
        fake::FakePlatform platform;
        ProtectedService service = protectedService(c.app);
        platform.privacy.statuses[service] = 0;
        platform.privacy.prompts[service] = {c.answer};
        if (c.code.empty()) {
            PlatformContext context = platform.context();
            EXPECT_NO_THROW(ensureAccess(context, c.app));
        } else {
            EXPECT_EQ(accessFailure(platform.context(), c.app).code, c.code);
        }
        EXPECT_THAT(platform.privacy.requests, ElementsAre(service));
        // The event store forgets what it knew after every calendar or reminders request.
        EXPECT_EQ(platform.eventStore.resets, c.app == AppleApp::contacts ? 0 : 1);
    }
}

TEST(EnsureAccess, UnansweredPromptIsNotAsked) {
    const std::pair<AppleApp, std::string> cases[] = {
        {AppleApp::calendar,
         "macOS did not ask for Calendar access, or the prompt had no answer in two minutes. It "
         "asks only when the app that started this command carries the Calendar permission text, "
         "so run it from Olvex, then answer the prompt."},
        {AppleApp::contacts,
         "macOS did not ask for Contacts access, or the prompt had no answer in two minutes. It "
         "asks only when the app that started this command carries the Contacts permission text, "
         "so run it from Olvex, then answer the prompt."},
    };
    for (const auto& [app, message] : cases) {
        fake::FakePlatform platform;
        platform.privacy.statuses[protectedService(app)] = 0;
        Failure failure = accessFailure(platform.context(), app);
        EXPECT_EQ(failure.code, "not_asked");
        EXPECT_EQ(failure.message, message);
    }
}

TEST(EnsureAccess, PromptWithoutAnswerGivesUpAtTheLimit) {
    fake::FakePlatform platform;
    platform.privacy.statuses[ProtectedService::reminders] = 0;
    platform.privacy.promptHangs = true;
    // On the real clock, with a short limit.
    PlatformContext context{platform.eventStore, platform.contactStore, platform.privacy,
                            platform.automation};
    auto start = std::chrono::steady_clock::now();
    Failure failure = accessFailure(context, AppleApp::reminders, 150ms);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(failure.code, "not_asked");
    EXPECT_GE(waited, 150ms);
    EXPECT_EQ(platform.eventStore.resets, 1);  // reset after a time-out too
}

TEST(EnsureAccess, PromptWithoutAnswerWaitsTheWholeTwoMinutes) {
    fake::FakePlatform platform;
    platform.privacy.statuses[ProtectedService::calendar] = 0;
    platform.privacy.promptHangs = true;
    EXPECT_EQ(accessFailure(platform.context(), AppleApp::calendar).code, "not_asked");
    EXPECT_EQ(platform.clock.waits(), std::vector<support::Clock::duration>{kPromptLimit});
    EXPECT_EQ(platform.eventStore.resets, 1);
}

// A permission prompt answered on a thread of its own, after a delay.
class LatePrivacy : public platform::Privacy {
  public:
    explicit LatePrivacy(std::chrono::milliseconds delay) : delay_(delay) {}
    ~LatePrivacy() override {
        if (answerer_.joinable()) answerer_.join();
    }
    int authorizationStatus(ProtectedService) override { return status_.load(); }
    void requestAccess(ProtectedService, std::function<void()> answered) override {
        answerer_ = std::thread([this, answered = std::move(answered)] {
            std::this_thread::sleep_for(delay_);
            status_ = 3;
            answered();
        });
    }
    int probeOpen(const std::string&) override { return 0; }

  private:
    std::chrono::milliseconds delay_;
    std::atomic<int> status_{0};
    std::thread answerer_;
};

TEST(EnsureAccess, AnswerFromAnotherThreadEndsTheWait) {
    fake::FakePlatform platform;
    LatePrivacy privacy(30ms);
    PlatformContext context{platform.eventStore, platform.contactStore, privacy,
                            platform.automation};
    auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(ensureAccess(context, AppleApp::calendar, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// A permission prompt the user answers `after` the request, in clock time.
class ClockedPrivacy : public platform::Privacy {
  public:
    ClockedPrivacy(support::ManualClock& clock, support::Clock::duration after)
        : clock_(clock), after_(after) {}
    int authorizationStatus(ProtectedService) override { return status_; }
    void requestAccess(ProtectedService, std::function<void()> answered) override {
        clock_.at(clock_.elapsed() + after_, [this, answered = std::move(answered)] {
            status_ = 3;
            answered();
        });
    }
    int probeOpen(const std::string&) override { return 0; }

  private:
    support::ManualClock& clock_;
    support::Clock::duration after_;
    int status_ = 0;
};

TEST(EnsureAccess, AnAnswerCountsUntilTheLimitAndIsHarmlessAfterIt) {
    struct Case {
        support::Clock::duration after;
        std::string code;  // empty: access granted
        support::Clock::duration waited;
    };
    const Case cases[] = {
        {30s, "", 30s},
        {kPromptLimit - 1ms, "", kPromptLimit - 1ms},
        {kPromptLimit, "", kPromptLimit},  // an answer at the limit still counts
        {kPromptLimit + 1ms, "not_asked", kPromptLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.count());
        fake::FakePlatform platform;
        ClockedPrivacy privacy(platform.clock, c.after);
        PlatformContext context{
            platform.eventStore, platform.contactStore, privacy, platform.automation, {},
            platform.clock};
        if (c.code.empty()) {
            EXPECT_NO_THROW(ensureAccess(context, AppleApp::contacts));
        } else {
            EXPECT_EQ(accessFailure(context, AppleApp::contacts).code, c.code);
        }
        EXPECT_EQ(platform.clock.waits(), std::vector<support::Clock::duration>{c.waited});
        // The completion handler may still run after ensureAccess returned.
        platform.clock.advance(1s);
        EXPECT_EQ(accessWord(privacy, AppleApp::contacts), "granted");
    }
}

// The Linux backend's simulated prompt, with the real two-minute limit in place.
TEST(EnsureAccess, LinuxProfilePromptAnswersWithoutWaiting) {
    namespace fs = std::filesystem;
    platform::testing::ScopedHome home;
    fs::path decisions = home.path() / "Library/Application Support/com.apple.TCC/decisions.json";
    fs::create_directories(decisions.parent_path());

    struct Case {
        std::string file;
        std::string code;  // empty: access granted
    };
    const Case cases[] = {
        {R"({"contacts": {"status": 0}})", "not_asked"},
        {R"({"contacts": {"status": 0, "prompt": "none"}})", "not_asked"},
        {R"({"contacts": {"status": 0, "prompt": "granted"}})", ""},
        {R"({"contacts": {"status": 0, "prompt": "denied"}})", "denied"},
        {R"({"contacts": 4})", "write_only"},
        {R"({"contacts": {"status": 0, "prompt": "granted"})", "denied"},  // malformed
        {"{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(decisions) << c.file;
        platform::Services backends(home.path());
        PlatformContext context = backends.context();
        auto start = std::chrono::steady_clock::now();
        if (c.code.empty()) {
            EXPECT_NO_THROW(ensureAccess(context, AppleApp::contacts));
        } else {
            EXPECT_EQ(accessFailure(context, AppleApp::contacts).code, c.code);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    }
}

}  // namespace
}  // namespace olvex
