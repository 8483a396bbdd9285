#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "capture/platform/input_monitor.h"

namespace olvex::capture {

// Keyboard monitors over XInput2 raw key events on the root window of the display named by
// DISPLAY. The modifier state is kept per key code and mapped onto the Mac's flag bits: Shift,
// Control, Alt (Mod1) as Option, Super as Command with the left and right device bits, and
// Caps Lock as a lock that each press toggles. Raw events come once per device (a slave and
// its master), so a press of a key already down and a release of a key already up change
// nothing; so does a key repeat.
class X11InputMonitor : public InputMonitor {
  public:
    X11InputMonitor() = default;
    ~X11InputMonitor() override;

    bool addFlagsChangedMonitor(std::function<void(uint64_t)> handler) override;
    bool addKeyDownMonitor(std::function<void(uint64_t)> handler) override;

  private:
    // Connects and starts the event thread once; false when XInput2 raw events are not there.
    bool ensureRunning();

    std::mutex mutex_;
    std::function<void(uint64_t)> flagsHandler_, keyDownHandler_;
    bool started_ = false, failed_ = false;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace olvex::capture
