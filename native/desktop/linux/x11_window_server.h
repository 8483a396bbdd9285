#pragma once

#include "desktop/window_server.h"

namespace olvex::desktop {

// The window list of the X11 display named by DISPLAY, read through EWMH. The display is
// opened for each list, so creating the server costs nothing.
class X11WindowServer : public WindowServer {
  public:
    std::optional<std::vector<WindowInfo>> onScreenWindows() override;
    // X11 has no screen-recording permission: every client may read the screen.
    bool requestScreenCaptureAccess() override { return true; }
};

}  // namespace olvex::desktop
