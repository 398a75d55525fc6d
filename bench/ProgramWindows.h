#pragma once
// The real program's windows as a benchmark reaches them over X. Xlib's
// macros (None, Bool) clash with much: include this last.

#include <functional>
#include <string>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace vel::bench {

// Asks the program's main window (its top-level window named "Vellora") to
// close, as its close box does; false when there is none to ask.
inline bool closeMainWindow(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
    bool asked = false;
    // Top-level windows, and one level down for a window manager's frames.
    const std::function<void(Window, int)> visit = [&](Window window, int depth) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, window, &root, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) && name) {
                if (std::string(name) == "Vellora") {
                    XEvent event{};
                    event.xclient.type = ClientMessage;
                    event.xclient.window = children[i];
                    event.xclient.message_type = protocols;
                    event.xclient.format = 32;
                    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
                    event.xclient.data.l[1] = CurrentTime;
                    XSendEvent(x, children[i], False, NoEventMask, &event);
                    asked = true;
                }
                XFree(name);
            }
            if (depth < 1) visit(children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(x), 0);
    XSync(x, False);
    XCloseDisplay(x);
    return asked;
}

}  // namespace vel::bench
