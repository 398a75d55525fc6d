#pragma once

// A private X server (Xvfb with RandR) on a display number it picks itself,
// optionally with the picom compositor, and a plain Xlib connection for the
// test's own windows, clicks and screenshots; and a real window manager on
// it: openbox, or xfwm4 with its settings daemon on a private session bus of
// its own. Both managers frame the windows they manage, stack them in layers
// and hide them on other workspaces, which is what the overlay's windows
// must survive. Child processes are ended when the objects go.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace vel::test {

// Windows come and go while a window manager or a compositor works, so a
// query about one of them can meet a window that has just gone; the server
// answers BadWindow, which Xlib's default handler turns into the end of the
// test process. Lookups run under this guard, which counts such a window as
// absent and hands every other error to the handler that was there before.
class GoneWindowsTolerated {
public:
    explicit GoneWindowsTolerated(Display* display) : display_(display) {
        XSync(display_, False);
        const Handler before = XSetErrorHandler(&onError);
        // Within another guard the handler is already ours.
        outermost_ = before != &onError;
        if (outermost_) previous() = before;
    }
    ~GoneWindowsTolerated() {
        XSync(display_, False);
        if (outermost_) XSetErrorHandler(previous());
    }
    GoneWindowsTolerated(const GoneWindowsTolerated&) = delete;
    GoneWindowsTolerated& operator=(const GoneWindowsTolerated&) = delete;

private:
    using Handler = int (*)(Display*, XErrorEvent*);
    static Handler& previous() {
        thread_local Handler handler = nullptr;
        return handler;
    }
    static int onError(Display* display, XErrorEvent* error) {
        if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
        return previous() ? previous()(display, error) : 0;
    }
    Display* display_;
    bool outermost_ = false;
};

// Servers, window managers and programs beside the test: their chatter is
// not the test's output, and they are asked to end with SIGTERM. A child that
// is still there half a minute later (a window manager stuck in its own
// shutdown on a loaded machine) is killed, so that a test never hangs on it.
class SideProcess : public test::ChildProcess {
public:
    // The given entries replace inherited ones of the same name.
    bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        return test::ChildProcess::start(arguments, {.environment = extraEnvironment,
                                                     .output = Stream::discarded,
                                                     .errors = Stream::discarded,
                                                     .ending = Ending::terminated});
    }
};

// A 0xRRGGBB colour as six hex digits, for failure messages.
inline std::string hexColour(unsigned long colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", colour);
    return text;
}

// Whether two 0xRRGGBB colours differ by at most `tolerance` in each channel
// (a compositor's blending or JPEG moves them a little).
inline bool coloursNear(unsigned long a, unsigned long b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

// Starts Xvfb in `process` on a display number the server picks itself
// (no two tests can race for one), with `arguments` after that choice;
// ":N" once it accepts connections, or nullopt when it did not come up within
// the limit.
inline std::optional<std::string> startXvfb(SideProcess& process, const std::vector<std::string>& arguments,
                                            double limitSeconds = 10) {
    const std::optional<std::string> xvfb = programOnPath("Xvfb");
    int fds[2];
    if (!xvfb || ::pipe(fds) != 0) return std::nullopt;
    // The write end goes to the server, which writes the display number
    // there once it accepts connections.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> command{*xvfb, "-displayfd", std::to_string(fds[1])};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const bool spawned = process.start(command);
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (spawned && number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return std::nullopt;
    return ":" + number.substr(0, number.find('\n'));
}

// Under LeakSanitizer a Qt Quick program's exit reports a few bytes left in a
// Qt plugin that is unloaded before the check, so they cannot be named or
// suppressed; the report still shows, but the exit status stays the program's.
inline const std::string quickProgramLeakOptions = "LSAN_OPTIONS=exitcode=0";

// The environment for a program under test on this server: its own home,
// settings, data and runtime folders below `home` (created here), and no
// buses at all, so nothing of the machine's own services is touched.
inline std::vector<std::string> isolatedEnvironment(const std::string& display, const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    return {"DISPLAY=" + display,
            "QT_QPA_PLATFORM=xcb",
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
            quickProgramLeakOptions};
}

class XServer {
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    // Why the server cannot run here, or nullopt when it can.
    static std::optional<std::string> missing() {
        if (!programOnPath("Xvfb")) return "Xvfb is not installed";
        return std::nullopt;
    }
    static std::optional<std::string> missingCompositor() {
        if (!programOnPath("picom")) return "picom is not installed";
        return std::nullopt;
    }

    // Starts Xvfb and connects; false (with the reason in `failure`) when it
    // did not come up within a few seconds.
    bool start() {
        const std::optional<std::string> started =
            startXvfb(server_, {"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                                "+extension", "RANDR", "-nolisten", "tcp", "-noreset"});
        if (!started) return fail("Xvfb did not start or gave no display number");
        name = *started;
        display = XOpenDisplay(name.c_str());
        if (!display) return fail("cannot connect to " + name);
        root = DefaultRootWindow(display);
        return true;
    }

    // Connects to a server someone else started (`display` as ":N"), for a
    // helper that only looks and clicks; false with the reason in `failure`.
    bool attach(const std::string& displayName) {
        name = displayName;
        display = XOpenDisplay(name.c_str());
        if (!display) return fail("cannot connect to " + name);
        root = DefaultRootWindow(display);
        return true;
    }

    ~XServer() {
        compositor_.stop();
        if (display) XCloseDisplay(display);
        server_.stop();
    }

    // Starts picom and waits until it owns the compositing selection.
    bool startCompositor() {
        const std::string picom = *programOnPath("picom");
        if (!compositor_.start({picom, "--backend", "xrender", "--config", "/dev/null", "--no-fading-openclose"},
                               {"DISPLAY=" + name}))
            return fail("picom did not start");
        return waitForCompositor(true);
    }
    bool stopCompositor() {
        compositor_.stop();
        return waitForCompositor(false);
    }
    // The server's process, for what it costs the machine.
    pid_t serverPid() const { return server_.pid(); }
    bool compositorOwned() { return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None; }

    // Waits on this connection's events, handing each to `onEvent`, until
    // `done` holds or the limit passes; `between` runs on every turn (for
    // example another event loop). The limit is a safety net, not a delay.
    bool waitFor(const std::function<bool()>& done, const std::function<void(const XEvent&)>& onEvent = {},
                 const std::function<void()>& between = {}, double limitSeconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (onEvent) onEvent(event);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (between) {
                between();
            } else {
                pollfd p{ConnectionNumber(display), POLLIN, 0};
                ::poll(&p, 1, 20);
            }
        }
    }

    // A RandR monitor over a part of the screen, as one set up by hand (a
    // projector beside the built-in panel), `mm` its physical size; its name
    // atom, by which screen lists number it. Sent, not synced.
    Atom addMonitor(const char* name, int x, int y, int w, int h, std::pair<int, int> mm = {100, 100}) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
        monitor->name = XInternAtom(display, name, False);
        monitor->x = x;
        monitor->y = y;
        monitor->width = w;
        monitor->height = h;
        monitor->mwidth = mm.first;
        monitor->mheight = mm.second;
        XRRSetMonitor(display, root, monitor);
        const Atom atom = monitor->name;
        XFree(monitor);
        return atom;
    }

    // A plain mapped window of one colour that reports its button presses.
    Window plainWindow(int x, int y, int w, int h, unsigned long rgb) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb;
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
        const Window window =
            XCreateWindow(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }

    // A window of one colour for a window manager to manage, as an
    // application's: placed where asked, without decorations (so the colour
    // covers exactly that rectangle), optionally full-screen; it reports its
    // button presses. Mapped, not waited for.
    Window appWindow(int x, int y, int w, int h, unsigned long rgb, const std::string& title, bool fullScreen = false) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb;
        attributes.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
        const Window window =
            XCreateWindow(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName(display, window, title.c_str());
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = x;
        size.y = y;
        size.width = w;
        size.height = h;
        XSetWMNormalHints(display, window, &size);
        // _MOTIF_WM_HINTS: flags = decorations, decorations = none.
        const long motif[5] = {2, 0, 0, 0, 0};
        const Atom motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        XChangeProperty(display, window, motifHints, motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
        if (fullScreen) {
            const Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&state), 1);
        }
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }

    bool viewable(Window window) {
        GoneWindowsTolerated guard(display);
        XWindowAttributes a{};
        return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
    }

    // The root's child that holds the window: the window itself, or the
    // frame a window manager put around it.
    Window topLevelOf(Window window) {
        GoneWindowsTolerated guard(display);
        for (;;) {
            Window rootReturn = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return None;
            if (children) XFree(children);
            if (parent == root || parent == None) return window;
            window = parent;
        }
    }

    // Whether `upper` (with its frame, if any) is stacked over `lower`.
    bool stackedAbove(Window upper, Window lower) {
        const std::vector<Window> order = stacking();
        const auto high = std::find(order.begin(), order.end(), topLevelOf(upper));
        const auto low = std::find(order.begin(), order.end(), topLevelOf(lower));
        return high != order.end() && low != order.end() && high > low;
    }

    // Asks the window manager, as a pager would, to raise and focus a window;
    // without one the window is raised directly.
    void activate(Window window, bool managed) {
        if (!managed) {
            XRaiseWindow(display, window);
            XSync(display, False);
            return;
        }
        sendToRoot(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, None});
    }

    // Asks the window manager, as a pager would, to show another workspace.
    void switchDesktop(long desktop) { sendToRoot(root, "_NET_CURRENT_DESKTOP", {desktop, CurrentTime}); }

    // A 32-bit window property as longs (Xlib's format-32 layout); empty
    // when unset or of another type.
    std::vector<long> longs(Window window, const char* property, Atom type = AnyPropertyType) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, type, &actual,
                               &format, &count, &remaining, &data) == Success &&
            data && format == 32) {
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        if (data) XFree(data);
        return values;
    }
    std::vector<long> rootCardinals(const char* property) { return longs(root, property); }

    void click(int x, int y, unsigned button = 1) {
        XTestFakeMotionEvent(display, 0, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
    }

    // Types printable ASCII text key by key, as a keyboard would, into
    // whatever has the keyboard focus.
    void type(const std::string& text) {
        for (const char c : text) {
            const char name[2] = {c, 0};
            const KeySym symbol = c == ' ' ? XK_space : XStringToKeysym(name);
            const KeyCode code = XKeysymToKeycode(display, symbol);
            if (code == 0) continue;
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        }
        XSync(display, False);
    }

    // Presses the keys down in order and lets them go in reverse, as a hand
    // plays a key combination.
    void chord(const std::vector<KeySym>& keys) {
        std::vector<KeyCode> codes;
        for (const KeySym key : keys) codes.push_back(XKeysymToKeycode(display, key));
        for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
        XSync(display, False);
    }

    // The screen as shown, one pixel as 0xRRGGBB.
    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFFUL;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFFUL;
        XDestroyImage(image);
        return value;
    }

    // A rectangle of the screen as shown, taken at one moment; pixels as
    // 0xRRGGBB, empty when the grab failed.
    struct Grab {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::vector<unsigned long> pixels;
        unsigned long at(int screenX, int screenY) const {
            return pixels[static_cast<std::size_t>((screenY - y) * width + (screenX - x))];
        }
    };
    Grab grab(int x, int y, int w, int h) {
        Grab shot;
        XImage* image =
            XGetImage(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (!image) return shot;
        shot = Grab{x, y, w, h, {}};
        shot.pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                shot.pixels.push_back(XGetPixel(image, column, row) & 0xFFFFFFUL);
        XDestroyImage(image);
        return shot;
    }

    // The mapped, viewable top-level window with this title, if any.
    std::optional<Window> viewableWindowNamed(const std::string& title) {
        GoneWindowsTolerated guard(display);
        for (Window window : stacking()) {
            char* windowName = nullptr;
            if (!XFetchName(display, window, &windowName) || !windowName) continue;
            const bool match = title == windowName;
            XFree(windowName);
            XWindowAttributes a{};
            if (match && XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) return window;
        }
        return std::nullopt;
    }

    // A window's title as a window manager reads it (_NET_WM_NAME), or empty.
    std::string title(Window window) {
        GoneWindowsTolerated guard(display);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text;
    }

    // The window manager's client window with this title that is on the
    // screen, if any.
    std::optional<Window> managedWindowNamed(const std::string& wanted) {
        for (const long w : rootCardinals("_NET_CLIENT_LIST"))
            if (title(static_cast<Window>(w)) == wanted && viewable(static_cast<Window>(w)))
                return static_cast<Window>(w);
        return std::nullopt;
    }

    // The client window the window manager has given the keyboard, or None.
    Window activeWindow() {
        const std::vector<long> active = rootCardinals("_NET_ACTIVE_WINDOW");
        return active.empty() ? None : static_cast<Window>(active.front());
    }

    // Asks the window to close as a window manager does when the presenter
    // clicks its close button (WM_DELETE_WINDOW).
    void askToClose(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &e);
        XFlush(display);
    }

    // The root's children, bottom first.
    std::vector<Window> stacking() {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> order;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            order.assign(children, children + count);
            if (children) XFree(children);
        }
        return order;
    }

    std::string name;
    Display* display = nullptr;
    Window root = None;
    std::string failure;

private:
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }
    void sendToRoot(Window window, const char* message, const std::vector<long>& data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, message, False);
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display, False);
    }
    bool waitForCompositor(bool owned) {
        const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
        XFixesSelectSelectionInput(display, root, selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XSync(display, False);
        if (waitFor([&] { return compositorOwned() == owned; })) return true;
        return fail(owned ? "picom never took the compositing selection" : "picom did not let go");
    }

    SideProcess server_;
    SideProcess compositor_;
};

enum class Manager { none, openbox, xfwm4 };

inline const char* managerName(Manager manager) {
    switch (manager) {
        case Manager::none:
            return "none";
        case Manager::openbox:
            return "openbox";
        case Manager::xfwm4:
            return "xfwm4";
    }
    return "?";
}

class WindowManager {
public:
    // xfwm4 reads its settings through xfconfd, which the private bus starts
    // on demand from this description.
    static constexpr const char* xfconfService = "/usr/share/dbus-1/services/org.xfce.Xfconf.service";

    // Why this manager cannot run here, or nullopt when it can.
    static std::optional<std::string> missing(Manager manager) {
        switch (manager) {
            case Manager::none:
                return std::nullopt;
            case Manager::openbox:
                if (!programOnPath("openbox")) return "openbox is not installed";
                return std::nullopt;
            case Manager::xfwm4:
                if (!programOnPath("xfwm4")) return "xfwm4 is not installed";
                if (!programOnPath("dbus-daemon")) return "dbus-daemon is not installed";
                if (!std::filesystem::exists(xfconfService)) return "xfconf is not installed";
                return std::nullopt;
        }
        return std::nullopt;
    }

    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() { stop(); }

    // Starts the manager and waits until it has taken over the screen (owns
    // WM_S0). `ownCompositor` lets xfwm4 composite itself; otherwise its
    // compositor stays off, as beside picom. Nothing happens for `none`.
    bool start(XServer& server, Manager manager, bool ownCompositor = false) {
        server_ = &server;
        manager_ = manager;
        ownCompositor_ = ownCompositor && manager == Manager::xfwm4;
        if (manager == Manager::none) return true;
        std::vector<std::string> environment = isolatedEnvironment(server.name, home_.path());
        environment.push_back("XDG_CACHE_HOME=" + (home_.path() / "cache").string());
        // No accessibility bus and no session manager to look for.
        environment.push_back("NO_AT_BRIDGE=1");
        environment.push_back("SESSION_MANAGER=");
        bool started = false;
        if (manager == Manager::openbox) {
            started = process_.start({*programOnPath("openbox"), "--sm-disable"}, environment);
        } else {
            // A session bus that starts only xfconfd on demand.
            bus_.emplace(test::PrivateBus::Type::session, std::vector<std::filesystem::path>{xfconfService});
            const std::string address = bus_->start();
            if (address.empty()) return fail("the private session bus did not start");
            std::erase_if(environment,
                          [](const std::string& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
            started = process_.start({*programOnPath("xfwm4"), ownCompositor_ ? "--compositor=on" : "--compositor=off",
                                      "--vblank=off", "--sm-client-disable"},
                                     environment);
        }
        if (!started) return fail(std::string(managerName(manager)) + " did not start");
        if (!waitForSelection("WM_S0", true)) return fail(std::string(managerName(manager)) + " never took WM_S0");
        if (ownCompositor_ && !waitForSelection("_NET_WM_CM_S0", true))
            return fail("xfwm4 never took the compositing selection");
        if (!waitUntilManaging()) return fail(std::string(managerName(manager)) + " never showed a window");
        return true;
    }

    // Ends the manager and waits until it let go of the screen.
    bool stop() {
        if (!process_.running()) return true;
        process_.stop();
        bus_.reset();
        const bool released =
            waitForSelection("WM_S0", false) && (!ownCompositor_ || waitForSelection("_NET_WM_CM_S0", false));
        return released || fail(std::string(managerName(manager_)) + " did not let go of the screen");
    }

    Manager manager() const { return manager_; }
    std::string failure;

private:
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    // A manager owns WM_S0 before it has finished starting: a window mapped
    // meanwhile may be mapped past it, lose its map request, or be taken
    // over and dropped again. A probe window is mapped until the manager
    // frames and shows it, which it does only once it runs; a map that went
    // astray is asked again. Only one round's wait is short; the whole is
    // bounded generously.
    bool waitUntilManaging() {
        Display* display = server_->display;
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        const Window probe = XCreateWindow(display, server_->root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWEventMask, &attributes);
        const auto framed = [&] { return server_->viewable(probe) && server_->topLevelOf(probe) != probe; };
        bool shown = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!shown && std::chrono::steady_clock::now() < deadline) {
            XMapWindow(display, probe);
            XSync(display, False);
            shown = server_->waitFor(framed, {}, {}, 1);
            if (!shown) {
                XUnmapWindow(display, probe);
                XSync(display, False);
            }
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
        return shown;
    }

    // Waits on the server's selection events until the selection is (or is
    // no longer) owned.
    bool waitForSelection(const char* name, bool owned) {
        Display* display = server_->display;
        const Atom selection = XInternAtom(display, name, False);
        XFixesSelectSelectionInput(display, server_->root, selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XSync(display, False);
        return server_->waitFor([&] { return (XGetSelectionOwner(display, selection) != None) == owned; }, {}, {}, 30);
    }

    XServer* server_ = nullptr;
    Manager manager_ = Manager::none;
    bool ownCompositor_ = false;
    test::TempDir home_;
    std::optional<test::PrivateBus> bus_;
    SideProcess process_;
};

}  // namespace vel::test
