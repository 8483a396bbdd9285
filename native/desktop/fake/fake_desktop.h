#pragma once

#include <map>

#include "desktop/window_server.h"
#include "desktop/workspace.h"

namespace olvex::fake {

// Test doubles of the window server and the workspace: a test sets what they answer and reads
// back what was asked of them.
class FakeWindowServer : public desktop::WindowServer {
  public:
    std::optional<std::vector<desktop::WindowInfo>> onScreenWindows() override {
        ++listReads;
        return windows;
    }
    bool requestScreenCaptureAccess() override {
        ++accessRequests;
        return screenCaptureGranted;
    }

    std::optional<std::vector<desktop::WindowInfo>> windows = std::vector<desktop::WindowInfo>{};
    bool screenCaptureGranted = true;
    int listReads = 0;
    int accessRequests = 0;
};

class FakeWorkspace : public desktop::Workspace {
  public:
    std::optional<desktop::RunningApplication> frontmostApplication() override { return frontmost; }
    std::optional<desktop::RunningApplication> runningApplication(int32_t pid) override;
    std::vector<desktop::RunningApplication> runningApplications(
        const std::string& bundleIdentifier) override;
    bool observeActivations(
        std::function<void(std::optional<desktop::RunningApplication>)> activated) override;

    // Brings an application to the front (or reports an activation without one) as the system
    // would: the front-most application changes and the observer hears of it.
    void activate(std::optional<desktop::RunningApplication> app);

    std::optional<desktop::RunningApplication> frontmost;
    std::map<int32_t, desktop::RunningApplication> running;  // by process id
    bool activationsObservable = true;
    std::function<void(std::optional<desktop::RunningApplication>)> observer;
};

}  // namespace olvex::fake
