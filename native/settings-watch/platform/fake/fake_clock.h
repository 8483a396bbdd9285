#pragma once

#include <functional>
#include <map>

#include "platform/clock.h"

namespace olvex::fake {

// A clock that a test drives: sleeping moves it to the wake-up time at once, and the actions a
// test has scheduled run as the clock passes their times (measured from the clock's start).
class FakeClock : public settingswatch::Clock {
  public:
    using duration = std::chrono::steady_clock::duration;

    time_point now() override { return now_; }
    void sleepUntil(time_point when) override {
        if (when > now_) advanceTo(when);
    }

    // Moves the clock on by `step` (for a sample that takes its time).
    void advance(duration step) { advanceTo(now_ + step); }

    // Runs `action` once the clock reaches `start + at`.
    void at(duration at, std::function<void()> action) { actions_.emplace(at, std::move(action)); }

    duration elapsed() const { return now_ - start; }

    const time_point start = time_point(std::chrono::hours(1000));

  private:
    void advanceTo(time_point when) {
        now_ = when;
        while (!actions_.empty() && actions_.begin()->first <= elapsed()) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }

    time_point now_ = start;
    std::multimap<duration, std::function<void()>> actions_;
};

}  // namespace olvex::fake
