#include "desktop/linux/x11_window_server.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "desktop/linux/x11_display.h"

namespace olvex::desktop {
namespace {

struct Atoms {
    explicit Atoms(Display* d)
        : pid(x11::atom(d, "_NET_WM_PID")),
          type(x11::atom(d, "_NET_WM_WINDOW_TYPE")),
          state(x11::atom(d, "_NET_WM_STATE")),
          above(x11::atom(d, "_NET_WM_STATE_ABOVE")),
          hidden(x11::atom(d, "_NET_WM_STATE_HIDDEN")),
          desktop(x11::atom(d, "_NET_WM_WINDOW_TYPE_DESKTOP")) {}
    Atom pid, type, state, above, hidden, desktop;
};

// The layer of a window type; none for a type this list does not know.
std::optional<int64_t> layerOfType(Display* d, Atom type) {
    static const std::pair<const char*, int64_t> table[] = {
        {"_NET_WM_WINDOW_TYPE_NORMAL", layer::normal},
        {"_NET_WM_WINDOW_TYPE_DIALOG", layer::normal},
        {"_NET_WM_WINDOW_TYPE_UTILITY", layer::floating},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", layer::floating},
        {"_NET_WM_WINDOW_TYPE_SPLASH", layer::floating},
        {"_NET_WM_WINDOW_TYPE_DOCK", layer::dock},
        {"_NET_WM_WINDOW_TYPE_MENU", layer::popUpMenu},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", layer::popUpMenu},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", layer::popUpMenu},
        {"_NET_WM_WINDOW_TYPE_COMBO", layer::popUpMenu},
        {"_NET_WM_WINDOW_TYPE_DND", layer::popUpMenu},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", layer::notification},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", layer::tooltip},
    };
    for (const auto& [name, value] : table)
        if (x11::atom(d, name) == type) return value;
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<WindowInfo>> X11WindowServer::onScreenWindows() {
    x11::DisplayPtr display = x11::openDisplay();
    if (!display) return std::nullopt;
    Display* d = display.get();
    Atoms atoms(d);
    std::vector<WindowInfo> list;
    for (Window w : x11::clientWindowsFrontToBack(d)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable)
            continue;
        auto types = x11::longs(d, w, atoms.type, XA_ATOM).value_or(std::vector<unsigned long>{});
        auto states = x11::longs(d, w, atoms.state, XA_ATOM).value_or(std::vector<unsigned long>{});
        auto has = [](const std::vector<unsigned long>& atomsList, Atom a) {
            return std::find(atomsList.begin(), atomsList.end(), a) != atomsList.end();
        };
        // Desktop backgrounds are desktop elements, and hidden windows are not on screen.
        if (has(types, atoms.desktop) || has(states, atoms.hidden)) continue;

        // The first type this list knows decides, as EWMH orders types by preference.
        int64_t windowLayer = layer::normal;
        if (attributes.override_redirect) {
            windowLayer = layer::popUpMenu;
        } else {
            for (unsigned long type : types) {
                if (auto known = layerOfType(d, type)) {
                    windowLayer = *known;
                    break;
                }
            }
            if (windowLayer == layer::normal && has(states, atoms.above))
                windowLayer = layer::floating;
        }

        WindowInfo info{.layer = windowLayer, .number = static_cast<int64_t>(w)};
        if (auto pid = x11::firstLong(d, w, atoms.pid, XA_CARDINAL))
            info.ownerPid = static_cast<int64_t>(*pid);
        Window frame = x11::topLevelAncestor(d, w);
        Window root = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (frame != None &&
            XGetGeometry(d, frame, &root, &x, &y, &width, &height, &border, &depth))
            info.bounds = Rect{double(x), double(y), double(width), double(height)};
        info.name = x11::windowTitle(d, w);
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace olvex::desktop
