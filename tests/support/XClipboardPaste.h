#pragma once

// Another application on the test's X server pasting from the CLIPBOARD
// selection, for tests of what a program copied.

#include <functional>
#include <optional>
#include <vector>

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel::test {

// Converts the CLIPBOARD selection to `target` and reads the answer off a
// window of its own; nullopt when the owner refuses the target or none
// answers. `serveOwner` runs while it waits (the owner's loop, when it runs
// in the test's process).
inline std::optional<std::vector<unsigned char>> pasteAs(XServer& server, const char* target,
                                                         const std::function<void()>& serveOwner = {}) {
    Display* display = server.display;
    const Window window = XCreateSimpleWindow(display, server.root, 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom wanted = XInternAtom(display, target, False);
    const Atom property = XInternAtom(display, "VEL_PASTE", False);
    XConvertSelection(display, clipboard, wanted, property, window, CurrentTime);
    XFlush(display);
    std::optional<XSelectionEvent> answer;
    server.waitFor([&] { return answer.has_value(); },
                   [&](const XEvent& event) {
                       if (event.type == SelectionNotify && event.xselection.requestor == window)
                           answer = event.xselection;
                   },
                   serveOwner);
    std::optional<std::vector<unsigned char>> bytes;
    if (answer && answer->property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                               &left, &data) == Success &&
            data) {
            bytes.emplace(data, data + count);
            XFree(data);
        }
    }
    XDestroyWindow(display, window);
    return bytes;
}

}  // namespace vel::test
