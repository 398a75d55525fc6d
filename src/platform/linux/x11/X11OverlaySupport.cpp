#include "platform/linux/x11/X11OverlaySupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/linux/x11/X11Errors.h"

namespace vel {

namespace {

// EWMH: _NET_WM_DESKTOP of a window shown on every desktop.
constexpr unsigned long allDesktops = 0xFFFFFFFFUL;
constexpr long netWmStateAdd = 1;
constexpr long sourceApplication = 1;

}  // namespace

struct X11OverlaySupport::Impl {
    ~Impl() {
        if (display) XCloseDisplay(display);
    }
    Display* display = nullptr;
    Window root = None;
    Atom compositorSelection = None;
    Atom wmDesktop = None;
    Atom wmState = None;
    Atom sticky = None;
    Atom above = None;
    Atom skipTaskbar = None;
    Atom skipPager = None;
};

std::unique_ptr<X11OverlaySupport> X11OverlaySupport::open(const std::string& displayName) {
    x11::installErrorHandler();
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!impl->display) return nullptr;
    Display* display = impl->display;
    impl->root = DefaultRootWindow(display);
    char selection[32];
    std::snprintf(selection, sizeof selection, "_NET_WM_CM_S%d", DefaultScreen(display));
    impl->compositorSelection = XInternAtom(display, selection, False);
    impl->wmDesktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    impl->wmState = XInternAtom(display, "_NET_WM_STATE", False);
    impl->sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    impl->above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    impl->skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    impl->skipPager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);
    return std::unique_ptr<X11OverlaySupport>(new X11OverlaySupport(std::move(impl)));
}

X11OverlaySupport::X11OverlaySupport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11OverlaySupport::~X11OverlaySupport() = default;

void X11OverlaySupport::keepOnAllWorkspaces(WindowId id) {
    Display* display = impl_->display;
    const Window window = static_cast<Window>(id);
    x11::ErrorTrap trap(display);
    // The properties serve a window manager that reads them at map time (and
    // a bare server that has none); the messages ask a running one to apply
    // them to a window it already manages.
    const unsigned long desktop = allDesktops;
    XChangeProperty(display, window, impl_->wmDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    // Added to whatever the toolkit put there, once each however often the
    // window is shown.
    std::vector<Atom> states;
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, impl_->wmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            states.assign(atoms, atoms + count);
        }
        if (data) XFree(data);
    }
    for (Atom wanted : {impl_->sticky, impl_->above, impl_->skipTaskbar, impl_->skipPager}) {
        if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
    }
    XChangeProperty(display, window, impl_->wmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.format = 32;
    message.xclient.message_type = impl_->wmDesktop;
    message.xclient.data.l[0] = static_cast<long>(allDesktops);
    message.xclient.data.l[1] = sourceApplication;
    const long mask = SubstructureRedirectMask | SubstructureNotifyMask;
    XSendEvent(display, impl_->root, False, mask, &message);
    for (const auto& [first, second] :
         {std::pair{impl_->sticky, impl_->above}, std::pair{impl_->skipTaskbar, impl_->skipPager}}) {
        message.xclient.message_type = impl_->wmState;
        message.xclient.data.l[0] = netWmStateAdd;
        message.xclient.data.l[1] = static_cast<long>(first);
        message.xclient.data.l[2] = static_cast<long>(second);
        message.xclient.data.l[3] = sourceApplication;
        XSendEvent(display, impl_->root, False, mask, &message);
    }
    // A window that went away meanwhile is no one's concern.
    (void)trap.failed();
}

bool X11OverlaySupport::compositing() const {
    return XGetSelectionOwner(impl_->display, impl_->compositorSelection) != None;
}

}  // namespace vel
