#pragma once

// The manager's side of the freedesktop system tray protocol on a private X
// server, for tests of the tray item.

#include <vector>

#include "support/XServer.h"

namespace vel::test {

// The manager's half of the system tray protocol: owns the screen's tray
// selection, announces itself, and records the windows that ask to dock.
class TrayManager {
public:
    explicit TrayManager(XServer& x) : x_(x) {
        window_ = XCreateSimpleWindow(x.display, x.root, 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(x.display, "_NET_SYSTEM_TRAY_S0", False);
        opcode_ = XInternAtom(x.display, "_NET_SYSTEM_TRAY_OPCODE", False);
        XSetSelectionOwner(x.display, selection_, window_, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = x.root;
        e.xclient.message_type = XInternAtom(x.display, "MANAGER", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = static_cast<long>(selection_);
        e.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(x.display, x.root, False, StructureNotifyMask, &e);
        XFlush(x.display);
    }

    bool owns() { return XGetSelectionOwner(x_.display, selection_) == window_; }

    void handle(const XEvent& e) {
        constexpr long requestDock = 0;
        if (e.type == ClientMessage && e.xclient.window == window_ && e.xclient.message_type == opcode_ &&
            e.xclient.data.l[1] == requestDock)
            docked.push_back(static_cast<Window>(e.xclient.data.l[2]));
    }

    std::vector<Window> docked;

private:
    XServer& x_;
    Window window_ = None;
    Atom selection_ = None;
    Atom opcode_ = None;
};

}  // namespace vel::test
