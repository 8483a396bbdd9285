#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace olvex::testing {
namespace {

using namespace std::chrono_literals;

const char* const kOpenboxConfig = R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops><number>1</number></desktops>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <theme><keepBorder>no</keepBorder></theme>
  <applications><application class="*"><decor>no</decor></application></applications>
</openbox_config>
)";

bool listed(Display* d, Atom property, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || items[i] == w;
        XFree(data);
    }
    return found;
}

// Waits until the window manager manages windows: openbox names itself on the root window
// before it takes map requests, and a window mapped in between stays unmapped. So a probe
// window is mapped until it shows up in the client list, then destroyed again.
bool waitForWindowManager(const std::string& display, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        XUnmapWindow(d, probe);
        XMapWindow(d, probe);
        XSync(d, False);
        for (int i = 0; i < 10 && !found; ++i) {
            std::this_thread::sleep_for(10ms);
            found = listed(d, clients, probe);
        }
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    while (found && listed(d, clients, probe) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    XCloseDisplay(d);
    return found;
}

}  // namespace

XSession::XSession(bool windowManager) {
    // Xvfb writes the display number it chose to the descriptor given with -displayfd.
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<Subprocess>(Subprocess::Options{
        .argv = {"/bin/sh", "-c",
                 "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>&" +
                     std::to_string(fds[1]),
                 "sh"},
        .quiet = true});
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) <= 0) continue;
        char c[16];
        ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    display_ = ":" + number.substr(0, number.find('\n'));

    if (const char* previous = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = previous;
    }
    setenv("DISPLAY", display_.c_str(), 1);

    if (windowManager) {
        std::string home = scratchDirectory("openbox-home" + display_.substr(1));
        std::string rc = home + "/rc.xml";
        std::ofstream(rc) << kOpenboxConfig;
        windowManager_ = std::make_unique<Subprocess>(
            Subprocess::Options{.argv = {"/usr/bin/openbox", "--sm-disable", "--config-file", rc},
                                // openbox ends when it finds no theme, so it gets the system's data
                                // whatever the test set for its own programs.
                                .env = {{"HOME", home},
                                        {"DISPLAY", display_},
                                        {"XDG_CONFIG_HOME", home},
                                        {"XDG_DATA_HOME", home},
                                        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
                                        {"LC_ALL", "C.UTF-8"}},
                                .quiet = true});
        if (!waitForWindowManager(display_, 10s)) return;
    }
    ok_ = true;
}

XSession::~XSession() {
    if (windowManager_) {
        windowManager_->kill(SIGTERM);
        windowManager_->wait(5s);
    }
    if (server_) {
        server_->kill(SIGTERM);
        server_->wait(5s);
    }
    if (hadDisplay_)
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

std::string xTestClientPath() {
    return OLVEX_X_TEST_CLIENT;
}

}  // namespace olvex::testing
