#include "desktop/linux/x11_workspace.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "desktop/linux/x11_display.h"

namespace olvex::desktop {
namespace {

std::optional<int32_t> windowPid(Display* d, Window w) {
    auto pid = x11::firstLong(d, w, x11::atom(d, "_NET_WM_PID"), XA_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0x7fffffff) return std::nullopt;
    return static_cast<int32_t>(*pid);
}

RunningApplication describe(Display* d, Window w, int32_t pid, const DesktopEntryIndex& index) {
    RunningApplication app{.processIdentifier = pid};
    auto gtkId = x11::text(d, w, x11::atom(d, "_GTK_APPLICATION_ID"));
    auto cls = x11::wmClass(d, w);
    if (const DesktopEntry* entry = index.find(gtkId, cls)) {
        std::string name = localizedName(*entry, messageLocale());
        if (!name.empty()) app.localizedName = name;
        app.bundleIdentifier = entry->id;
    } else if (cls && !cls->empty()) {
        app.localizedName = *cls;
        app.bundleIdentifier = *cls;
    }
    return app;
}

}  // namespace

X11Workspace::X11Workspace() = default;

X11Workspace::~X11Workspace() {
    if (wakeFds_[1] >= 0) close(wakeFds_[1]);
    if (observer_.joinable()) observer_.join();
    if (wakeFds_[0] >= 0) close(wakeFds_[0]);
}

const DesktopEntryIndex& X11Workspace::desktopEntries() {
    std::lock_guard lock(indexMutex_);
    if (!index_) index_ = std::make_unique<DesktopEntryIndex>(applicationDirectories());
    return *index_;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    x11::DisplayPtr display = x11::openDisplay();
    if (!display) return std::nullopt;
    Window w = x11::activeWindow(display.get());
    if (w == None) return std::nullopt;
    auto pid = windowPid(display.get(), w);
    if (!pid) return std::nullopt;
    return describe(display.get(), w, *pid, desktopEntries());
}

std::optional<RunningApplication> X11Workspace::runningApplication(int32_t pid) {
    x11::DisplayPtr display = x11::openDisplay();
    if (!display) return std::nullopt;
    for (Window w : x11::clientWindowsFrontToBack(display.get()))
        if (windowPid(display.get(), w) == pid)
            return describe(display.get(), w, pid, desktopEntries());
    return std::nullopt;
}

std::vector<RunningApplication> X11Workspace::runningApplications(
    const std::string& bundleIdentifier) {
    std::vector<RunningApplication> apps;
    x11::DisplayPtr display = x11::openDisplay();
    if (!display) return apps;
    for (Window w : x11::clientWindowsFrontToBack(display.get())) {
        auto pid = windowPid(display.get(), w);
        if (!pid) continue;
        bool known = false;
        for (const auto& app : apps) known = known || app.processIdentifier == *pid;
        if (known) continue;
        RunningApplication app = describe(display.get(), w, *pid, desktopEntries());
        if (app.bundleIdentifier == bundleIdentifier) apps.push_back(std::move(app));
    }
    return apps;
}

bool X11Workspace::observeActivations(
    std::function<void(std::optional<RunningApplication>)> activated) {
    if (observer_.joinable()) return false;
    x11::DisplayPtr display = x11::openDisplay();
    if (!display || pipe(wakeFds_) != 0) return false;
    Display* d = display.get();
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, PropertyChangeMask);
    Atom activeAtom = x11::atom(d, "_NET_ACTIVE_WINDOW");
    // An activation is a change of the application that owns the active window. Window managers
    // rewrite the property more than once per change (openbox writes it twice, sometimes with
    // None between), and moving between two windows of one application is no activation. The
    // owner is the window's process, or the window itself when it names none.
    auto active = [d, activeAtom]() -> Window {
        auto w = x11::firstLong(d, DefaultRootWindow(d), activeAtom, XA_WINDOW);
        return w ? *w : None;
    };
    auto ownerOf = [d](Window w) {
        auto pid = windowPid(d, w);
        return pid ? std::pair<int32_t, Window>{*pid, None} : std::pair<int32_t, Window>{0, w};
    };
    // Read after selecting the changes, so that none falls between the two.
    std::optional<std::pair<int32_t, Window>> lastOwner;
    if (Window w = active(); w != None) lastOwner = ownerOf(w);
    observer_ = std::thread([this, display = std::move(display), activated = std::move(activated),
                             activeAtom, active, ownerOf, lastOwner]() mutable {
        Display* d = display.get();
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        for (;;) {
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type != PropertyNotify || event.xproperty.atom != activeAtom) continue;
                Window w = active();
                if (w == None) continue;
                auto owner = ownerOf(w);
                if (owner == lastOwner) continue;
                lastOwner = owner;
                if (owner.first)
                    activated(describe(d, w, owner.first, desktopEntries()));
                else
                    activated(std::nullopt);
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    });
    return true;
}

}  // namespace olvex::desktop
