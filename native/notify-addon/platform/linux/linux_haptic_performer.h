#pragma once

#include "platform/haptic_performer.h"

namespace olvex::notify {

// Linux has no haptic trackpad to drive: the feedback is dropped.
class LinuxHapticPerformer : public HapticPerformer {
  public:
    void performFeedbackPattern(int, int) override {}
};

}  // namespace olvex::notify
