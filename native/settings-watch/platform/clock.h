#pragma once

#include <chrono>
#include <thread>

namespace olvex::settingswatch {

// The time the tracker samples on: a monotonic clock, so that a change of the wall clock
// neither ends the two minutes early nor stretches them.
class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() = 0;
    // Returns at `when` or soon after.
    virtual void sleepUntil(time_point when) = 0;
};

class SteadyClock : public Clock {
  public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace olvex::settingswatch
