#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/haptic_performer.h"

namespace olvex::fake {

// Records each feedback asked for, as (pattern, performance time), for a test to read back.
class FakeHapticPerformer : public notify::HapticPerformer {
  public:
    void performFeedbackPattern(int pattern, int performanceTime) override {
        std::lock_guard lock(mutex_);
        performed_.emplace_back(pattern, performanceTime);
    }

    // The feedback performed since the last call, oldest first.
    std::vector<std::pair<int, int>> takePerformed() {
        std::lock_guard lock(mutex_);
        return std::exchange(performed_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<int, int>> performed_;
};

}  // namespace olvex::fake
