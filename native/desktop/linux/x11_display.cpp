#include "desktop/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>

namespace olvex::desktop::x11 {
namespace {

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

}  // namespace

DisplayPtr openDisplay() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignoreErrors);
    });
    return DisplayPtr(XOpenDisplay(nullptr));
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

std::optional<std::vector<unsigned long>> longs(Display* display, Window window, Atom property,
                                                Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format,
                           &count, &after, &data) != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (actualType != type || format != 32 || !data) return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    auto* items = reinterpret_cast<unsigned long*>(data);
    return std::vector<unsigned long>(items, items + count);
}

std::optional<unsigned long> firstLong(Display* display, Window window, Atom property, Atom type) {
    auto items = longs(display, window, property, type);
    if (!items || items->empty()) return std::nullopt;
    return items->front();
}

std::optional<std::string> text(Display* display, Window window, Atom property) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType,
                           &actualType, &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (actualType == None || format != 8 || !data) return std::nullopt;
    return std::string(reinterpret_cast<char*>(data), count);
}

std::optional<std::string> windowTitle(Display* display, Window window) {
    if (auto name = text(display, window, atom(display, "_NET_WM_NAME"))) return name;
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(property.value);
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < Success || !list)
        return std::string(reinterpret_cast<char*>(property.value), property.nitems);
    std::string title = count > 0 && list[0] ? list[0] : "";
    XFreeStringList(list);
    return title;
}

std::optional<std::string> wmClass(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return std::nullopt;
    std::unique_ptr<char, XFreeDeleter> name(hint.res_name), cls(hint.res_class);
    if (!hint.res_class) return std::nullopt;
    return std::string(hint.res_class);
}

Window topLevelAncestor(Display* display, Window window) {
    Window root = DefaultRootWindow(display);
    while (window != None && window != root) {
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return None;
}

std::vector<Window> clientWindowsFrontToBack(Display* display) {
    Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    if (auto stacking =
            longs(display, root, atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
        windows.assign(stacking->begin(), stacking->end());
    } else {
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
            windows.assign(children, children + count);
            XFree(children);
        }
    }
    std::reverse(windows.begin(), windows.end());
    return windows;
}

Window activeWindow(Display* display) {
    Window root = DefaultRootWindow(display);
    if (auto active = firstLong(display, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
        active && *active != None)
        return *active;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    return topLevelAncestor(display, focus);
}

}  // namespace olvex::desktop::x11
