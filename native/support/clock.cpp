#include "support/clock.h"

namespace olvex::support {

void Signal::raise() {
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    changed_.notify_all();
}

bool Signal::raised() {
    std::lock_guard lock(mutex_);
    return raised_;
}

void Clock::sleepUntil(time_point when) {
    Signal never;
    waitUntil(never, when);
}

bool SteadyClock::waitUntil(Signal& signal, time_point deadline) {
    std::unique_lock lock(signal.mutex_);
    return signal.changed_.wait_until(lock, deadline, [&] { return signal.raised_; });
}

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace olvex::support
