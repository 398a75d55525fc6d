#include "platform/linux/capture/X11Redirection.h"

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace vel {

namespace {

// A reply is waited for at most this long. The needs are held by readers
// whose owners end them by cutting their own connections when the server
// stops answering; one waiting here would not notice.
constexpr std::chrono::milliseconds replyLimit{5000};

}  // namespace

struct X11Redirection::Core {
    explicit Core(std::string name) : displayName(std::move(name)) {}
    ~Core() { disconnect(); }

    std::string displayName;
    std::mutex mutex;
    int needs = 0;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    bool composite = false;
    // The windows this connection redirected, in the server too.
    std::set<xcb_window_t> redirected;

    void disconnect() {
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
        redirected.clear();
    }

    bool connected() const { return connection && !xcb_connection_has_error(connection); }

    // The reply to a request, or null for an error. A server that has not
    // answered within the limit is given up: the connection is closed, and
    // with it every redirection it held.
    template <class Reply>
    Reply* reply(unsigned sequence) {
        if (!connected()) return nullptr;
        xcb_flush(connection);
        const auto deadline = std::chrono::steady_clock::now() + replyLimit;
        for (;;) {
            void* answer = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection, sequence, &answer, &error)) {
                std::free(error);
                return static_cast<Reply*>(answer);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (xcb_connection_has_error(connection) || left.count() <= 0) break;
            pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
        disconnect();
        return nullptr;
    }

    // A server that went away is asked again at the next need.
    bool connect() {
        if (connected()) return composite;
        disconnect();
        composite = false;
        int screenNumber = 0;
        connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection)) return false;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && roots.rem; ++i) xcb_screen_next(&roots);
        if (!roots.rem) return false;
        root = roots.data->root;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_composite_id);
        if (!extension || !extension->present) return false;
        auto* version =
            reply<xcb_composite_query_version_reply_t>(xcb_composite_query_version(connection, 0, 4).sequence);
        composite = version && (version->major_version > 0 || version->minor_version >= 2);
        std::free(version);
        return composite && connected();
    }

    // Everything sent so far has been done by the server; errors of
    // requests about windows that went away meanwhile are dropped.
    void roundTrip() {
        std::free(reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(connection).sequence));
        if (!connection) return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    }

    // Each window back as it was; the connection stays for the next need.
    void giveBack() {
        if (!connected()) {
            disconnect();
            return;
        }
        for (xcb_window_t window : redirected)
            xcb_composite_unredirect_window(connection, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected.clear();
        roundTrip();
    }

    int keep(const std::vector<std::uint32_t>& windows) {
        if (!connect()) return 0;
        auto* screen = reply<xcb_get_geometry_reply_t>(xcb_get_geometry(connection, root).sequence);
        if (!screen) return 0;
        const long widest = static_cast<long>(screen->width) * largestScreens;
        const long tallest = static_cast<long>(screen->height) * largestScreens;
        std::free(screen);

        std::vector<xcb_get_geometry_cookie_t> geometries;
        geometries.reserve(windows.size());
        for (std::uint32_t window : windows) geometries.push_back(xcb_get_geometry(connection, window));
        int fresh = 0;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            auto* geometry = reply<xcb_get_geometry_reply_t>(geometries[i].sequence);
            if (!connection) return 0;
            if (!geometry) {
                // Gone: the server dropped its redirection with it.
                redirected.erase(windows[i]);
                continue;
            }
            const long width = geometry->width + 2L * geometry->border_width;
            const long height = geometry->height + 2L * geometry->border_width;
            std::free(geometry);
            const bool fits = width <= widest && height <= tallest;
            const bool held = redirected.count(windows[i]) > 0;
            if (fits && !held) {
                xcb_composite_redirect_window(connection, windows[i], XCB_COMPOSITE_REDIRECT_AUTOMATIC);
                redirected.insert(windows[i]);
                ++fresh;
            } else if (!fits && held) {
                xcb_composite_unredirect_window(connection, windows[i], XCB_COMPOSITE_REDIRECT_AUTOMATIC);
                redirected.erase(windows[i]);
            }
        }
        roundTrip();
        return fresh;
    }
};

X11Redirection::X11Redirection(std::string displayName) : core_(std::make_shared<Core>(std::move(displayName))) {}

X11Redirection::~X11Redirection() = default;

X11Redirection::Need X11Redirection::acquire() {
    std::lock_guard lock(core_->mutex);
    ++core_->needs;
    return Need(core_);
}

int X11Redirection::needs() const {
    std::lock_guard lock(core_->mutex);
    return core_->needs;
}

X11Redirection::Need::~Need() {
    reset();
}

X11Redirection::Need::Need(Need&& other) noexcept : core_(std::move(other.core_)) {}

X11Redirection::Need& X11Redirection::Need::operator=(Need&& other) noexcept {
    if (this != &other) {
        reset();
        core_ = std::move(other.core_);
    }
    return *this;
}

void X11Redirection::Need::reset() {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mutex);
        if (--core_->needs == 0) core_->giveBack();
    }
    core_.reset();
}

int X11Redirection::Need::keep(const std::vector<std::uint32_t>& windows) {
    if (!core_) return 0;
    std::lock_guard lock(core_->mutex);
    return core_->keep(windows);
}

}  // namespace vel
