#include "platform/linux/x11/X11OverlaySupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Errors.h"

namespace vel {

namespace {

// EWMH: _NET_WM_DESKTOP of a window shown on every desktop.
constexpr unsigned long allDesktops = 0xFFFFFFFFUL;

// How long after the last change the overlay's input shape is renewed:
// mutter lets it go once it has acted on the change, a little after the X
// side shows it.
constexpr double renewDelaySeconds = 0.25;
// mutter lets the shape go as it acts on a change, which may come right
// after the X side shows it: the first change after a quiet spell is renewed
// right away and again after each of these, before the later renewals.
constexpr double quickRenewalSeconds[] = {0.0, 0.06};
// For this long after the first change, each further change is renewed
// soon after too (at most every followRenewalGapSeconds).
constexpr double followBurstSeconds = 1.0;
// Then again after each of these pauses: some of mutter's work ends later
// than the X side shows (a closed window's animation; a busy computer).
constexpr double lateRenewalSeconds[] = {1.5, 4.0};
// While changes keep coming (a window dragged, one that animates its size),
// at most this long between renewals: each hands the desktop a new picture
// of the overlay to take up, and a drag is no moment for a click elsewhere
// anyway.
constexpr double burstRenewalSeconds = 2.0;
// At most this often while a window comes up.
constexpr double followRenewalGapSeconds = 0.1;
// How long after a renewal's new input shape one pixel of the window is
// drawn again, for a picture that carries it: by then the desktop has heard
// of the shape, though it may hear of it after a picture sent at once.
constexpr double renewalPictureSeconds = 0.05;
// The overlay's own input shapes: one pixel of its top row, a new one each
// time, among this many.
constexpr unsigned shapePixels = 64;
// The overlay's first picture after this long without one comes with a new
// size (see aboutToPaint): XWayland has let the overlay's buffer go by then.
constexpr double quietPictureSeconds = 1.0;

// Whether an input shape is one of the overlay's own one-pixel shapes.
bool isOwnPixel(int x, int y, unsigned width, unsigned height) {
    return width == 1 && height == 1 && y == 0 && x >= 0 && x < static_cast<int>(shapePixels);
}

std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

// Renews the overlay's input shape on a thread of its own, with a
// connection of its own: the main thread may be busy for seconds (the
// program's own start builds and paints its windows there), and mutter lets
// the shape go meanwhile as the program's own windows come up. Errors on this
// connection (a window gone meanwhile) come as events and are dropped, so no
// process-wide Xlib error handler is touched.
class ShapeRenewalThread {
public:
    static std::unique_ptr<ShapeRenewalThread> start(const std::string& displayName) {
        xcb_connection_t* connection = xcb_connect(displayName.c_str(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return nullptr;
        }
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return std::unique_ptr<ShapeRenewalThread>(new ShapeRenewalThread(connection, wake));
    }

    ~ShapeRenewalThread() {
        stopping_ = true;
        wake();
        thread_.join();
        ::close(wakeFd_);
        xcb_disconnect(connection_);
    }
    ShapeRenewalThread(const ShapeRenewalThread&) = delete;
    ShapeRenewalThread& operator=(const ShapeRenewalThread&) = delete;

    // The overlay's layer: renewed, and its own changes call for nothing.
    void setLayer(std::vector<Window> layer) {
        {
            const std::lock_guard lock(mutex_);
            layer_ = std::move(layer);
        }
        wake();
    }

    // A change the main thread heard of (the overlay's own input shape).
    void changed() {
        changedOnMain_ = true;
        wake();
    }

    // The next of the overlay's one-pixel input shapes, whichever thread
    // sets it: never the one set last, so the desktop always reads a change.
    short nextPixel() { return static_cast<short>(pixels_.fetch_add(1) % shapePixels); }
    // The overlay sent a picture of itself.
    void pictured() { pictures_.fetch_add(1); }

private:
    using Clock = std::chrono::steady_clock;

    ShapeRenewalThread(xcb_connection_t* connection, int wakeFd) : connection_(connection), wakeFd_(wakeFd) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        activeWindow_ = atom("_NET_ACTIVE_WINDOW");
        clientStacking_ = atom("_NET_CLIENT_LIST_STACKING");
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        // Heard by the server before this returns: a change another client
        // makes right after would otherwise go unheard.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        thread_ = std::thread([this] { run(); });
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return found;
    }

    void wake() {
        const std::uint64_t one = 1;
        // A full counter wakes the thread as well.
        (void)!::write(wakeFd_, &one, sizeof one);
    }

    std::vector<Window> layer() {
        const std::lock_guard lock(mutex_);
        return layer_;
    }

    bool inLayer(xcb_window_t window) {
        const std::lock_guard lock(mutex_);
        return std::find(layer_.begin(), layer_.end(), window) != layer_.end();
    }

    // A renewal waits until the changes pause, but changes that keep coming
    // renew the shape every so often rather than postpone it for good; the
    // late renewals follow. A window coming up changes a few things one after
    // another, and mutter lets the shape go as it acts on each: those are
    // also renewed right away and soon after. A window that moves (a drag,
    // each step a change) is not: each renewal is a new picture to take up.
    void scheduleRenewal(bool moved = false) {
        const Clock::time_point now = Clock::now();
        if (due_ && lateRenewals_ == 0) {
            due_ = std::min(now + seconds(renewDelaySeconds), burstStart_ + seconds(burstRenewalSeconds));
            if (!moved && !quickDue_ && now - burstStart_ < seconds(followBurstSeconds))
                quickDue_ = std::max(now, lastRenewal_ + seconds(followRenewalGapSeconds));
            return;
        }
        lateRenewals_ = 0;
        burstStart_ = now;
        due_ = now + seconds(renewDelaySeconds);
        quickRenewals_ = 0;
        if (!moved) quickDue_ = now;
    }

    // Whether a window's new place or size differs from the last one heard
    // (a restack keeps them).
    bool moved(const xcb_configure_notify_event_t& event) {
        const std::array<int, 4> place{event.x, event.y, event.width, event.height};
        const auto [at, added] = places_.try_emplace(event.window, place);
        if (added) return false;
        const bool changed = at->second != place;
        at->second = place;
        return changed;
    }

    void renewalDue() {
        due_.reset();
        renew();
        if (lateRenewals_ == std::size(lateRenewalSeconds)) {
            lateRenewals_ = 0;
            return;
        }
        due_ = Clock::now() + seconds(lateRenewalSeconds[lateRenewals_++]);
    }

    // mutter takes the X input shape up only with a picture of the window
    // that follows a change of that shape (or one of a new size); any other
    // picture leaves the whole window taking clicks. So a renewal gives the
    // window a new one-pixel input shape and, once the desktop has heard of
    // it, draws one of its pixels again, unchanged, for a picture that
    // carries it. A new size would do without the wait, but XWayland sends at
    // most one picture of a window per frame of the desktop's: a size given
    // and taken back at once (a border) often reaches mutter as one picture
    // of the old size, which lets the shape go. The window, its place and
    // its pixels stay, and the toolkit hears of nothing. The pointer catcher
    // has no pixels and no shape to renew.
    void renew() {
        for (const Window window : layer()) {
            const auto id = static_cast<xcb_window_t>(window);
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, id), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY && moveInputPixel(id) &&
                std::find(redrawn_.begin(), redrawn_.end(), id) == redrawn_.end())
                redrawn_.push_back(id);
            std::free(attributes);
        }
        lastRenewal_ = Clock::now();
        if (!redrawn_.empty()) redrawDue_ = lastRenewal_ + seconds(renewalPictureSeconds);
        renewedAt_ = {pixels_.load(), pictures_.load()};
        xcb_flush(connection_);
    }

    // Only where the window lets clicks through: while the toolkit gives it
    // a shape of its own (the mouse pen), that shape stays. Read and set
    // with the server held, so the toolkit's change cannot come between.
    bool moveInputPixel(xcb_window_t id) {
        xcb_grab_server(connection_);
        xcb_shape_get_rectangles_reply_t* shape = xcb_shape_get_rectangles_reply(
            connection_, xcb_shape_get_rectangles(connection_, id, XCB_SHAPE_SK_INPUT), nullptr);
        bool passes = false;
        if (shape) {
            const int count = xcb_shape_get_rectangles_rectangles_length(shape);
            const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape);
            passes = count == 0 || (count == 1 && isOwnPixel(rects[0].x, rects[0].y, rects[0].width, rects[0].height));
        }
        std::free(shape);
        if (passes) {
            const xcb_rectangle_t pixel{nextPixel(), 0, 1, 1};
            xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                                 0, 1, &pixel);
        }
        xcb_ungrab_server(connection_);
        return passes;
    }

    // The window's corner pixel copied onto itself: nothing on the screen
    // changes, but XWayland sends the desktop a new picture.
    void redraw() {
        redrawDue_.reset();
        // mutter takes a changed shape up with the first picture after it
        // and lets it go with any later one: where the overlay sent a
        // picture since, or changed its shape for one of its own, another
        // from here would come with no change.
        if (std::pair{pixels_.load(), pictures_.load()} != renewedAt_) redrawn_.clear();
        for (const xcb_window_t id : redrawn_) {
            const xcb_gcontext_t gc = xcb_generate_id(connection_);
            const std::uint32_t noExposures = 0;
            xcb_create_gc(connection_, gc, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            xcb_copy_area(connection_, id, id, gc, 0, 0, 0, 0, 1, 1);
            xcb_free_gc(connection_, gc);
        }
        redrawn_.clear();
        xcb_flush(connection_);
    }

    void hear(xcb_generic_event_t& event) {
        switch (event.response_type & 0x7F) {
            case XCB_MAP_NOTIFY:
                if (!inLayer(reinterpret_cast<xcb_map_notify_event_t&>(event).window)) scheduleRenewal();
                break;
            case XCB_DESTROY_NOTIFY:
                places_.erase(reinterpret_cast<xcb_destroy_notify_event_t&>(event).window);
                break;
            case XCB_UNMAP_NOTIFY:
                places_.erase(reinterpret_cast<xcb_unmap_notify_event_t&>(event).window);
                if (!inLayer(reinterpret_cast<xcb_unmap_notify_event_t&>(event).window)) scheduleRenewal();
                break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto& configure = reinterpret_cast<xcb_configure_notify_event_t&>(event);
                if (!inLayer(configure.window)) scheduleRenewal(moved(configure));
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto& property = reinterpret_cast<xcb_property_notify_event_t&>(event);
                if (property.window == root_ && (property.atom == activeWindow_ || property.atom == clientStacking_))
                    scheduleRenewal();
                break;
            }
            default:
                // Errors of a window gone meanwhile, and what else comes.
                break;
        }
    }

    void run() {
        pollfd watched[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        while (!stopping_) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                hear(*event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) return;
            if (changedOnMain_.exchange(false)) scheduleRenewal();
            if (due_ && Clock::now() >= *due_) {
                renewalDue();
                continue;
            }
            if (redrawDue_ && Clock::now() >= *redrawDue_) {
                redraw();
                continue;
            }
            if (quickDue_ && Clock::now() >= *quickDue_) {
                renew();
                quickDue_.reset();
                if (++quickRenewals_ < std::size(quickRenewalSeconds))
                    quickDue_ = burstStart_ + seconds(quickRenewalSeconds[quickRenewals_]);
                continue;
            }
            std::optional<Clock::time_point> next = due_;
            if (quickDue_ && (!next || *quickDue_ < *next)) next = quickDue_;
            if (redrawDue_ && (!next || *redrawDue_ < *next)) next = redrawDue_;
            int timeout = -1;
            if (next) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            if (::poll(watched, 2, timeout) < 0 && errno != EINTR) return;
            if (watched[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(wakeFd_, &count, sizeof count);
            }
        }
    }

    xcb_connection_t* connection_;
    int wakeFd_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
    xcb_atom_t clientStacking_ = XCB_ATOM_NONE;
    std::mutex mutex_;
    std::vector<Window> layer_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> changedOnMain_{false};
    std::atomic<unsigned> pixels_{0};
    std::atomic<unsigned> pictures_{0};
    // Both as the last renewal left them.
    std::pair<unsigned, unsigned> renewedAt_;
    // The windows renewed, drawn again once the desktop has heard of their
    // new shape.
    std::vector<xcb_window_t> redrawn_;
    std::optional<Clock::time_point> redrawDue_;
    // The thread's own.
    std::optional<Clock::time_point> due_;
    // The quick renewals after the first change of a burst.
    Clock::time_point lastRenewal_;
    std::optional<Clock::time_point> quickDue_;
    std::size_t quickRenewals_ = 0;
    // Each shown window's last place and size heard.
    std::unordered_map<xcb_window_t, std::array<int, 4>> places_;
    std::size_t lateRenewals_ = 0;
    // When the pending soon renewal was first asked for.
    Clock::time_point burstStart_;
    std::thread thread_;
};

}  // namespace

struct X11OverlaySupport::Impl {
    struct Kept {
        Window window;
        Layer layer;
    };

    ~Impl() {
        // The connection may stay for the other adapters.
        if (catcher != None) XDestroyWindow(display, catcher);
        if (crosshair != None) XFreeCursor(display, crosshair);
        XFlush(display);
    }

    std::shared_ptr<X11Connection> connection;
    X11Connection::Subscription subscription;
    Display* display = nullptr;
    Window root = None;
    Atom compositorSelection = None;
    Atom wmDesktop = None;
    Atom wmPid = None;
    Atom wmState = None;
    Atom sticky = None;
    Atom above = None;
    Atom skipTaskbar = None;
    Atom skipPager = None;
    // Set while it follows the stacking.
    MainQueue* queue = nullptr;
    // The pump it started itself, on a connection nobody else pumps.
    bool ownPump = false;
    // A window was mapped, moved or restacked in the batch under way.
    bool restacked = false;
    // In the order they were last put on top.
    std::vector<Kept> kept;
    // An input-only window that takes the pointer for the overlay; it stacks
    // right above the overlay's layer, so the companions stay clickable.
    Window catcher = None;
    PointerHandler onPointer;
    Cursor crosshair = None;
    // Managed windows let above the overlay's layer, as their clients.
    std::vector<Window> lifted;
    bool renewing = false;
    // While renewing and following the stacking.
    std::unique_ptr<ShapeRenewalThread> renewer;
    int shapeEventBase = -1;
    // The request that set it: the shape events it brings are no change of
    // anyone else's.
    unsigned long ownShapeRequest = 0;
    // When the overlay last painted.
    std::chrono::steady_clock::time_point lastPicture;
    // Ends with the adapter; the border given back on the next turn asks.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    long rootEvents() const { return SubstructureNotifyMask; }

    // The renewals run while asked for and while the stacking is followed.
    void syncRenewer() {
        if (!(renewing && queue)) {
            renewer.reset();
            return;
        }
        if (!renewer) renewer = ShapeRenewalThread::start(DisplayString(display));
        syncLayer();
    }

    void syncLayer() {
        if (renewer) renewer->setLayer(overlayLayer());
    }

    void hearShapeOf(Window window) {
        if (shapeEventBase < 0) return;
        x11::ErrorTrap trap(display);
        XShapeSelectInput(display, window, renewing ? ShapeNotifyMask : 0);
        XFlush(display);
        // A window that went away meanwhile is dropped at the next check.
        (void)trap.failed();
    }

    bool isKept(Window window) const {
        return (catcher != None && window == catcher) ||
               std::any_of(kept.begin(), kept.end(), [&](const Kept& k) { return k.window == window; });
    }

    // The kept windows as they should stack, bottom first: the overlay's
    // layer under its companions, each layer in the order it was shown.
    std::vector<Window> wantedOrder() const {
        std::vector<Window> order;
        for (Layer layer : {Layer::overlay, Layer::companion}) {
            for (const Kept& k : kept) {
                if (k.layer == layer) order.push_back(k.window);
            }
            if (layer == Layer::overlay && catcher != None) order.push_back(catcher);
        }
        return order;
    }

    // The root's child that holds a client window: the manager's frame
    // around it, or the window itself; None once it is gone.
    Window topLevelOf(Window window) const {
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

    // The shown frames of the lifted windows.
    std::vector<Window> liftedFrames() const {
        std::vector<Window> frames;
        for (Window client : lifted) {
            const Window frame = topLevelOf(client);
            XWindowAttributes attributes{};
            if (frame != None && XGetWindowAttributes(display, frame, &attributes) &&
                attributes.map_state == IsViewable)
                frames.push_back(frame);
        }
        return frames;
    }

    // The overlay's layer with the pointer catcher, bottom first.
    std::vector<Window> overlayLayer() const {
        std::vector<Window> layer;
        for (const Kept& k : kept) {
            if (k.layer == Layer::overlay) layer.push_back(k.window);
        }
        if (catcher != None) layer.push_back(catcher);
        return layer;
    }

    // A window that went away meanwhile answers with an error, counted and
    // otherwise ignored, and is dropped at the next check.
    void raiseAll() {
        for (Window window : wantedOrder()) XRaiseWindow(display, window);
        // The overlay's layer goes right under the lowest lifted window, so
        // all of them show over it; the companions stay on top.
        const std::vector<Window> frames = liftedFrames();
        if (!frames.empty()) {
            const std::vector<Window> stacking = rootChildren();
            const auto lowest = std::min_element(frames.begin(), frames.end(), [&](Window a, Window b) {
                return std::find(stacking.begin(), stacking.end(), a) < std::find(stacking.begin(), stacking.end(), b);
            });
            for (Window window : overlayLayer()) {
                XWindowChanges changes{};
                changes.sibling = *lowest;
                changes.stack_mode = Below;
                XConfigureWindow(display, window, CWSibling | CWStackMode, &changes);
            }
        }
        XFlush(display);
    }

    std::vector<Window> rootChildren() const {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return {};
        std::vector<Window> stacking(children, children + count);
        if (children) XFree(children);
        return stacking;
    }

    // Whether the kept windows are out of order or a window the manager
    // stacks is shown over one of them.
    bool covered() {
        const std::vector<Window> stacking = rootChildren();
        if (stacking.empty()) return false;
        // A kept window Qt destroyed meanwhile is no longer among them.
        if (std::erase_if(kept, [&](const Kept& k) {
                return std::find(stacking.begin(), stacking.end(), k.window) == stacking.end();
            }) > 0)
            syncLayer();
        const std::vector<Window> wanted = wantedOrder();
        if (wanted.empty()) return false;
        std::size_t previous = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const auto at =
                static_cast<std::size_t>(std::find(stacking.begin(), stacking.end(), wanted[i]) - stacking.begin());
            if (i > 0 && at < previous) return true;
            previous = at;
        }
        const auto indexOf = [&](Window window) {
            return static_cast<std::size_t>(std::find(stacking.begin(), stacking.end(), window) - stacking.begin());
        };
        // A lifted window under any of the overlay's layer is hidden by it.
        const std::vector<Window> frames = liftedFrames();
        for (Window frame : frames) {
            for (Window window : overlayLayer()) {
                if (indexOf(frame) < indexOf(window)) return true;
            }
        }
        const std::size_t lowest = indexOf(wanted.front());
        const bool composited = compositing();
        for (std::size_t i = lowest + 1; i < stacking.size(); ++i) {
            if (isKept(stacking[i])) continue;
            if (std::find(frames.begin(), frames.end(), stacking[i]) != frames.end()) continue;
            XWindowAttributes attributes{};
            // A window that went away answers with an error, counted and
            // otherwise ignored.
            if (!XGetWindowAttributes(display, stacking[i], &attributes)) continue;
            if (attributes.map_state != IsViewable) continue;
            if (!attributes.override_redirect) return true;
            if (composited && !coversScreen(attributes) && !ownWindow(stacking[i])) return true;
        }
        return false;
    }

    bool compositing() const {
        return compositorSelection != None && XGetSelectionOwner(display, compositorSelection) != None;
    }

    // One of this program's own windows (a menu of its windows, which may
    // stand above the overlay).
    bool ownWindow(Window window) const {
        const std::optional<unsigned long> pid = property32(window, wmPid, XA_CARDINAL);
        return pid && static_cast<pid_t>(*pid) == ::getpid();
    }

    // A property that holds one 32-bit value of `type`, if it is there.
    std::optional<unsigned long> property32(Window window, Atom property, Atom type) const {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &remaining,
                               &data) == Success &&
            data && format == 32 && count == 1)
            value = *reinterpret_cast<const unsigned long*>(data);
        if (data) XFree(data);
        return value;
    }

    // A window over the whole screen that bypasses the manager: a screen
    // locker, or a full-screen program's own window; never covered.
    bool coversScreen(const XWindowAttributes& attributes) const {
        XWindowAttributes screen{};
        if (!XGetWindowAttributes(display, root, &screen)) return false;
        return attributes.x <= 0 && attributes.y <= 0 && attributes.x + attributes.width >= screen.width &&
               attributes.y + attributes.height >= screen.height;
    }

    // Whether the event was ours alone: the catcher's pointer events.
    bool handleEvent(const XEvent& event) {
        if (!queue) return false;
        // Only a window the manager stacks can end up over the kept ones
        // without them moving; a move of a kept one is checked as well.
        switch (event.type) {
            case ButtonPress:
            case ButtonRelease:
            case MotionNotify:
                return pointerEvent(event);
            case MapNotify:
                // A window that bypasses the manager is looked at when it
                // appears, never when it restacks itself.
                restacked = true;
                break;
            case ConfigureNotify:
                restacked |= !event.xconfigure.override_redirect || isKept(event.xconfigure.window);
                break;
            case CirculateNotify:
                restacked = true;
                break;
            default:
                // The overlay's own input shape changed (the mouse pen began
                // or ended): mutter would take the new one up only with the
                // overlay's next paint.
                if (renewing && shapeEventBase >= 0 && event.type == shapeEventBase + ShapeNotify) {
                    const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
                    const std::vector<Window> layer = overlayLayer();
                    // Its own one-pixel shapes, set here or by the renewals,
                    // are no such change.
                    if (shape.kind == ShapeInput && renewer && shape.serial != ownShapeRequest &&
                        !(shape.shaped && isOwnPixel(shape.x, shape.y, shape.width, shape.height)) &&
                        std::find(layer.begin(), layer.end(), shape.window) != layer.end())
                        renewer->changed();
                }
                break;
        }
        return false;
    }

    void eventsSettled() {
        if (std::exchange(restacked, false) && queue && !kept.empty() && covered()) raiseAll();
    }

    // Only the left button draws; the press's implicit grab keeps the drag
    // on the catcher when it leaves the area.
    bool pointerEvent(const XEvent& event) {
        if (catcher == None || event.xany.window != catcher) return false;
        if (!onPointer) return true;
        // The handler may give the pointer back, which replaces it.
        const PointerHandler handler = onPointer;
        if (event.type == MotionNotify) {
            if (event.xmotion.state & Button1Mask) handler(PointerPhase::drag, event.xmotion.x, event.xmotion.y);
            return true;
        }
        if (event.xbutton.button != Button1) return true;
        handler(event.type == ButtonPress ? PointerPhase::press : PointerPhase::release, event.xbutton.x,
                event.xbutton.y);
        return true;
    }

    void drainQueued() { connection->drainQueued(); }
};

std::unique_ptr<X11OverlaySupport> X11OverlaySupport::open(const std::string& displayName) {
    std::shared_ptr<X11Connection> connection = X11Connection::open(displayName);
    if (!connection) return nullptr;
    return open(std::move(connection));
}

std::unique_ptr<X11OverlaySupport> X11OverlaySupport::open(std::shared_ptr<X11Connection> connection) {
    auto impl = std::make_unique<Impl>();
    impl->connection = std::move(connection);
    impl->display = impl->connection->display();
    Display* display = impl->display;
    impl->root = impl->connection->root();
    char selection[32];
    std::snprintf(selection, sizeof selection, "_NET_WM_CM_S%d", DefaultScreen(display));
    impl->compositorSelection = XInternAtom(display, selection, False);
    impl->wmDesktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    impl->wmPid = XInternAtom(display, "_NET_WM_PID", False);
    impl->wmState = XInternAtom(display, "_NET_WM_STATE", False);
    impl->sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    impl->above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    impl->skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    impl->skipPager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);
    int shapeErrorBase = 0;
    if (!XShapeQueryExtension(display, &impl->shapeEventBase, &shapeErrorBase)) impl->shapeEventBase = -1;
    Impl* self = impl.get();
    // The subscription ends with the adapter, so `self` is alive whenever
    // the connection calls it.
    impl->subscription =
        impl->connection->subscribe(NoEventMask, {.event = [self](XEvent& event) { return self->handleEvent(event); },
                                                  .settled = [self] { self->eventsSettled(); }});
    return std::unique_ptr<X11OverlaySupport>(new X11OverlaySupport(std::move(impl)));
}

X11OverlaySupport::X11OverlaySupport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11OverlaySupport::~X11OverlaySupport() {
    impl_->renewer.reset();
}

void X11OverlaySupport::followStacking(MainQueue& queue) {
    Impl& impl = *impl_;
    if (impl.queue) return;
    impl.queue = &queue;
    // Every top-level window's map, move and restack, whoever made it.
    impl.subscription.selectRootEvents(impl.rootEvents());
    if (!impl.connection->pumping()) {
        impl.connection->pumpOn(queue);
        impl.ownPump = true;
    }
    impl.syncRenewer();
}

void X11OverlaySupport::stopFollowingStacking() {
    Impl& impl = *impl_;
    if (!impl.queue) return;
    impl.queue = nullptr;
    impl.syncRenewer();
    impl.restacked = false;
    if (std::exchange(impl.ownPump, false)) impl.connection->stopPump();
    impl.subscription.selectRootEvents(NoEventMask);
}

void X11OverlaySupport::renewInputShapeAfterChanges(bool on) {
    Impl& impl = *impl_;
    if (impl.renewing == on) return;
    impl.renewing = on;
    for (const Impl::Kept& k : impl.kept) {
        if (k.layer == Layer::overlay) impl.hearShapeOf(k.window);
    }
    impl.syncRenewer();
}

void X11OverlaySupport::keepOnTop(WindowId id, Layer layer) {
    Impl& impl = *impl_;
    Display* display = impl.display;
    const Window window = static_cast<Window>(id);
    std::erase_if(impl.kept, [&](const Impl::Kept& k) { return k.window == window; });
    impl.kept.push_back({window, layer});
    if (layer == Layer::overlay && impl.renewing) impl.hearShapeOf(window);
    impl.syncLayer();

    // No manager acts on these for a window it does not manage; they tell
    // pagers, compositors and other tools what the window is.
    x11::ErrorTrap trap(display);
    // An overlay cut to its marks' area moves and resizes as they change.
    // What it showed stays where it was on the screen as it does (static
    // gravity), and the pixels it gains are transparent, not whatever the
    // server had there, until the program paints them.
    XWindowAttributes drawn{};
    if (fitsToMarks_ && layer == Layer::overlay && XGetWindowAttributes(display, window, &drawn) && drawn.depth == 32) {
        XSetWindowAttributes set{};
        set.background_pixel = 0;
        set.bit_gravity = StaticGravity;
        XChangeWindowAttributes(display, window, CWBackPixel | CWBitGravity, &set);
    }
    const unsigned long desktop = allDesktops;
    XChangeProperty(display, window, impl.wmDesktop, XA_CARDINAL, 32, PropModeReplace,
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
        if (XGetWindowProperty(display, window, impl.wmState, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining,
                               &data) == Success &&
            data && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            states.assign(atoms, atoms + count);
        }
        if (data) XFree(data);
    }
    for (Atom wanted : {impl.sticky, impl.above, impl.skipTaskbar, impl.skipPager}) {
        if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
    }
    XChangeProperty(display, window, impl.wmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    // A window of the screen's own visual shares the screen's colormap.
    // Toolkits give each window a colormap of its own, and screenshot tools
    // (xwd -root) read a window whose colormap differs from the window
    // itself, ignoring its shape, so a full-screen overlay cut to its marks
    // would read black there; with the screen's colormap it is read off the
    // screen like the rest. On a true-colour screen the colours stay as
    // they are.
    const int screen = DefaultScreen(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) && attributes.visual == DefaultVisual(display, screen) &&
        attributes.colormap != DefaultColormap(display, screen))
        XSetWindowColormap(display, window, DefaultColormap(display, screen));
    impl.raiseAll();
    // A window that went away meanwhile is dropped at the next check.
    (void)trap.failed();
    impl.drainQueued();
}

bool X11OverlaySupport::aboutToPaint(WindowId id) {
    Impl& impl = *impl_;
    if (!impl.renewer || impl.shapeEventBase < 0) return false;
    const Window window = static_cast<Window>(id);
    const std::vector<Window> layer = impl.overlayLayer();
    if (std::find(layer.begin(), layer.end(), window) == layer.end()) return false;
    x11::ErrorTrap trap(impl.display);
    // mutter reads the shape when it hears of a change, and may hear of
    // two at once: a shape that only went back and forth between two would
    // then read as no change at all.
    XRectangle pixel{impl.renewer->nextPixel(), 0, 1, 1};
    impl.ownShapeRequest = NextRequest(impl.display);
    XShapeCombineRectangles(impl.display, window, ShapeInput, 0, 0, &pixel, 1, ShapeSet, Unsorted);
    // A shape event of another client's change heard after this carries a
    // later request's number.
    XNoOp(impl.display);
    // XWayland hands a picture to mutter before the events of the same turn,
    // so the changed shape may reach mutter after the picture, and the
    // overlay takes clicks until the next one. Within a burst that comes a
    // frame later. The first picture after a quiet spell is another matter:
    // on a busy computer mutter can take a second and more to answer it, and
    // XWayland holds the next pictures back until then. A picture of a new
    // size has mutter take the X input shape up whatever it heard when, so
    // that one comes with a border a pixel wide, given back on the next
    // turn, after the toolkit's picture (a new size again).
    const auto now = std::chrono::steady_clock::now();
    const bool afterQuiet = now - impl.lastPicture >= seconds(quietPictureSeconds);
    impl.lastPicture = now;
    if (afterQuiet && impl.queue) {
        // The overlay has no border of its own.
        XWindowChanges wider{};
        wider.border_width = 1;
        XConfigureWindow(impl.display, window, CWBorderWidth, &wider);
        std::weak_ptr<bool> alive = impl.alive;
        Display* display = impl.display;
        impl.queue->post([alive, display, window] {
            if (!alive.lock()) return;
            x11::ErrorTrap trap(display);
            XWindowChanges asItWas{};
            XConfigureWindow(display, window, CWBorderWidth, &asItWas);
            XFlush(display);
            (void)trap.failed();
        });
        // Taken before the picture, which goes on the toolkit's own
        // connection.
        XSync(impl.display, False);
        impl.drainQueued();
    } else {
        // Before the picture.
        XFlush(impl.display);
    }
    (void)trap.failed();
    return true;
}

void X11OverlaySupport::painted(WindowId) {
    if (impl_->renewer) impl_->renewer->pictured();
}

void X11OverlaySupport::release(WindowId id) {
    const Window window = static_cast<Window>(id);
    std::erase_if(impl_->kept, [&](const Impl::Kept& k) { return k.window == window; });
    impl_->syncLayer();
}

void X11OverlaySupport::takePointer(int x, int y, int width, int height, PointerHandler handler) {
    Impl& impl = *impl_;
    Display* display = impl.display;
    impl.onPointer = std::move(handler);
    const auto w = static_cast<unsigned>(std::max(width, 1));
    const auto h = static_cast<unsigned>(std::max(height, 1));
    if (impl.catcher != None) {
        XMoveResizeWindow(display, impl.catcher, x, y, w, h);
    } else {
        if (impl.crosshair == None) impl.crosshair = XCreateFontCursor(display, XC_crosshair);
        XSetWindowAttributes attributes{};
        // Past the window manager, as the overlay is: a frame would take the
        // clicks, and a workspace switch would hide it.
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
        attributes.cursor = impl.crosshair;
        impl.catcher = XCreateWindow(display, impl.root, x, y, w, h, 0, 0, InputOnly, CopyFromParent,
                                     CWOverrideRedirect | CWEventMask | CWCursor, &attributes);
        XMapWindow(display, impl.catcher);
        impl.syncLayer();
    }
    impl.raiseAll();
    impl.drainQueued();
}

void X11OverlaySupport::givePointerBack() {
    Impl& impl = *impl_;
    impl.onPointer = nullptr;
    if (impl.catcher == None) return;
    XDestroyWindow(impl.display, impl.catcher);
    impl.catcher = None;
    impl.syncLayer();
    XFlush(impl.display);
}

void X11OverlaySupport::liftAboveOverlay(WindowId id) {
    Impl& impl = *impl_;
    const Window window = static_cast<Window>(id);
    if (std::find(impl.lifted.begin(), impl.lifted.end(), window) == impl.lifted.end()) impl.lifted.push_back(window);
    impl.raiseAll();
    impl.drainQueued();
}

void X11OverlaySupport::dropBelowOverlay(WindowId id) {
    Impl& impl = *impl_;
    const Window window = static_cast<Window>(id);
    if (std::erase(impl.lifted, window) == 0) return;
    impl.raiseAll();
    impl.drainQueued();
}

bool X11OverlaySupport::managerTiles() const {
    Display* display = impl_->display;
    x11::ErrorTrap trap(display);
    // The manager's check window names it; a stale property may name a
    // window that is gone.
    const Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window check = static_cast<Window>(impl_->property32(impl_->root, checkAtom, XA_WINDOW).value_or(None));
    std::string name;
    if (check != None && impl_->property32(check, checkAtom, XA_WINDOW) == check) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False), 0, 64, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &remaining,
                               &data) == Success &&
            data && format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
    }
    (void)trap.failed();
    impl_->drainQueued();
    return name == "wlroots wm";
}

bool X11OverlaySupport::compositing() const {
    const bool owned = XGetSelectionOwner(impl_->display, impl_->compositorSelection) != None;
    impl_->drainQueued();
    return owned;
}

}  // namespace vel
