#include "platform/linux/slides/AtSpiBrowserDesktop.h"

#include "platform/linux/x11/X11Errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <thread>

namespace vel {

namespace {

// Texts read from other programs are cut here: no address or name the
// driver needs is longer.
constexpr std::size_t maxText = 8192;
// Bounds on lists other programs hand over.
constexpr int maxApplications = 256;
constexpr int maxChildren = 4000;
constexpr int messagingTimeoutMs = 150;
// The desktop's accessibility switch lives in its bus launcher, which the
// session bus may have to start first.
constexpr int launcherTimeoutMs = 5000;

struct GErrorGuard {
    GError* error = nullptr;
    ~GErrorGuard() {
        if (error) g_error_free(error);
    }
    GError** out() {
        if (error) g_clear_error(&error);
        return &error;
    }
    bool failed() const { return error != nullptr; }
};

std::optional<std::string> takeText(gchar* text) {
    if (!text) return std::nullopt;
    std::string out(text, ::strnlen(text, maxText));
    g_free(text);
    return out;
}

AtspiAccessible* handleOf(const AxNode& node) {
    return static_cast<AtspiAccessible*>(node.handle.get());
}

// Takes over one reference of `accessible`.
std::optional<AxNode> wrap(AtspiAccessible* accessible) {
    if (!accessible) return std::nullopt;
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    AxNode node;
    if (object->app && object->app->bus_name) node.bus = object->app->bus_name;
    if (object->path) node.path = object->path;
    node.handle = std::shared_ptr<void>(accessible, [](void* p) { g_object_unref(p); });
    return node;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

bool isBrowserName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "chromium" || name == "chromium-browser" || name == "google chrome" || name == "chrome";
}

}  // namespace

struct AtSpiBrowserDesktop::State {
    bool atspiTried = false;
    bool atspiReady = false;
    Display* display = nullptr;
    bool displayTried = false;
    bool xtest = false;

    bool atspi() {
        if (!atspiTried) {
            atspiTried = true;
            const int result = atspi_init();
            atspiReady = result == 0 || result == 1;
            if (atspiReady) atspi_set_timeout(messagingTimeoutMs, 2000);
        }
        return atspiReady;
    }

    Display* x() {
        if (!displayTried) {
            displayTried = true;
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

    std::optional<long> cardinal(Window window, const char* property) {
        Display* d = x();
        if (!d || window == None) return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(d, property, False);
        const int status =
            XGetWindowProperty(d, window, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
        std::optional<long> value;
        if (status == Success && data && count == 1 && format == 32) value = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return value;
    }

    std::vector<Window> clients() {
        std::vector<Window> out;
        Display* d = x();
        if (!d) return out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(d, "_NET_CLIENT_LIST", False);
        if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            const long* windows = reinterpret_cast<long*>(data);
            for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(windows[i]));
        }
        if (data) XFree(data);
        return out;
    }

    // The process owning `window` or the nearest ancestor that names one.
    std::optional<std::int32_t> pidOf(Window window) {
        Display* d = x();
        for (int depth = 0; d && window != None && depth < 16; ++depth) {
            if (const std::optional<long> pid = cardinal(window, "_NET_WM_PID"); pid && *pid > 0)
                return static_cast<std::int32_t>(*pid);
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(d, window, &root, &parent, &children, &count)) return std::nullopt;
            if (children) XFree(children);
            if (parent == root) return std::nullopt;
            window = parent;
        }
        return std::nullopt;
    }

    // The window with the keyboard: the one the window manager calls active,
    // else X's input focus.
    Window keyboardWindow() {
        Display* d = x();
        if (!d) return None;
        if (const std::optional<long> active = cardinal(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW"); active && *active)
            return static_cast<Window>(*active);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == PointerRoot) return None;
        return focus;
    }

    std::optional<std::string> title(Window window) {
        Display* d = x();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> out;
        if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, maxText / 4, False,
                               XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            out = std::string(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return out;
    }

    void activateWindow(Window window) {
        Display* d = x();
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

    // The process's top-level window, the one titled `name` when it has
    // several.
    Window clientOf(std::int32_t pid, const std::optional<std::string>& name) {
        Window first = None;
        for (Window w : clients()) {
            if (pidOf(w) != pid) continue;
            if (first == None) first = w;
            if (name && title(w) == name) return w;
        }
        return first;
    }

    bool busFlag(const char* property) {
        GErrorGuard error;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
        if (!bus) return false;
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"),
                                        G_DBUS_CALL_FLAGS_NONE, launcherTimeoutMs, nullptr, error.out());
        g_object_unref(bus);
        if (!reply) return false;
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        const bool on = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
        if (boxed) g_variant_unref(boxed);
        g_variant_unref(reply);
        return on;
    }
};

AtSpiBrowserDesktop::AtSpiBrowserDesktop() : s_(std::make_unique<State>()) {}

AtSpiBrowserDesktop::~AtSpiBrowserDesktop() {
    if (s_->display) XCloseDisplay(s_->display);
}

bool AtSpiBrowserDesktop::trusted() {
    s_->x();
    if (!s_->xtest) return false;
    if (s_->busFlag("IsEnabled") || s_->busFlag("ScreenReaderEnabled")) return s_->atspi();
    // Some desktops keep the switch where the launcher cannot read it back;
    // a browser that publishes its tree anyway (started with accessibility
    // forced on) can be driven all the same.
    return s_->atspi() && browser(std::nullopt).has_value();
}

void AtSpiBrowserDesktop::askTrust() {
    // The desktop's own switch for assistive technologies: programs started
    // from now on publish their trees.
    GErrorGuard error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus) return;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, launcherTimeoutMs, nullptr, error.out());
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
}

std::optional<std::int32_t> AtSpiBrowserDesktop::frontmostPid() {
    if (!s_->x()) return std::nullopt;
    return s_->pidOf(s_->keyboardWindow());
}

std::optional<BrowserApp> AtSpiBrowserDesktop::browser(std::optional<std::int32_t> frontmost) {
    if (!s_->atspi()) return std::nullopt;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    GErrorGuard error;
    const int count = std::min(atspi_accessible_get_child_count(desktop, error.out()), maxApplications);
    std::optional<BrowserApp> first;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, error.out());
        if (!app) continue;
        const std::optional<std::string> name = takeText(atspi_accessible_get_name(app, error.out()));
        const guint pid = atspi_accessible_get_process_id(app, error.out());
        if (!name || !isBrowserName(*name) || error.failed() || pid == 0) {
            g_object_unref(app);
            continue;
        }
        // Read afresh at every look: a cached focus or state would be stale.
        atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
        BrowserApp found{static_cast<std::int32_t>(pid), *wrap(app)};
        if (frontmost && *frontmost == found.pid) {
            g_object_unref(desktop);
            return found;
        }
        if (!first) first = std::move(found);
    }
    g_object_unref(desktop);
    return first;
}

std::vector<AxNode> AtSpiBrowserDesktop::windows(const BrowserApp& app) {
    return children(app.root);
}

std::optional<AxNode> AtSpiBrowserDesktop::focusedWindow(const BrowserApp& app) {
    for (const AxNode& window : windows(app))
        if (hasState(handleOf(window), ATSPI_STATE_ACTIVE)) return window;
    return std::nullopt;
}

std::optional<AxNode> AtSpiBrowserDesktop::focusedElement(const BrowserApp& app) {
    const std::optional<AxNode> window = focusedWindow(app);
    if (!window) return std::nullopt;
    AtspiCollection* collection = atspi_accessible_get_collection_iface(handleOf(*window));
    if (!collection) return std::nullopt;
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule =
        atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GErrorGuard error;
    GArray* found =
        atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
    std::optional<AxNode> node;
    if (found) {
        if (found->len > 0)
            node = wrap(static_cast<AtspiAccessible*>(g_object_ref(g_array_index(found, AtspiAccessible*, 0))));
        for (guint i = 0; i < found->len; ++i) g_object_unref(g_array_index(found, AtspiAccessible*, i));
        g_array_free(found, TRUE);
    }
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    return node;
}

std::optional<AxNode> AtSpiBrowserDesktop::parent(const AxNode& node) {
    if (!handleOf(node)) return std::nullopt;
    GErrorGuard error;
    AtspiAccessible* up = atspi_accessible_get_parent(handleOf(node), error.out());
    if (error.failed()) {
        if (up) g_object_unref(up);
        return std::nullopt;
    }
    return wrap(up);
}

std::optional<AxRole> AtSpiBrowserDesktop::role(const AxNode& node) {
    AtspiAccessible* a = handleOf(node);
    if (!a) return std::nullopt;
    GErrorGuard error;
    const AtspiRole r = atspi_accessible_get_role(a, error.out());
    if (error.failed() || r == ATSPI_ROLE_INVALID) return std::nullopt;
    switch (r) {
        case ATSPI_ROLE_DOCUMENT_WEB:
            return AxRole::webArea;
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
            return AxRole::textField;
        case ATSPI_ROLE_TEXT:
            return AxRole::textArea;
        case ATSPI_ROLE_COMBO_BOX:
            return AxRole::comboBox;
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_ALERT:
        case ATSPI_ROLE_FILE_CHOOSER:
            return AxRole::dialog;
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_MENU_BAR:
        case ATSPI_ROLE_POPUP_MENU:
            return AxRole::menu;
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return AxRole::menuItem;
        case ATSPI_ROLE_LIST:
            return AxRole::list;
        case ATSPI_ROLE_LIST_BOX:
            return AxRole::listBox;
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_SPIN_BUTTON:
            return AxRole::slider;
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return hasState(a, ATSPI_STATE_HAS_POPUP) ? AxRole::popUpButton : AxRole::other;
        default:
            return AxRole::other;
    }
}

bool AtSpiBrowserDesktop::editable(const AxNode& node) {
    return handleOf(node) && hasState(handleOf(node), ATSPI_STATE_EDITABLE);
}

std::optional<std::string> AtSpiBrowserDesktop::url(const AxNode& node) {
    AtspiAccessible* a = handleOf(node);
    if (!a) return std::nullopt;
    AtspiDocument* doc = atspi_accessible_get_document_iface(a);
    if (!doc) return std::nullopt;
    std::optional<std::string> out;
    for (std::string attribute : {"DocURL", "URI"}) {
        GErrorGuard error;
        out = takeText(atspi_document_get_document_attribute_value(doc, attribute.data(), error.out()));
        if (out && !out->empty()) break;
        out.reset();
    }
    g_object_unref(doc);
    return out;
}

std::optional<std::string> AtSpiBrowserDesktop::document(const AxNode& window) {
    // The window's shown tab is its first web area within a few levels (the
    // browser's own controls sit beside it).
    std::vector<AxNode> level{window};
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
        std::vector<AxNode> below;
        for (const AxNode& node : level) {
            if (role(node) == AxRole::webArea && hasState(handleOf(node), ATSPI_STATE_SHOWING)) return url(node);
            for (AxNode& child : children(node)) {
                if (below.size() >= 256) break;
                below.push_back(std::move(child));
            }
        }
        level = std::move(below);
    }
    return std::nullopt;
}

std::vector<AxNode> AtSpiBrowserDesktop::children(const AxNode& node) {
    std::vector<AxNode> out;
    AtspiAccessible* a = handleOf(node);
    if (!a) return out;
    GErrorGuard error;
    const int count = std::min(atspi_accessible_get_child_count(a, error.out()), maxChildren);
    for (int i = 0; i < count; ++i) {
        if (std::optional<AxNode> child = wrap(atspi_accessible_get_child_at_index(a, i, error.out())))
            out.push_back(std::move(*child));
    }
    return out;
}

void AtSpiBrowserDesktop::raise(const BrowserApp& app, const AxNode& window) {
    if (!s_->x()) return;
    GErrorGuard error;
    const std::optional<std::string> name =
        handleOf(window) ? takeText(atspi_accessible_get_name(handleOf(window), error.out())) : std::nullopt;
    const Window client = s_->clientOf(app.pid, name);
    if (client != None) s_->activateWindow(client);
}

void AtSpiBrowserDesktop::focus(const AxNode& node) {
    AtspiAccessible* a = handleOf(node);
    if (!a) return;
    AtspiComponent* component = atspi_accessible_get_component_iface(a);
    if (!component) return;
    GErrorGuard error;
    atspi_component_grab_focus(component, error.out());
    g_object_unref(component);
}

bool AtSpiBrowserDesktop::pressArrow(std::int32_t pid, bool next) {
    Display* d = s_->x();
    if (!d || !s_->xtest) return false;
    // Checked at the moment of the press: the key goes nowhere else.
    if (s_->pidOf(s_->keyboardWindow()) != pid) return false;
    const KeyCode code = XKeysymToKeycode(d, next ? XK_Right : XK_Left);
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    return true;
}

void AtSpiBrowserDesktop::activate(std::int32_t pid) {
    if (!s_->x()) return;
    const Window client = s_->clientOf(pid, std::nullopt);
    if (client != None) s_->activateWindow(client);
}

void AtSpiBrowserDesktop::wait(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace vel
