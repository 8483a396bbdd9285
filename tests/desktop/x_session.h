#pragma once

#include <memory>
#include <string>

#include "subprocess.h"

namespace olvex::testing {

// A private X display (Xvfb on a display number it picks itself) and, when asked, openbox on
// it with one desktop and no window decorations, so frame and client sizes agree. Both stop
// when the session ends. The test's own DISPLAY points at the session while it lives.
class XSession {
  public:
    explicit XSession(bool windowManager);
    ~XSession();

    // ":N"
    const std::string& display() const { return display_; }
    bool ok() const { return ok_; }

  private:
    std::string display_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
    bool ok_ = false;
    std::unique_ptr<Subprocess> server_;
    std::unique_ptr<Subprocess> windowManager_;
};

// Path of the X test client (tests/desktop/x_test_client.cpp).
std::string xTestClientPath();

}  // namespace olvex::testing
