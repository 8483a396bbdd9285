// A small X client for tests: opens the windows described on its command line, prints
// "ready" and their ids, then follows commands on standard input until it ends.
//
//   x_test_client --window title=Mail width=400 height=300 pid=42 type=normal ...
//
// Window keys: title, x, y, width, height, pid (a number, or "none" for no _NET_WM_PID; the
// default is the client's own), type (normal, dialog, dock, menu, tooltip, notification,
// desktop, utility), above=1, class (WM_CLASS class), gtk-id (_GTK_APPLICATION_ID), override=1.
// Commands: "activate N" (asks the window manager to activate window N, or takes the input
// focus without one), "raise N", "minimize N".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Spec {
    std::map<std::string, std::string> keys;
    std::string get(const std::string& key, const std::string& fallback) const {
        auto it = keys.find(key);
        return it == keys.end() ? fallback : it->second;
    }
};

Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

void setAtoms(Display* d, Window w, const char* property, const std::vector<Atom>& values) {
    XChangeProperty(d, w, atom(d, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

void sendRootMessage(Display* d, Window w, const char* type, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(d, type);
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

bool windowManagerRunning(Display* d) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return count == 1;
}

Window makeWindow(Display* d, const Spec& spec) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = spec.get("override", "0") == "1";
    attributes.event_mask = StructureNotifyMask;
    Window w =
        XCreateWindow(d, DefaultRootWindow(d), std::stoi(spec.get("x", "10")),
                      std::stoi(spec.get("y", "10")), unsigned(std::stoi(spec.get("width", "200"))),
                      unsigned(std::stoi(spec.get("height", "150"))), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    std::string title = spec.get("title", "");
    XChangeProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XStoreName(d, w, title.c_str());
    std::string pid = spec.get("pid", std::to_string(getpid()));
    if (pid != "none") {
        unsigned long value = std::stoul(pid);
        XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
    }
    std::string type = spec.get("type", "");
    if (!type.empty()) {
        std::string name = "_NET_WM_WINDOW_TYPE_";
        for (char c : type) name += char(toupper(c));
        setAtoms(d, w, "_NET_WM_WINDOW_TYPE", {atom(d, name.c_str())});
    }
    if (spec.get("above", "0") == "1")
        setAtoms(d, w, "_NET_WM_STATE", {atom(d, "_NET_WM_STATE_ABOVE")});
    std::string cls = spec.get("class", "");
    if (!cls.empty()) {
        std::string instance = spec.get("instance", cls);
        XClassHint hint{instance.data(), cls.data()};
        XSetClassHint(d, w, &hint);
    }
    std::string gtkId = spec.get("gtk-id", "");
    if (!gtkId.empty())
        XChangeProperty(d, w, atom(d, "_GTK_APPLICATION_ID"), atom(d, "UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(gtkId.data()),
                        int(gtkId.size()));
    // Ask the window manager to keep the requested place and size.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(d, w, &hints);
    XMapWindow(d, w);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Spec> specs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--window") {
            specs.emplace_back();
        } else if (!specs.empty() && arg.find('=') != std::string::npos) {
            specs.back().keys[arg.substr(0, arg.find('='))] = arg.substr(arg.find('=') + 1);
        }
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::vector<Window> windows;
    for (const auto& spec : specs) windows.push_back(makeWindow(d, spec));
    // Wait until every window is mapped.
    size_t mapped = 0;
    while (mapped < windows.size()) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == MapNotify) ++mapped;
    }
    XSync(d, False);
    std::string ready = "ready";
    for (Window w : windows) {
        ready += ' ';
        ready += std::to_string(w);
    }
    std::cout << ready << std::endl;

    bool managed = windowManagerRunning(d);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        size_t index = 0;
        words >> command >> index;
        if (index >= windows.size()) continue;
        Window w = windows[index];
        if (command == "activate") {
            if (managed) {
                sendRootMessage(d, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
            } else {
                XRaiseWindow(d, w);
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
            }
        } else if (command == "raise") {
            XRaiseWindow(d, w);
        } else if (command == "minimize") {
            XIconifyWindow(d, w, DefaultScreen(d));
        }
        XSync(d, False);
        std::cout << "done " << command << std::endl;
    }
    XCloseDisplay(d);
    return 0;
}
