#include "platform/linux/slides/X11DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <climits>
#include <thread>

#include "platform/linux/x11/X11Errors.h"

namespace vel {

namespace {

// Bounds on what other programs hand over.
constexpr long maxClients = 4096;
constexpr long maxStates = 64;
constexpr int maxDepth = 16;

}  // namespace

struct X11DesktopWindows::State {
    ::Display* display = nullptr;
    bool tried = false;
    bool xtest = false;

    ~State() {
        if (display) XCloseDisplay(display);
    }

    ::Display* x() {
        if (!tried) {
            tried = true;
            // Windows of other programs come and go while they are read: an
            // error about one that has gone is not the end of this process.
            x11::installErrorHandler();
            display = XOpenDisplay(nullptr);
            int event = 0;
            int error = 0;
            int major = 0;
            int minor = 0;
            xtest = display && XTestQueryExtension(display, &event, &error, &major, &minor);
        }
        return display;
    }

    std::vector<long> longs(::Window window, const char* property, Atom type, long most) {
        std::vector<long> out;
        if (!x() || window == None) return out;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, most, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            const long* values = reinterpret_cast<long*>(data);
            out.assign(values, values + count);
        }
        if (data) XFree(data);
        return out;
    }

    // The parent of `window`, None at the root or when it has gone.
    ::Window parentOf(::Window window) {
        ::Window root = None;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        return parent == root ? None : parent;
    }
};

X11DesktopWindows::X11DesktopWindows() : s_(std::make_unique<State>()) {}

X11DesktopWindows::~X11DesktopWindows() = default;

bool X11DesktopWindows::connected() {
    return s_->x() != nullptr;
}

bool X11DesktopWindows::xtest() {
    return s_->x() && s_->xtest;
}

std::vector<X11DesktopWindows::Window> X11DesktopWindows::clients() {
    std::vector<Window> out;
    if (!s_->x()) return out;
    for (long client : s_->longs(DefaultRootWindow(s_->display), "_NET_CLIENT_LIST", XA_WINDOW, maxClients))
        out.push_back(static_cast<Window>(client));
    return out;
}

std::optional<std::int32_t> X11DesktopWindows::pidOf(Window window) {
    if (!s_->x()) return std::nullopt;
    for (int depth = 0; window != None && depth < maxDepth; ++depth) {
        const std::vector<long> pid = s_->longs(window, "_NET_WM_PID", XA_CARDINAL, 1);
        if (pid.size() == 1) {
            if (pid[0] <= 0 || pid[0] > INT32_MAX) return std::nullopt;
            return static_cast<std::int32_t>(pid[0]);
        }
        window = s_->parentOf(window);
    }
    return std::nullopt;
}

X11DesktopWindows::Window X11DesktopWindows::keyboardWindow() {
    if (!s_->x()) return None;
    const std::vector<long> active = s_->longs(DefaultRootWindow(s_->display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    if (!active.empty() && active[0] != 0) return static_cast<Window>(active[0]);
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(s_->display, &focus, &revert);
    return focus == PointerRoot ? None : focus;
}

bool X11DesktopWindows::hasKeyboard(Window window) {
    Window at = keyboardWindow();
    for (int depth = 0; at != None && depth < maxDepth; ++depth) {
        if (at == window) return true;
        at = s_->parentOf(at);
    }
    return false;
}

std::optional<std::string> X11DesktopWindows::title(Window window, std::size_t most) {
    if (!s_->x()) return std::nullopt;
    ::Display* d = s_->display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, static_cast<long>(most / 4), False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        out = std::string(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
}

bool X11DesktopWindows::fullScreen(Window window) {
    if (!s_->x()) return false;
    const Atom full = XInternAtom(s_->display, "_NET_WM_STATE_FULLSCREEN", False);
    for (long state : s_->longs(window, "_NET_WM_STATE", XA_ATOM, maxStates))
        if (static_cast<Atom>(state) == full) return true;
    return false;
}

bool X11DesktopWindows::hasClass(Window window, std::string_view instance, std::string_view classPrefix) {
    if (!s_->x()) return false;
    XClassHint hint{};
    if (!XGetClassHint(s_->display, window, &hint)) return false;
    const bool match = hint.res_name && hint.res_class && std::string_view(hint.res_name) == instance &&
                       std::string_view(hint.res_class).starts_with(classPrefix);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

void X11DesktopWindows::activate(Window window) {
    if (!s_->x()) return;
    ::Display* d = s_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a pager: the window manager does not second-guess it
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(d, window);
    XFlush(d);
}

bool X11DesktopWindows::activateAndWait(Window window, std::chrono::milliseconds limit) {
    activate(window);
    // The window manager answers in its own time; the property it sets and
    // the focus it gives are both looked at, so the key never goes out
    // before the focus has moved.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ::Window focus = None;
        int revert = 0;
        if (s_->x()) XGetInputFocus(s_->display, &focus, &revert);
        bool focused = false;
        for (::Window at = focus; at != None && at != PointerRoot && !focused; at = s_->parentOf(at))
            focused = at == window;
        if (focused && hasKeyboard(window)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool X11DesktopWindows::pressArrow(bool next) {
    if (!xtest()) return false;
    ::Display* d = s_->display;
    const KeyCode code = XKeysymToKeycode(d, next ? XK_Right : XK_Left);
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    return true;
}

}  // namespace vel
