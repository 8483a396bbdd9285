#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace olvex::support {

// Raised once, from any thread; a clock's wait for it ends as soon as it is.
class Signal {
  public:
    void raise();
    bool raised();

  private:
    friend class SteadyClock;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// The time the programs' waits are measured in: a monotonic clock, so that a change of the
// wall clock neither ends a wait early nor stretches it. Tests put a clock they move in its
// place, so that testing a two-minute limit takes no two minutes.
class Clock {
  public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() = 0;
    // Waits until `signal` is raised or `deadline` comes; true when the signal was raised.
    virtual bool waitUntil(Signal& signal, time_point deadline) = 0;

    bool waitFor(Signal& signal, duration limit) { return waitUntil(signal, now() + limit); }
    // Returns at `when` or soon after.
    void sleepUntil(time_point when);
    void sleepFor(duration length) { sleepUntil(now() + length); }
};

class SteadyClock : public Clock {
  public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    bool waitUntil(Signal& signal, time_point deadline) override;
};

// The programs' clock.
Clock& steadyClock();

}  // namespace olvex::support
