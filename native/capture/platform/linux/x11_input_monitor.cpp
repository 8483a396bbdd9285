#include "capture/platform/linux/x11_input_monitor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>

#include "capture/chord.h"

namespace olvex::capture {
namespace {

// What one key code contributes to the flags while it is down.
struct KeyRole {
    uint64_t flags = 0;
    bool lock = false;  // Caps Lock: toggles a flag instead
    bool modifier() const { return flags != 0 || lock; }
};

using KeyRoles = std::array<KeyRole, 256>;

KeyRoles readKeyRoles(Display* d) {
    KeyRoles roles{};
    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        const uint64_t byIndex[] = {modifier::shift, 0, modifier::control, modifier::option};
        for (int m = 0; m < 4; ++m) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                KeyCode code = map->modifiermap[m * map->max_keypermod + k];
                if (code == 0) continue;
                if (m == LockMapIndex)
                    roles[code].lock = true;
                else
                    roles[code].flags |= byIndex[m];
            }
        }
        XFreeModifiermap(map);
    }
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    for (int code = minCode; code <= maxCode && code < 256; ++code) {
        KeySym sym = XkbKeycodeToKeysym(d, KeyCode(code), 0, 0);
        if (sym == XK_Super_L) roles[code].flags = modifier::command | leftCommandMask;
        if (sym == XK_Super_R) roles[code].flags = modifier::command | rightCommandMask;
    }
    return roles;
}

}  // namespace

X11InputMonitor::~X11InputMonitor() {
    if (wakeFds_[1] >= 0) close(wakeFds_[1]);
    if (thread_.joinable()) thread_.join();
    if (wakeFds_[0] >= 0) close(wakeFds_[0]);
}

bool X11InputMonitor::addFlagsChangedMonitor(std::function<void(uint64_t)> handler) {
    std::lock_guard lock(mutex_);
    if (!ensureRunning()) return false;
    flagsHandler_ = std::move(handler);
    return true;
}

bool X11InputMonitor::addKeyDownMonitor(std::function<void(uint64_t)> handler) {
    std::lock_guard lock(mutex_);
    if (!ensureRunning()) return false;
    keyDownHandler_ = std::move(handler);
    return true;
}

bool X11InputMonitor::ensureRunning() {
    if (started_ || failed_) return started_;
    failed_ = true;
    XInitThreads();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || pipe(wakeFds_) != 0) {
        XCloseDisplay(d);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSelectInput(d, DefaultRootWindow(d), 0);
    XSync(d, False);

    thread_ = std::thread([this, d, opcode] {
        KeyRoles roles = readKeyRoles(d);
        std::bitset<256> down;
        bool capsLocked = false;
        auto flags = [&] {
            uint64_t f = capsLocked ? modifier::capsLock : 0;
            for (size_t code = 0; code < 256; ++code)
                if (down[code]) f |= roles[code].flags;
            return f;
        };
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        for (bool running = true; running;) {
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    roles = readKeyRoles(d);
                    continue;
                }
                XGenericEventCookie* cookie = &event.xcookie;
                if (cookie->type != GenericEvent || cookie->extension != opcode ||
                    !XGetEventData(d, cookie))
                    continue;
                auto* raw = static_cast<XIRawEvent*>(cookie->data);
                bool press = cookie->evtype == XI_RawKeyPress;
                bool repeat = raw->flags & XIKeyRepeat;
                int code = raw->detail;
                XFreeEventData(d, cookie);
                if (code < 0 || code >= 256 || repeat || down[size_t(code)] == press) continue;
                down[size_t(code)] = press;
                const KeyRole& role = roles[size_t(code)];
                if (role.lock && press) capsLocked = !capsLocked;
                std::function<void(uint64_t)> handler;
                {
                    std::lock_guard lock(mutex_);
                    handler = role.modifier() ? flagsHandler_ : (press ? keyDownHandler_ : nullptr);
                }
                if (handler) handler(flags());
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP))) running = false;
        }
        XCloseDisplay(d);
    });
    started_ = true;
    failed_ = false;
    return true;
}

}  // namespace olvex::capture
