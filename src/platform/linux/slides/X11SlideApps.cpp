#include "platform/linux/slides/X11SlideApps.h"

#include "platform/linux/x11/X11Errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <climits>
#include <fstream>
#include <optional>
#include <utility>

namespace vel {

namespace {

// Bounds on what other programs hand over.
constexpr long maxClients = 4096;
constexpr long maxStates = 64;
constexpr int maxDepth = 16;

}  // namespace

const std::vector<X11SlideApps::App>& X11SlideApps::apps() {
    // LibreOffice names its slideshow window with the suite's generic class
    // ("LibreOffice 7.4"), its document windows with the module's
    // ("libreoffice-impress"): a full-screen document window is not a
    // slideshow.
    static const std::vector<App> table{{"LibreOffice Impress", "soffice.bin", "libreoffice", "LibreOffice"}};
    return table;
}

struct X11SlideApps::State {
    Display* display = nullptr;
    bool tried = false;
    bool xtest = false;

    ~State() {
        if (display) XCloseDisplay(display);
    }

    Display* x() {
        if (!tried) {
            tried = true;
            // Windows come and go while they are read: an error about one
            // that has gone is not the end of this process.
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

    std::vector<long> longs(Window window, const char* property, Atom type, long most) {
        std::vector<long> out;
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

    std::optional<std::int32_t> pidOf(Window window) {
        const std::vector<long> pid = longs(window, "_NET_WM_PID", XA_CARDINAL, 1);
        if (pid.size() != 1 || pid[0] <= 0 || pid[0] > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(pid[0]);
    }

    static std::string processName(std::int32_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }

    bool fullScreen(Window window) {
        const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        for (long state : longs(window, "_NET_WM_STATE", XA_ATOM, maxStates))
            if (static_cast<Atom>(state) == full) return true;
        return false;
    }

    bool hasClass(Window window, std::string_view instance, std::string_view classPrefix) {
        XClassHint hint{};
        if (!XGetClassHint(display, window, &hint)) return false;
        const bool match = hint.res_name && hint.res_class && std::string_view(hint.res_name) == instance &&
                           std::string_view(hint.res_class).starts_with(classPrefix);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return match;
    }

    // The program's slideshow window, of the process `pid` when given.
    std::optional<std::pair<Window, std::int32_t>> slideshow(const App& app, std::optional<std::int32_t> pid) {
        for (long client : longs(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW, maxClients)) {
            const auto window = static_cast<Window>(client);
            const std::optional<std::int32_t> owner = pidOf(window);
            if (!owner || (pid && *owner != *pid)) continue;
            if (!fullScreen(window) || !hasClass(window, app.windowInstance, app.windowClassPrefix)) continue;
            if (processName(*owner) != app.process) continue;
            return std::pair{window, *owner};
        }
        return std::nullopt;
    }

    // Whether the window with the keyboard is `window`: the one the window
    // manager calls active, else X's input focus at or inside it.
    bool hasKeyboard(Window window) {
        const std::vector<long> active = longs(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
        if (!active.empty() && active[0] != 0) return static_cast<Window>(active[0]) == window;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        for (int depth = 0; focus != None && focus != PointerRoot && depth < maxDepth; ++depth) {
            if (focus == window) return true;
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == root) return false;
            focus = parent;
        }
        return false;
    }
};

X11SlideApps::X11SlideApps() : s_(std::make_unique<State>()) {}

X11SlideApps::~X11SlideApps() = default;

AppSlidesState X11SlideApps::observe() {
    if (!s_->x()) return {};
    for (const App& app : apps())
        if (const auto found = s_->slideshow(app, std::nullopt))
            return AppSlidesState::playing(AppSlideshow{std::string(app.name), found->second});
    return {};
}

bool X11SlideApps::send(bool next, const AppSlideshow& show) {
    if (!s_->x() || !s_->xtest) return false;
    for (const App& app : apps()) {
        if (app.name != show.app) continue;
        // Looked up again: the program may have ended the slideshow or quit.
        const auto found = s_->slideshow(app, show.pid);
        // The key goes to whatever has the keyboard, so only while the
        // slideshow has it.
        if (!found || !s_->hasKeyboard(found->first)) return false;
        Display* d = s_->display;
        const KeyCode code = XKeysymToKeycode(d, next ? XK_Right : XK_Left);
        if (code == 0) return false;
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
        return true;
    }
    return false;
}

}  // namespace vel
