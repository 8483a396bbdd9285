#include "support/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/testing/manual_clock.h"

namespace olvex::support {
namespace {

using namespace std::chrono_literals;

TEST(SteadyClock, WaitEndsWhenTheSignalIsRaisedOrAtTheDeadline) {
    Clock& clock = steadyClock();
    Signal raised;
    raised.raise();
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(clock.waitFor(raised, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    Signal never;
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock.waitFor(never, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    start = std::chrono::steady_clock::now();
    clock.sleepFor(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(SteadyClock, SignalFromAnotherThreadEndsTheWait) {
    Signal answered;
    std::thread answerer([&] {
        std::this_thread::sleep_for(10ms);
        answered.raise();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(steadyClock().waitFor(answered, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    answerer.join();
}

TEST(ManualClock, WaitMovesTheClockToItsDeadlineAtOnce) {
    ManualClock clock;
    Signal never;
    auto real = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock.waitFor(never, 120s));
    clock.sleepFor(400ms);
    EXPECT_LT(std::chrono::steady_clock::now() - real, 30s);
    EXPECT_EQ(clock.elapsed(), 120s + 400ms);

    // A deadline already past returns at once without moving the clock back.
    EXPECT_FALSE(clock.waitUntil(never, clock.start));
    EXPECT_EQ(clock.elapsed(), 120s + 400ms);
    EXPECT_EQ(clock.waits(), (std::vector<Clock::duration>{120s, 400ms, 0s}));
}

TEST(ManualClock, ActionsRunInClockOrderAndCanEndAWait) {
    ManualClock clock;
    Signal answered;
    using Ran = std::vector<std::pair<int, Clock::duration>>;
    Ran ran;
    clock.at(30s, [&] {
        ran.push_back({2, clock.elapsed()});
        answered.raise();
    });
    clock.at(10s, [&] { ran.push_back({1, clock.elapsed()}); });
    clock.at(50s, [&] { ran.push_back({3, clock.elapsed()}); });

    EXPECT_TRUE(clock.waitFor(answered, 120s));
    EXPECT_EQ(clock.elapsed(), 30s);  // the wait ended with the answer, not at the limit
    EXPECT_EQ(ran, (Ran{{1, 10s}, {2, 30s}}));

    // Moving the clock on runs what falls due, an action exactly at the target too, and one
    // that moves the clock itself.
    clock.at(60s, [&] { clock.advance(5s); });
    clock.advance(20s);
    EXPECT_EQ(ran, (Ran{{1, 10s}, {2, 30s}, {3, 50s}}));
    EXPECT_EQ(clock.elapsed(), 50s);
    clock.advance(10s);
    EXPECT_EQ(clock.elapsed(), 65s);
}

}  // namespace
}  // namespace olvex::support
