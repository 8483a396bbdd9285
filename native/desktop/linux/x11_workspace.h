#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "desktop/linux/desktop_entry.h"
#include "desktop/workspace.h"

namespace olvex::desktop {

// The workspace of the X11 display named by DISPLAY. An application is the owner (_NET_WM_PID)
// of top-level windows; its name and bundle identifier come from its desktop entry, else from
// its WM_CLASS class. The display is opened per call and the desktop entries are read on first
// use, so creating the workspace costs nothing.
class X11Workspace : public Workspace {
  public:
    X11Workspace();
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(int32_t pid) override;
    std::vector<RunningApplication> runningApplications(
        const std::string& bundleIdentifier) override;
    bool observeActivations(
        std::function<void(std::optional<RunningApplication>)> activated) override;

  private:
    const DesktopEntryIndex& desktopEntries();

    std::mutex indexMutex_;
    std::unique_ptr<DesktopEntryIndex> index_;
    int wakeFds_[2] = {-1, -1};  // closing the write end stops the observer
    std::thread observer_;
};

}  // namespace olvex::desktop
