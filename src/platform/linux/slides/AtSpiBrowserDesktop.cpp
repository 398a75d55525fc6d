#include "platform/linux/slides/AtSpiBrowserDesktop.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/linux/a11y/AccessibilityLauncher.h"
#include "platform/linux/slides/X11DesktopWindows.h"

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

// Owns one GVariant reference.
struct Reply {
    GVariant* value = nullptr;
    explicit Reply(GVariant* v = nullptr) : value(v) {}
    ~Reply() {
        if (value) g_variant_unref(value);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    explicit operator bool() const { return value != nullptr; }
};

std::optional<std::string> boundedText(const gchar* text) {
    if (!text) return std::nullopt;
    return std::string(text, ::strnlen(text, maxText));
}

// An element reference as AT-SPI sends it, (so); the registry names a missing
// one with this path.
std::optional<AxNode> nodeFrom(GVariant* reference) {
    if (!reference || !g_variant_is_of_type(reference, G_VARIANT_TYPE("(so)"))) return std::nullopt;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reference, "(&s&o)", &bus, &path);
    if (!bus || !*bus || !path || std::string_view(path) == "/org/a11y/atspi/null") return std::nullopt;
    AxNode node;
    node.bus = std::string(bus, ::strnlen(bus, maxText));
    node.path = std::string(path, ::strnlen(path, maxText));
    return node;
}

bool isBrowserName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "chromium" || name == "chromium-browser" || name == "google chrome" || name == "chrome";
}

}  // namespace

struct AtSpiBrowserDesktop::State {
    X11DesktopWindows windows;
    // A connection of our own to the accessibility bus. Every call on it
    // carries the messaging time-out, so a browser that hangs or has gone
    // costs at most that much per call.
    GDBusConnection* a11y = nullptr;
    // Focus changes arrive as signals; they are queued on this context and
    // taken in at each look, on the calling thread.
    GMainContext* context = nullptr;
    guint focusSubscription = 0;
    std::optional<AxNode> lastFocused;

    ~State() {
        if (a11y) {
            if (focusSubscription) g_dbus_connection_signal_unsubscribe(a11y, focusSubscription);
            g_dbus_connection_close_sync(a11y, nullptr, nullptr);
            g_object_unref(a11y);
        }
        if (context) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_unref(context);
        }
    }

    static void onStateChanged(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                               GVariant* parameters, gpointer self) {
        auto* state = static_cast<State*>(self);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})"))) return;
        const gchar* what = nullptr;
        gint32 on = 0;
        gint32 unused = 0;
        g_variant_get_child(parameters, 0, "&s", &what);
        g_variant_get_child(parameters, 1, "i", &on);
        g_variant_get_child(parameters, 2, "i", &unused);
        if (!what || std::string_view(what) != "focused" || !sender || !path) return;
        AxNode node;
        node.bus = std::string(sender, ::strnlen(sender, maxText));
        node.path = std::string(path, ::strnlen(path, maxText));
        if (on)
            state->lastFocused = std::move(node);
        else if (state->lastFocused == node)
            state->lastFocused.reset();
    }

    std::optional<std::string> a11yAddress() {
        // As every AT-SPI client finds the bus: the environment first, then
        // the session's bus launcher.
        if (const char* set = std::getenv("AT_SPI_BUS_ADDRESS"); set && *set) return std::string(set);
        GErrorGuard error;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
        if (!session) return std::nullopt;
        std::optional<std::string> address = a11y_launcher::busAddress(session, launcherTimeoutMs, maxText);
        g_object_unref(session);
        return address;
    }

    // Connects once, and again after the bus went away.
    GDBusConnection* bus() {
        if (a11y && !g_dbus_connection_is_closed(a11y)) return a11y;
        if (a11y) {
            if (focusSubscription) g_dbus_connection_signal_unsubscribe(a11y, focusSubscription);
            focusSubscription = 0;
            g_object_unref(a11y);
            a11y = nullptr;
        }
        lastFocused.reset();
        const std::optional<std::string> address = a11yAddress();
        if (!address || address->empty()) return nullptr;
        if (!context) context = g_main_context_new();
        GErrorGuard error;
        // Connecting runs on the context that will carry the signals, so
        // they are delivered only when a look takes them in.
        g_main_context_push_thread_default(context);
        a11y = g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out());
        if (a11y) {
            g_dbus_connection_set_exit_on_close(a11y, FALSE);
            focusSubscription = g_dbus_connection_signal_subscribe(
                a11y, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused",
                G_DBUS_SIGNAL_FLAGS_NONE, &State::onStateChanged, this, nullptr);
        }
        g_main_context_pop_thread_default(context);
        if (!a11y) return nullptr;
        // Browsers publish focus and window activation only while someone
        // listens for them: tell the registry we do.
        for (const char* event : {"object:state-changed:focused", "window:activate", "window:deactivate"}) {
            GErrorGuard registerError;
            Reply done(g_dbus_connection_call_sync(
                a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
                g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                messagingTimeoutMs, nullptr, registerError.out()));
            if (!done) {
                // Registries before the properties argument.
                Reply older(g_dbus_connection_call_sync(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                        "org.a11y.atspi.Registry", "RegisterEvent",
                                                        g_variant_new("(s)", event), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                        messagingTimeoutMs, nullptr, registerError.out()));
            }
        }
        return a11y;
    }

    void takeSignals() {
        if (!context) return;
        for (int i = 0; i < 10000 && g_main_context_iteration(context, FALSE); ++i) {
        }
    }

    // One call to another program's element, given up after the messaging
    // time-out; a failure or a reply of another type is none.
    Reply call(const AxNode& node, const char* interface, const char* method, GVariant* parameters,
               const char* replyType) {
        GDBusConnection* connection = bus();
        if (!connection || node.bus.empty() || node.path.empty() || !g_dbus_is_name(node.bus.c_str()) ||
            !g_variant_is_object_path(node.path.c_str())) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return Reply();
        }
        GErrorGuard error;
        return Reply(g_dbus_connection_call_sync(connection, node.bus.c_str(), node.path.c_str(), interface, method,
                                                 parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                 messagingTimeoutMs, nullptr, error.out()));
    }

    Reply property(const AxNode& node, const char* name) {
        return call(node, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.a11y.atspi.Accessible", name), "(v)");
    }

    std::optional<std::string> name(const AxNode& node) {
        Reply reply = property(node, "Name");
        if (!reply) return std::nullopt;
        GVariant* boxed = nullptr;
        g_variant_get(reply.value, "(v)", &boxed);
        std::optional<std::string> out;
        if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING))
            out = boundedText(g_variant_get_string(boxed, nullptr));
        if (boxed) g_variant_unref(boxed);
        return out;
    }

    bool hasState(const AxNode& node, AtspiStateType state) {
        Reply reply = call(node, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
        if (!reply) return false;
        GVariant* words = g_variant_get_child_value(reply.value, 0);
        gsize count = 0;
        const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
        const auto index = static_cast<gsize>(state);
        const bool has = index / 32 < count && (bits[index / 32] >> (index % 32)) & 1u;
        g_variant_unref(words);
        return has;
    }

    std::optional<std::int32_t> processOf(const std::string& busName) {
        GDBusConnection* connection = bus();
        if (!connection) return std::nullopt;
        GErrorGuard error;
        Reply reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, messagingTimeoutMs, nullptr, error.out()));
        if (!reply) return std::nullopt;
        guint32 pid = 0;
        g_variant_get(reply.value, "(u)", &pid);
        if (pid == 0 || pid > static_cast<guint32>(INT32_MAX)) return std::nullopt;
        return static_cast<std::int32_t>(pid);
    }

    // The process's top-level window, the one titled `name` when it has
    // several.
    X11DesktopWindows::Window clientOf(std::int32_t pid, const std::optional<std::string>& name) {
        X11DesktopWindows::Window first = 0;
        for (X11DesktopWindows::Window w : windows.clients()) {
            if (windows.pidOf(w) != pid) continue;
            if (first == 0) first = w;
            if (name && windows.title(w, maxText) == name) return w;
        }
        return first;
    }

    bool switchedOn() {
        GErrorGuard error;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
        if (!session) return false;
        const bool on = a11y_launcher::switchedOn(session, launcherTimeoutMs);
        g_object_unref(session);
        return on;
    }
};

AtSpiBrowserDesktop::AtSpiBrowserDesktop() : s_(std::make_unique<State>()) {}

AtSpiBrowserDesktop::~AtSpiBrowserDesktop() = default;

bool AtSpiBrowserDesktop::trusted() {
    if (!s_->windows.xtest()) return false;
    if (s_->switchedOn()) return s_->bus() != nullptr;
    // Some desktops keep the switch where the launcher cannot read it back;
    // a browser that publishes its tree anyway (started with accessibility
    // forced on) can be driven all the same.
    return s_->bus() && browser(std::nullopt).has_value();
}

void AtSpiBrowserDesktop::askTrust() {
    // The desktop's own switch for assistive technologies: programs started
    // from now on publish their trees.
    GErrorGuard error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus) return;
    a11y_launcher::switchOn(bus, launcherTimeoutMs);
    g_object_unref(bus);
    // Listening from now on, so a browser started next reports its focus.
    s_->bus();
}

std::optional<std::int32_t> AtSpiBrowserDesktop::frontmostPid() {
    if (!s_->windows.connected()) return std::nullopt;
    return s_->windows.pidOf(s_->windows.keyboardWindow());
}

std::optional<BrowserApp> AtSpiBrowserDesktop::browser(std::optional<std::int32_t> frontmost) {
    AxNode desktop;
    desktop.bus = "org.a11y.atspi.Registry";
    desktop.path = "/org/a11y/atspi/accessible/root";
    std::vector<AxNode> apps = children(desktop);
    if (apps.size() > static_cast<std::size_t>(maxApplications)) apps.resize(maxApplications);
    std::optional<BrowserApp> first;
    for (AxNode& app : apps) {
        const std::optional<std::string> name = s_->name(app);
        if (!name || !isBrowserName(*name)) continue;
        const std::optional<std::int32_t> pid = s_->processOf(app.bus);
        if (!pid) continue;
        BrowserApp found{*pid, std::move(app)};
        if (frontmost && *frontmost == found.pid) return found;
        if (!first) first = std::move(found);
    }
    return first;
}

std::vector<AxNode> AtSpiBrowserDesktop::windows(const BrowserApp& app) {
    return children(app.root);
}

std::optional<AxNode> AtSpiBrowserDesktop::focusedWindow(const BrowserApp& app) {
    for (const AxNode& window : windows(app))
        if (s_->hasState(window, ATSPI_STATE_ACTIVE)) return window;
    return std::nullopt;
}

std::optional<AxNode> AtSpiBrowserDesktop::focusedElement(const BrowserApp& app) {
    // The element the browser last announced as focused, while it still
    // says so: browsers do not search their own trees for it on request.
    s_->takeSignals();
    const std::optional<AxNode>& last = s_->lastFocused;
    if (!last || last->bus != app.root.bus || !s_->hasState(*last, ATSPI_STATE_FOCUSED)) return std::nullopt;
    return last;
}

std::optional<AxNode> AtSpiBrowserDesktop::parent(const AxNode& node) {
    Reply reply = s_->property(node, "Parent");
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply.value, "(v)", &boxed);
    std::optional<AxNode> up = nodeFrom(boxed);
    if (boxed) g_variant_unref(boxed);
    return up;
}

std::optional<AxRole> AtSpiBrowserDesktop::role(const AxNode& node) {
    Reply reply = s_->call(node, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
    if (!reply) return std::nullopt;
    guint32 r = ATSPI_ROLE_INVALID;
    g_variant_get(reply.value, "(u)", &r);
    switch (static_cast<AtspiRole>(r)) {
        case ATSPI_ROLE_INVALID:
            return std::nullopt;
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
            return s_->hasState(node, ATSPI_STATE_HAS_POPUP) ? AxRole::popUpButton : AxRole::other;
        default:
            return AxRole::other;
    }
}

bool AtSpiBrowserDesktop::editable(const AxNode& node) {
    return s_->hasState(node, ATSPI_STATE_EDITABLE);
}

std::optional<std::string> AtSpiBrowserDesktop::url(const AxNode& node) {
    for (const char* attribute : {"DocURL", "URI"}) {
        Reply reply =
            s_->call(node, "org.a11y.atspi.Document", "GetAttributeValue", g_variant_new("(s)", attribute), "(s)");
        if (!reply) continue;
        const gchar* value = nullptr;
        g_variant_get(reply.value, "(&s)", &value);
        std::optional<std::string> out = boundedText(value);
        if (out && !out->empty()) return out;
    }
    return std::nullopt;
}

std::optional<std::string> AtSpiBrowserDesktop::document(const AxNode& window) {
    // The window's shown tab is its first web area within a few levels (the
    // browser's own controls sit beside it).
    std::vector<AxNode> level{window};
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
        std::vector<AxNode> below;
        for (const AxNode& node : level) {
            if (role(node) == AxRole::webArea && s_->hasState(node, ATSPI_STATE_SHOWING)) return url(node);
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
    Reply reply = s_->call(node, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!reply) return out;
    GVariant* list = g_variant_get_child_value(reply.value, 0);
    const gsize count = std::min<gsize>(g_variant_n_children(list), maxChildren);
    for (gsize i = 0; i < count; ++i) {
        GVariant* reference = g_variant_get_child_value(list, i);
        if (std::optional<AxNode> child = nodeFrom(reference)) out.push_back(std::move(*child));
        g_variant_unref(reference);
    }
    g_variant_unref(list);
    return out;
}

void AtSpiBrowserDesktop::raise(const BrowserApp& app, const AxNode& window) {
    if (!s_->windows.connected()) return;
    const std::optional<std::string> name = s_->name(window);
    const X11DesktopWindows::Window client = s_->clientOf(app.pid, name);
    if (client != 0) s_->windows.activate(client);
}

void AtSpiBrowserDesktop::focus(const AxNode& node) {
    Reply done = s_->call(node, "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)");
}

bool AtSpiBrowserDesktop::pressArrow(std::int32_t pid, bool next) {
    if (!s_->windows.xtest()) return false;
    // Checked at the moment of the press: the key goes nowhere else.
    if (s_->windows.pidOf(s_->windows.keyboardWindow()) != pid) return false;
    return s_->windows.pressArrow(next);
}

void AtSpiBrowserDesktop::activate(std::int32_t pid) {
    if (!s_->windows.connected()) return;
    const X11DesktopWindows::Window client = s_->clientOf(pid, std::nullopt);
    if (client != 0) s_->windows.activate(client);
}

void AtSpiBrowserDesktop::wait(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace vel
