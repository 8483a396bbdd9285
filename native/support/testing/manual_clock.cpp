#include "support/testing/manual_clock.h"

#include <algorithm>

namespace olvex::support {

Clock::time_point ManualClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualClock::runNext(time_point target) {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        auto next = actions_.begin();
        if (next == actions_.end() || next->first > target) {
            now_ = std::max(now_, target);
            return false;
        }
        now_ = std::max(now_, next->first);
        action = std::move(next->second);
        actions_.erase(next);
    }
    action();  // unlocked: the action may read or move the clock
    return true;
}

bool ManualClock::waitUntil(Signal& signal, time_point deadline) {
    const time_point begun = now();
    while (!signal.raised() && runNext(deadline)) {
    }
    std::lock_guard lock(mutex_);
    waits_.push_back(now_ - begun);
    return signal.raised();
}

void ManualClock::advance(duration step) {
    const time_point target = now() + step;
    while (runNext(target)) {
    }
}

void ManualClock::at(duration at, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actions_.emplace(start + at, std::move(action));
}

std::vector<Clock::duration> ManualClock::waits() {
    std::lock_guard lock(mutex_);
    return waits_;
}

}  // namespace olvex::support
