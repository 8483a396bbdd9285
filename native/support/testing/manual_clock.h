#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "support/clock.h"

namespace olvex::support {

// A clock that a test drives. A wait moves it on to its deadline at once, stopping on the way
// at each action the test scheduled before then, so a test of a two-minute limit takes no time
// and ends with the clock two minutes on. Safe to use from several threads.
class ManualClock : public Clock {
  public:
    time_point now() override;
    bool waitUntil(Signal& signal, time_point deadline) override;

    // Moves the clock on by `step`, running the actions it passes (for work that takes its time).
    void advance(duration step);
    // Runs `action`, on the thread moving the clock, once it reaches `start + at`: something
    // that happens later in clock time, such as an answer or a writer letting go of a lock.
    void at(duration at, std::function<void()> action);
    duration elapsed() { return now() - start; }
    // The clock time each finished wait took, in order.
    std::vector<duration> waits();

    const time_point start = time_point(std::chrono::hours(1000));

  private:
    // Runs the first action due by `target` and returns true, or moves to `target`.
    bool runNext(time_point target);

    std::mutex mutex_;
    time_point now_ = start;
    std::multimap<time_point, std::function<void()>> actions_;
    std::vector<duration> waits_;
};

}  // namespace olvex::support
