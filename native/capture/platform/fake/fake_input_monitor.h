#pragma once

#include "capture/platform/input_monitor.h"

namespace olvex::fake {

class FakeInputMonitor : public capture::InputMonitor {
  public:
    bool addFlagsChangedMonitor(std::function<void(uint64_t)> handler) override {
        if (!flagsInstallable) return false;
        flagsHandler = std::move(handler);
        return true;
    }
    bool addKeyDownMonitor(std::function<void(uint64_t)> handler) override {
        if (!keyDownInstallable) return false;
        keyDownHandler = std::move(handler);
        return true;
    }
    // Deliver events as the system would, on the caller's thread.
    void flagsChanged(uint64_t flags) {
        if (flagsHandler) flagsHandler(flags);
    }
    void keyDown(uint64_t flags = 0) {
        if (keyDownHandler) keyDownHandler(flags);
    }

    bool flagsInstallable = true;
    bool keyDownInstallable = true;
    std::function<void(uint64_t)> flagsHandler, keyDownHandler;
};

}  // namespace olvex::fake
