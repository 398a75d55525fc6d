#include "platform/linux/x11/X11Screens.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/x11/MonitorNumber.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Errors.h"

namespace vel {

namespace {

constexpr std::array<std::string_view, 3> builtInConnectors = {"eDP", "LVDS", "DSI"};
constexpr std::array<unsigned, 2> wheelButtons = {Button4, Button5};

// Both the plain grab and its variants with the lock keys, so NumLock or
// CapsLock does not let the wheel slip past.
constexpr unsigned grabModifiers = AnyModifier;

std::string atomName(Display* display, Atom atom) {
    char* raw = XGetAtomName(display, atom);
    if (!raw) return {};
    std::string name(raw);
    XFree(raw);
    return name;
}

// A window property of 32-bit items, as longs (Xlib's format-32 layout).
std::vector<long> cardinals(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

// The EDID block an output's monitor reported, empty when there is none.
std::vector<unsigned char> outputEdid(Display* display, RROutput output, Atom edid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    if (XRRGetOutputProperty(display, output, edid, 0, 64, False, False, AnyPropertyType, &type, &format, &count,
                             &remaining, &data) == Success &&
        data && format == 8) {
        bytes.assign(data, data + count);
    }
    if (data) XFree(data);
    return bytes;
}

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace

struct X11Screens::Impl {
    explicit Impl(MainQueue& q) : queue(q) {}

    MainQueue& queue;
    std::shared_ptr<X11Connection> connection;
    X11Connection::Subscription subscription;
    Display* display = nullptr;
    Window root = None;
    int randrEvent = 0;
    int fixesEvent = 0;
    Atom compositorSelection = None;
    Atom workArea = None;
    Atom currentDesktop = None;
    Atom edid = None;
    std::function<bool(double)> onScroll;
    DesktopNaming desktopNaming;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // What the events of the batch under way changed.
    bool screensChanged = false;
    bool spaceChanged = false;
    bool compositorChanged = false;

    void drainQueued() { connection->drainQueued(); }
};

std::string_view X11Screens::userText(OpenError error) {
    switch (error) {
        case OpenError::noDisplay:
            return "Vellora can't reach the X display, so it can't draw on the screen. Start Vellora from your desktop "
                   "session.";
        case OpenError::noRandr:
            return "Vellora can't list your screens because the X server lacks the RandR 1.5 extension. Update the X "
                   "server and try again.";
    }
    return {};
}

std::unique_ptr<X11Screens> X11Screens::open(MainQueue& queue, const std::string& displayName, OpenError* error) {
    std::shared_ptr<X11Connection> connection = X11Connection::open(displayName);
    if (!connection) {
        if (error) *error = OpenError::noDisplay;
        return nullptr;
    }
    connection->pumpOn(queue);
    return open(queue, std::move(connection), error);
}

std::unique_ptr<X11Screens> X11Screens::open(MainQueue& queue, std::shared_ptr<X11Connection> connection,
                                             OpenError* error) {
    auto impl = std::make_unique<Impl>(queue);
    impl->connection = std::move(connection);
    impl->display = impl->connection->display();
    Display* display = impl->display;
    int randrError = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &impl->randrEvent, &randrError) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5)) {
        if (error) *error = OpenError::noRandr;
        return nullptr;
    }
    impl->root = impl->connection->root();
    XRRSelectInput(
        display, impl->root,
        RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask | RRResourceChangeNotifyMask);
    impl->workArea = XInternAtom(display, "_NET_WORKAREA", False);
    impl->currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    impl->edid = XInternAtom(display, RR_PROPERTY_RANDR_EDID, False);
    char selection[32];
    std::snprintf(selection, sizeof selection, "_NET_WM_CM_S%d", DefaultScreen(display));
    impl->compositorSelection = XInternAtom(display, selection, False);
    int fixesError = 0;
    if (XFixesQueryExtension(display, &impl->fixesEvent, &fixesError)) {
        XFixesSelectSelectionInput(display, impl->root, impl->compositorSelection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }

    std::unique_ptr<X11Screens> screens(new X11Screens(std::move(impl)));
    X11Screens* self = screens.get();
    // The subscription ends with the screens, so `self` is alive whenever
    // the connection calls it.
    self->impl_->subscription = self->impl_->connection->subscribe(
        PropertyChangeMask, {.event = [self](XEvent& event) { return self->handleEvent(event); },
                             .settled = [self] { self->eventsSettled(); }});
    XFlush(display);
    return screens;
}

X11Screens::X11Screens(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Screens::~X11Screens() {
    releaseScrollWheel();
}

std::string X11Screens::edidName(const std::vector<unsigned char>& edid) {
    constexpr std::size_t blockSize = 128;
    constexpr std::array<unsigned char, 8> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    constexpr std::array<std::size_t, 4> descriptors = {54, 72, 90, 108};
    constexpr unsigned char nameTag = 0xFC;
    if (edid.size() < blockSize || !std::equal(header.begin(), header.end(), edid.begin())) return {};
    unsigned sum = 0;
    for (std::size_t i = 0; i < blockSize; ++i) sum += edid[i];
    if (sum % 256 != 0) return {};
    for (std::size_t at : descriptors) {
        if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 2] != 0 || edid[at + 3] != nameTag) continue;
        std::string name;
        for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i) {
            // A name is printable ASCII; anything else is a broken block.
            if (edid[i] < 0x20 || edid[i] > 0x7E) return {};
            name.push_back(static_cast<char>(edid[i]));
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    return {};
}

std::string X11Screens::displayName(std::string_view connector, double width, double height,
                                    std::string_view monitorName) {
    const bool builtIn = std::any_of(builtInConnectors.begin(), builtInConnectors.end(),
                                     [&](std::string_view prefix) { return connector.starts_with(prefix); });
    const auto whole = [](double value) {
        return std::isfinite(value) && value > 0 ? std::to_string(static_cast<long long>(value)) : std::string("0");
    };
    const std::string_view shown = monitorName.empty() ? connector : monitorName;
    return std::string(builtIn ? "Built-in" : "External") + " · " + std::string(shown) + " (" + whole(width) + " × " +
           whole(height) + ")";
}

std::vector<Screen> X11Screens::screens() const {
    Display* display = impl_->display;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, impl_->root, True, &count);
    std::vector<Screen> list;
    if (!monitors) return list;

    // The work area of the current desktop leaves out panels; with no window
    // manager to publish it, the whole monitor is usable.
    std::optional<ScreenRect> workArea;
    const std::vector<long> desktop = cardinals(display, impl_->root, impl_->currentDesktop);
    const std::vector<long> areas = cardinals(display, impl_->root, impl_->workArea);
    const std::size_t index = desktop.empty() ? 0 : static_cast<std::size_t>(std::max(0L, desktop.front()));
    if (areas.size() >= (index + 1) * 4) {
        workArea = ScreenRect{static_cast<double>(areas[index * 4]), static_cast<double>(areas[index * 4 + 1]),
                              static_cast<double>(areas[index * 4 + 2]), static_cast<double>(areas[index * 4 + 3])};
    }

    // The desktop's names where it gave them: two monitors of one model are
    // then told apart by their connectors.
    std::vector<std::optional<DesktopNames>> named(static_cast<std::size_t>(count));
    if (impl_->desktopNaming) {
        std::vector<ScreenRect> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back({static_cast<double>(monitors[i].x), static_cast<double>(monitors[i].y),
                              static_cast<double>(monitors[i].width), static_cast<double>(monitors[i].height)});
        std::vector<std::optional<DesktopNames>> given = impl_->desktopNaming(frames);
        given.resize(named.size());
        named = std::move(given);
    }
    std::vector<std::string> products;
    for (const auto& names : named) products.push_back(names ? names->product : std::string());
    for (auto& names : named) {
        if (names && !names->product.empty() && std::count(products.begin(), products.end(), names->product) > 1)
            names->product += " (" + names->connector + ")";
    }

    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        Screen screen;
        const std::optional<DesktopNames>& desktop = named[static_cast<std::size_t>(i)];
        const std::string connector = desktop ? desktop->connector : atomName(display, monitor.name);
        screen.id = monitorNumber(monitor.noutput, monitor.noutput > 0 ? monitor.outputs[0] : None, monitor.name);
        screen.frame = {static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                        static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
        const std::string product = desktop ? desktop->product
                                    : monitor.noutput > 0
                                        ? edidName(outputEdid(display, monitor.outputs[0], impl_->edid))
                                        : std::string();
        screen.name = displayName(connector, monitor.width, monitor.height, product);
        screen.plainName = product.empty() ? connector : product;
        screen.visibleFrame = screen.frame;
        if (workArea) {
            const ScreenRect usable = intersect(screen.frame, *workArea);
            if (usable.width > 0 && usable.height > 0) screen.visibleFrame = usable;
        }
        if (monitor.primary) {
            list.insert(list.begin(), std::move(screen));
        } else {
            list.push_back(std::move(screen));
        }
    }
    XRRFreeMonitors(monitors);
    impl_->drainQueued();
    return list;
}

void X11Screens::nameAsTheDesktopDoes(DesktopNaming naming) {
    impl_->desktopNaming = std::move(naming);
}

ScreenPoint X11Screens::pointer() const {
    Window rootReturn = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    const bool onOurScreen =
        XQueryPointer(impl_->display, impl_->root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    impl_->drainQueued();
    // On another X screen the pointer is nowhere on ours.
    if (!onOurScreen) return {-1e9, -1e9};
    return {static_cast<double>(rootX), static_cast<double>(rootY)};
}

bool X11Screens::grabScrollWheel(std::function<bool(double)> onScroll) {
    releaseScrollWheel();
    Display* display = impl_->display;
    x11::ErrorTrap trap(display);
    for (unsigned button : wheelButtons) {
        XGrabButton(display, button, grabModifiers, impl_->root, False, ButtonPressMask | ButtonReleaseMask,
                    GrabModeSync, GrabModeAsync, None, None);
    }
    if (trap.failed()) {
        for (unsigned button : wheelButtons) XUngrabButton(display, button, grabModifiers, impl_->root);
        XFlush(display);
        return false;
    }
    impl_->onScroll = std::move(onScroll);
    impl_->drainQueued();
    return true;
}

void X11Screens::releaseScrollWheel() {
    if (!impl_->onScroll) return;
    impl_->onScroll = nullptr;
    for (unsigned button : wheelButtons) XUngrabButton(impl_->display, button, grabModifiers, impl_->root);
    // A step still held by the grab goes on to its window.
    XAllowEvents(impl_->display, ReplayPointer, CurrentTime);
    XFlush(impl_->display);
}

bool X11Screens::compositorRunning() const {
    const bool owned = XGetSelectionOwner(impl_->display, impl_->compositorSelection) != None;
    impl_->drainQueued();
    return owned;
}

bool X11Screens::handleEvent(XEvent& event) {
    Impl& impl = *impl_;
    // The wheel grab's steps come on the root window; a wheel over one of
    // the overlay's windows is theirs.
    if (event.type == ButtonPress && event.xbutton.window == impl.root &&
        (event.xbutton.button == Button4 || event.xbutton.button == Button5)) {
        std::weak_ptr<bool> alive = impl.alive;
        Display* display = impl.display;
        const double amount = event.xbutton.button == Button4 ? 1.0 : -1.0;
        const Time time = event.xbutton.time;
        const bool swallow = impl.onScroll && impl.onScroll(amount);
        if (!alive.lock()) return true;
        XAllowEvents(display, swallow ? AsyncPointer : ReplayPointer, time);
        XFlush(display);
        return true;
    }
    if (event.type == impl.randrEvent + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        impl.screensChanged = true;
    } else if (event.type == impl.randrEvent + RRNotify) {
        impl.screensChanged = true;
    } else if (event.type == impl.fixesEvent + XFixesSelectionNotify) {
        impl.compositorChanged = true;
    } else if (event.type == PropertyNotify && event.xproperty.window == impl.root &&
               event.xproperty.atom == impl.currentDesktop) {
        impl.spaceChanged = true;
    } else if (event.type == PropertyNotify && event.xproperty.window == impl.root &&
               event.xproperty.atom == impl.workArea) {
        impl.screensChanged = true;
    }
    // Others on the connection may want the same event.
    return false;
}

void X11Screens::eventsSettled() {
    std::weak_ptr<bool> alive = impl_->alive;
    const bool screensChanged = std::exchange(impl_->screensChanged, false);
    const bool spaceChanged = std::exchange(impl_->spaceChanged, false);
    const bool compositorChanged = std::exchange(impl_->compositorChanged, false);
    // Several changes of one reconfiguration reach the hub once.
    if (screensChanged) announceScreensChanged();
    if (!alive.lock()) return;
    if (spaceChanged) announceActiveSpaceChanged();
    if (!alive.lock()) return;
    if (compositorChanged) onCompositorChanged();
}

}  // namespace vel
