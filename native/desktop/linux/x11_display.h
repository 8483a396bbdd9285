#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olvex::desktop::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display named by DISPLAY; null when there is none. Windows may vanish while they
// are read, so errors of the protocol are ignored process-wide and show up as absent values.
DisplayPtr openDisplay();

Atom atom(Display* display, const char* name);

// A property's 32-bit items (CARDINAL, WINDOW, ATOM ...); none when the window has no such
// property of that type.
std::optional<std::vector<unsigned long>> longs(Display* display, Window window, Atom property,
                                                Atom type);
std::optional<unsigned long> firstLong(Display* display, Window window, Atom property, Atom type);

// _NET_WM_NAME as UTF-8, else WM_NAME converted to UTF-8.
std::optional<std::string> windowTitle(Display* display, Window window);

// A property of 8-bit items read as text, whatever its type (UTF8_STRING, STRING).
std::optional<std::string> text(Display* display, Window window, Atom property);

// The class part of WM_CLASS.
std::optional<std::string> wmClass(Display* display, Window window);

// The window's ancestor that is a child of the root (the window manager's frame, or the window
// itself); None when the window is gone.
Window topLevelAncestor(Display* display, Window window);

// The top-level client windows, front-most first: _NET_CLIENT_LIST_STACKING reversed when a
// window manager keeps it, else the root's children in reverse stacking order.
std::vector<Window> clientWindowsFrontToBack(Display* display);

// The window the user works in: _NET_ACTIVE_WINDOW, else the input focus (as the top-level
// window holding it); None when neither names a window.
Window activeWindow(Display* display);

}  // namespace olvex::desktop::x11
