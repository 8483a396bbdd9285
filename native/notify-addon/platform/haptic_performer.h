#pragma once

namespace olvex::notify {

// Haptic feedback patterns and performance times, by the system's numbers.
namespace haptic {
inline constexpr int generic = 0;
inline constexpr int alignment = 1;
inline constexpr int levelChange = 2;

inline constexpr int performNow = 1;
}  // namespace haptic

// The default haptic feedback performer of the trackpad.
class HapticPerformer {
  public:
    virtual ~HapticPerformer() = default;
    virtual void performFeedbackPattern(int pattern, int performanceTime) = 0;
};

}  // namespace olvex::notify
