#include "platform/linux/capture/X11FrameGrabber.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "platform/linux/x11/MonitorNumber.h"

namespace vel {

namespace {

template <class T>
struct Reply {
    T* value = nullptr;
    Reply() = default;
    explicit Reply(T* v) : value(v) {}
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    Reply(Reply&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    ~Reply() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

template <class T>
Reply<T> wrap(T* value) {
    return Reply<T>(value);
}

bool present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto reply = wrap(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_render_fixed_t fixed(double value) {
    return static_cast<xcb_render_fixed_t>(value * 65536.0);
}

}  // namespace

// Whether a compositor paints the screen from the windows' contents.
enum class Compositing { running, absent };

struct X11FrameGrabber::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    pid_t ownPid = 0;
    bool msbFirst = false;
    bool composite = false;
    bool cursor = false;
    // XFixes regions: windows' shapes, and clipping pictures to them.
    bool regions = false;
    xcb_atom_t compositorSelection = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t notificationType = XCB_ATOM_NONE;
    xcb_atom_t rootPixmap = XCB_ATOM_NONE;
    // DAMAGE, which tells what was drawn into the windows a picture of
    // what lies beneath is made of, and the number of its first event.
    bool damage = false;
    std::uint8_t damageEvent = 0;
    // The one window a picture of what lies beneath leaves out (the
    // overlay it is laid in); none leaves out every window of ours.
    xcb_window_t leftOut = XCB_NONE;
    // While changes are followed: the windows watched for drawing, and
    // whether anything that shows in the picture changed since it was read.
    bool following = false;
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    bool changed = false;
    // A still leaves the desktop's notifications out as well: the request
    // notifications the program itself posts are among them, and nothing
    // on such a window says whose it shows.
    bool leavesOutNotifications = false;
    const xcb_render_query_pict_formats_reply_t* formats = nullptr;
    xcb_render_pictformat_t rgb24 = 0;
    // Which picture formats carry alpha (windows of those are laid over
    // what is below them rather than copied).
    std::map<xcb_render_pictformat_t, bool> hasAlpha;

    // What keeps the other windows' contents, and the need held on it
    // while pictures are read.
    std::shared_ptr<X11Redirection> redirection;
    X11Redirection::Need need;
    // How long a still waits for windows just redirected to be painted.
    double settleSeconds = 0;

    // The full-size picture the monitor is assembled in and the scaled one
    // read back, kept while their sizes hold.
    xcb_pixmap_t fullPixmap = 0;
    xcb_render_picture_t fullPicture = 0;
    int fullWidth = 0;
    int fullHeight = 0;
    xcb_pixmap_t outPixmap = 0;
    xcb_render_picture_t outPicture = 0;
    int outWidth = 0;
    int outHeight = 0;

    // The shared segment the scaled picture comes back through.
    bool shm = false;
    xcb_shm_seg_t segment = 0;
    void* mapping = nullptr;
    std::size_t mappingSize = 0;

    ~State() {
        if (!connection) return;
        unfollow();
        releasePictures();
        releaseSegment();
        xcb_render_util_disconnect(connection);
        xcb_disconnect(connection);
    }

    void releasePictures() {
        if (fullPicture) xcb_render_free_picture(connection, fullPicture);
        if (fullPixmap) xcb_free_pixmap(connection, fullPixmap);
        if (outPicture) xcb_render_free_picture(connection, outPicture);
        if (outPixmap) xcb_free_pixmap(connection, outPixmap);
        fullPicture = fullPixmap = outPicture = outPixmap = 0;
        fullWidth = fullHeight = outWidth = outHeight = 0;
    }
    void releaseSegment() {
        if (segment) xcb_shm_detach(connection, segment);
        if (mapping) ::munmap(mapping, mappingSize);
        segment = 0;
        mapping = nullptr;
        mappingSize = 0;
    }

    // A segment of at least `size` bytes that the server has attached; false
    // when the server cannot share memory with us (a remote display).
    bool ensureSegment(std::size_t size) {
        if (!shm) return false;
        if (mapping && mappingSize >= size) return true;
        releaseSegment();
        const int fd = ::memfd_create("vellora-live-view", MFD_CLOEXEC);
        if (fd < 0) return shm = false;
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            return shm = false;
        }
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            ::close(fd);
            return shm = false;
        }
        const xcb_shm_seg_t id = xcb_generate_id(connection);
        // XCB closes the descriptor it sends.
        xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, fd, 0));
        if (error) {
            std::free(error);
            ::munmap(map, size);
            return shm = false;
        }
        segment = id;
        mapping = map;
        mappingSize = size;
        return true;
    }

    void ensurePictures(int width, int height, int scaledWidth, int scaledHeight) {
        if (width != fullWidth || height != fullHeight || scaledWidth != outWidth || scaledHeight != outHeight) {
            releasePictures();
            fullPixmap = xcb_generate_id(connection);
            xcb_create_pixmap(connection, 24, fullPixmap, screen->root, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height));
            fullPicture = xcb_generate_id(connection);
            xcb_render_create_picture(connection, fullPicture, fullPixmap, rgb24, 0, nullptr);
            outPixmap = xcb_generate_id(connection);
            xcb_create_pixmap(connection, 24, outPixmap, screen->root, static_cast<std::uint16_t>(scaledWidth),
                              static_cast<std::uint16_t>(scaledHeight));
            outPicture = xcb_generate_id(connection);
            xcb_render_create_picture(connection, outPicture, outPixmap, rgb24, 0, nullptr);
            fullWidth = width;
            fullHeight = height;
            outWidth = scaledWidth;
            outHeight = scaledHeight;
        }
    }

    // Errors of requests sent unchecked (a window that went away between
    // the listing and its picture) arrive as events; none of them matters.
    // While changes are followed, a window drawn into, a window mapped,
    // moved, restacked or gone, or a new desktop background is a change.
    void dropEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (following) {
                switch (type) {
                    case XCB_MAP_NOTIFY:
                    case XCB_UNMAP_NOTIFY:
                    case XCB_CONFIGURE_NOTIFY:
                    case XCB_DESTROY_NOTIFY:
                    case XCB_REPARENT_NOTIFY:
                    case XCB_CIRCULATE_NOTIFY:
                    case XCB_GRAVITY_NOTIFY:
                        changed = true;
                        break;
                    case XCB_PROPERTY_NOTIFY:
                        if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == rootPixmap) changed = true;
                        break;
                    default:
                        if (damage && type == damageEvent + XCB_DAMAGE_NOTIFY) changed = true;
                        break;
                }
            }
            std::free(event);
        }
    }

    void unfollow() {
        if (!following) return;
        const std::uint32_t none = 0;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &none);
        for (const auto& [window, made] : watched) xcb_damage_destroy(connection, made);
        watched.clear();
        following = false;
        changed = false;
        xcb_flush(connection);
    }

    std::optional<xcb_render_pictformat_t> formatOf(xcb_visualid_t visual) const {
        const xcb_render_pictvisual_t* found = xcb_render_util_find_visual_format(formats, visual);
        if (!found) return std::nullopt;
        return found->format;
    }

    std::optional<MonitorRect> monitor(std::uint32_t id) {
        auto reply = wrap(
            xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, screen->root, 1), nullptr));
        if (!reply) return std::nullopt;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.value); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            xcb_randr_monitor_info_t* info = it.data;
            const int outputs = xcb_randr_monitor_info_outputs_length(info);
            const xcb_randr_output_t* list = xcb_randr_monitor_info_outputs(info);
            if (monitorNumber(outputs, outputs > 0 ? list[0] : XCB_NONE, info->name) == id)
                return MonitorRect{info->x, info->y, info->width, info->height};
        }
        return std::nullopt;
    }

    bool compositorRuns() {
        if (!composite || compositorSelection == XCB_ATOM_NONE) return false;
        auto reply = wrap(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, compositorSelection), nullptr));
        return reply && reply->owner != XCB_NONE;
    }

    std::optional<std::uint32_t> pidOf(xcb_window_t window) {
        auto reply = wrap(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.value) < 4) return std::nullopt;
        std::uint32_t pid = 0;
        std::memcpy(&pid, xcb_get_property_value(reply.value), sizeof pid);
        return pid;
    }

    // A top-level window is ours when it, or the application window a
    // window manager framed in it, names our process.
    bool ours(xcb_window_t window, int depth = 0) {
        if (const auto pid = pidOf(window)) return static_cast<pid_t>(*pid) == ownPid;
        if (depth >= 2) return false;
        auto tree = wrap(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.value);
        const int count = xcb_query_tree_children_length(tree.value);
        for (int i = 0; i < count; ++i)
            if (ours(children[i], depth + 1)) return true;
        return false;
    }

    // A top-level window that shows a notification, or whose application
    // window inside a manager's frame does.
    bool notification(xcb_window_t window, int depth = 0) {
        auto reply = wrap(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, windowType, XCB_ATOM_ATOM, 0, 16), nullptr));
        if (reply && reply->format == 32) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.value));
            const int count = xcb_get_property_value_length(reply.value) / 4;
            return std::find(types, types + count, notificationType) != types + count;
        }
        if (depth >= 2) return false;
        auto tree = wrap(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.value);
        const int count = xcb_query_tree_children_length(tree.value);
        for (int i = 0; i < count; ++i)
            if (notification(children[i], depth + 1)) return true;
        return false;
    }

    void paintBackground(const MonitorRect& area) {
        const xcb_render_color_t black{0, 0, 0, 0xFFFF};
        const xcb_rectangle_t whole{0, 0, static_cast<std::uint16_t>(area.width),
                                    static_cast<std::uint16_t>(area.height)};
        xcb_render_fill_rectangles(connection, XCB_RENDER_PICT_OP_SRC, fullPicture, black, 1, &whole);
        if (rootPixmap == XCB_ATOM_NONE) return;
        auto reply = wrap(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, rootPixmap, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.value) < 4) return;
        xcb_pixmap_t pixmap = 0;
        std::memcpy(&pixmap, xcb_get_property_value(reply.value), sizeof pixmap);
        const auto format = formatOf(screen->root_visual);
        if (!pixmap || !format) return;
        const xcb_render_picture_t picture = xcb_generate_id(connection);
        xcb_render_create_picture(connection, picture, pixmap, *format, 0, nullptr);
        xcb_render_composite(connection, XCB_RENDER_PICT_OP_SRC, picture, XCB_RENDER_PICTURE_NONE, fullPicture,
                             static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y), 0, 0, 0, 0,
                             static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height));
        xcb_render_free_picture(connection, picture);
    }

    // A mapped top-level window that shows on the area.
    struct TopLevel {
        xcb_window_t window = XCB_NONE;
        // Its outer corner (border included), in the area's coordinates.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int border = 0;
        xcb_visualid_t visual = 0;
        // Left out of the picture: one of the program's own, or, in a
        // still, a notification.
        bool ours = false;
    };

    // The root's viewable children over the area, bottom first.
    std::vector<TopLevel> topLevels(const MonitorRect& area) {
        std::vector<TopLevel> found;
        auto tree = wrap(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.value);
        const int count = xcb_query_tree_children_length(tree.value);
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        attributes.reserve(static_cast<std::size_t>(count));
        geometries.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            attributes.push_back(xcb_get_window_attributes(connection, children[i]));
            geometries.push_back(xcb_get_geometry(connection, children[i]));
        }
        for (int i = 0; i < count; ++i) {
            auto a =
                wrap(xcb_get_window_attributes_reply(connection, attributes[static_cast<std::size_t>(i)], nullptr));
            auto g = wrap(xcb_get_geometry_reply(connection, geometries[static_cast<std::size_t>(i)], nullptr));
            if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            const int width = g->width + 2 * g->border_width;
            const int height = g->height + 2 * g->border_width;
            if (g->x >= area.x + area.width || g->y >= area.y + area.height || g->x + width <= area.x ||
                g->y + height <= area.y)
                continue;
            const bool omitted = leftOut ? children[i] == leftOut
                                         : ours(children[i]) || (leavesOutNotifications && notification(children[i]));
            found.push_back(TopLevel{children[i], g->x - area.x, g->y - area.y, width, height, g->border_width,
                                     a->visual, omitted});
        }
        return found;
    }

    // Watches the windows a picture is made of for drawing, and the root
    // for windows coming, going and moving, from before the picture is
    // read: what is drawn after this shows in a later one. A window is
    // told once, until it is watched afresh here.
    void follow(const std::vector<TopLevel>& windows) {
        if (!damage) return;
        if (!following) {
            const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
            following = true;
        }
        std::map<xcb_window_t, xcb_damage_damage_t> now;
        for (const TopLevel& w : windows) {
            if (w.ours) continue;
            const auto found = watched.find(w.window);
            if (found != watched.end()) {
                now.insert(*found);
                watched.erase(found);
                xcb_damage_subtract(connection, now[w.window], XCB_NONE, XCB_NONE);
                continue;
            }
            const xcb_damage_damage_t made = xcb_generate_id(connection);
            xcb_damage_create(connection, made, w.window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            now.emplace(w.window, made);
        }
        // Windows no longer on the area; one already gone took its damage
        // with it, and the error that brings is dropped.
        for (const auto& [window, gone] : watched) xcb_damage_destroy(connection, gone);
        watched = std::move(now);
        // What was heard so far is in the picture about to be read.
        dropEvents();
        changed = false;
    }

    // The part of the window that shows (its bounding shape, border
    // included), in the area's coordinates; the caller destroys it.
    xcb_xfixes_region_t shapeOf(const TopLevel& window) {
        const xcb_xfixes_region_t region = xcb_generate_id(connection);
        xcb_xfixes_create_region_from_window(connection, region, window.window, XCB_SHAPE_SK_BOUNDING);
        // The shape is measured from the window's origin inside its border.
        xcb_xfixes_translate_region(connection, region, static_cast<std::int16_t>(window.x + window.border),
                                    static_cast<std::int16_t>(window.y + window.border));
        return region;
    }

    // The other windows' own contents, bottom first, over the background,
    // each cut to its shape as the screen shows it.
    void compose(const MonitorRect& area, const std::vector<TopLevel>& windows, Compositing compositing) {
        paintBackground(area);
        for (const TopLevel& w : windows) {
            if (w.ours) continue;
            const auto format = formatOf(w.visual);
            if (!format) continue;
            // A window the compositor does not redirect (its own overlay)
            // has no pixmap; the request fails and the window is skipped.
            const xcb_pixmap_t pixmap = xcb_generate_id(connection);
            xcb_generic_error_t* error =
                xcb_request_check(connection, xcb_composite_name_window_pixmap_checked(connection, w.window, pixmap));
            if (error) {
                std::free(error);
                // Without a compositor, a window kept from redirection (one
                // far larger than the screen) is read as the screen shows
                // it, so what lies under it never shows through.
                if (compositing == Compositing::absent) asShown(area, w);
                continue;
            }

            const xcb_render_picture_t picture = xcb_generate_id(connection);
            xcb_render_create_picture(connection, picture, pixmap, *format, 0, nullptr);
            if (regions) {
                // The pixmap holds the window's whole rectangle; a shaped
                // window shows only part of it.
                const xcb_xfixes_region_t shape = shapeOf(w);
                xcb_xfixes_set_picture_clip_region(connection, picture, shape, static_cast<std::int16_t>(-w.x),
                                                   static_cast<std::int16_t>(-w.y));
                xcb_xfixes_destroy_region(connection, shape);
            }
            const bool alpha = hasAlpha[*format];
            xcb_render_composite(connection, alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture,
                                 XCB_RENDER_PICTURE_NONE, fullPicture, 0, 0, 0, 0, static_cast<std::int16_t>(w.x),
                                 static_cast<std::int16_t>(w.y), static_cast<std::uint16_t>(w.width),
                                 static_cast<std::uint16_t>(w.height));
            xcb_render_free_picture(connection, picture);
            xcb_free_pixmap(connection, pixmap);
        }
    }

    // The other windows on the area, kept off the screen for as long as
    // pictures are read. Without a compositor, a still waits for those just
    // redirected to be painted again by their clients, which the
    // redirection asked them to; a compositor had them painted already.
    std::vector<TopLevel> keptTopLevels(const MonitorRect& area, Compositing compositing) {
        std::vector<TopLevel> windows = topLevels(area);
        if (!composite) return windows;
        if (!need) need = redirection->acquire();
        std::vector<std::uint32_t> others;
        for (const TopLevel& w : windows)
            if (!w.ours) others.push_back(w.window);
        if (need.keep(others) > 0 && compositing == Compositing::absent && settleSeconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
            windows = topLevels(area);
        }
        return windows;
    }

    // Without a compositor: the screen as shown, and where one of our
    // windows shows, what the other windows hold there. The parts of the
    // screen nothing of ours covers are read as they are (the desktop's own
    // background included), and our marks and windows never feed back into
    // the picture, except over a window too large to be kept.
    void composeOverScreen(const MonitorRect& area, Following following) {
        const std::vector<TopLevel> windows = keptTopLevels(area, Compositing::absent);
        if (following == Following::changes) follow(windows);
        copyScreen(area);
        const xcb_xfixes_region_t own = xcb_generate_id(connection);
        xcb_xfixes_create_region(connection, own, 0, nullptr);
        bool any = false;
        for (const TopLevel& w : windows) {
            if (!w.ours) continue;
            const xcb_xfixes_region_t shape = shapeOf(w);
            xcb_xfixes_union_region(connection, own, shape, own);
            xcb_xfixes_destroy_region(connection, shape);
            any = true;
        }
        if (any) {
            xcb_xfixes_set_picture_clip_region(connection, fullPicture, own, 0, 0);
            compose(area, windows, Compositing::absent);
            xcb_xfixes_set_picture_clip_region(connection, fullPicture, XCB_NONE, 0, 0);
        }
        xcb_xfixes_destroy_region(connection, own);
    }

    void copyScreen(const MonitorRect& area) {
        const xcb_render_color_t black{0, 0, 0, 0xFFFF};
        const xcb_rectangle_t whole{0, 0, static_cast<std::uint16_t>(area.width),
                                    static_cast<std::uint16_t>(area.height)};
        xcb_render_fill_rectangles(connection, XCB_RENDER_PICT_OP_SRC, fullPicture, black, 1, &whole);
        const xcb_render_picture_t picture = screenPicture();
        if (!picture) return;
        xcb_render_composite(connection, XCB_RENDER_PICT_OP_SRC, picture, XCB_RENDER_PICTURE_NONE, fullPicture,
                             static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y), 0, 0, 0, 0,
                             static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height));
        xcb_render_free_picture(connection, picture);
    }

    // The part of the area a window covers, cut to its shape, as the screen
    // shows it; only what lies on the area is read.
    void asShown(const MonitorRect& area, const TopLevel& w) {
        const xcb_render_picture_t picture = screenPicture();
        if (!picture) return;
        if (regions) {
            const xcb_xfixes_region_t shape = shapeOf(w);
            // The shape in the area's coordinates, the picture in the root's.
            xcb_xfixes_set_picture_clip_region(connection, picture, shape, static_cast<std::int16_t>(area.x),
                                               static_cast<std::int16_t>(area.y));
            xcb_xfixes_destroy_region(connection, shape);
        }
        const int left = std::max(w.x, 0);
        const int top = std::max(w.y, 0);
        const int right = std::min(w.x + w.width, area.width);
        const int bottom = std::min(w.y + w.height, area.height);
        if (right > left && bottom > top)
            xcb_render_composite(connection, XCB_RENDER_PICT_OP_SRC, picture, XCB_RENDER_PICTURE_NONE, fullPicture,
                                 static_cast<std::int16_t>(area.x + left), static_cast<std::int16_t>(area.y + top), 0,
                                 0, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                 static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top));
        xcb_render_free_picture(connection, picture);
    }

    // The root with the windows on it, as shown; the caller frees it.
    xcb_render_picture_t screenPicture() {
        const auto format = formatOf(screen->root_visual);
        if (!format) return 0;
        const std::uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        const xcb_render_picture_t picture = xcb_generate_id(connection);
        xcb_render_create_picture(connection, picture, screen->root, *format, XCB_RENDER_CP_SUBWINDOW_MODE,
                                  &includeInferiors);
        return picture;
    }

    void scale() {
        const xcb_render_transform_t transform{fixed(static_cast<double>(fullWidth) / outWidth),
                                               0,
                                               0,
                                               0,
                                               fixed(static_cast<double>(fullHeight) / outHeight),
                                               0,
                                               0,
                                               0,
                                               fixed(1)};
        xcb_render_set_picture_transform(connection, fullPicture, transform);
        static constexpr char filter[] = "bilinear";
        xcb_render_set_picture_filter(connection, fullPicture, sizeof filter - 1, filter, 0, nullptr);
        xcb_render_composite(connection, XCB_RENDER_PICT_OP_SRC, fullPicture, XCB_RENDER_PICTURE_NONE, outPicture, 0, 0,
                             0, 0, 0, 0, static_cast<std::uint16_t>(outWidth), static_cast<std::uint16_t>(outHeight));
        const xcb_render_transform_t identity{fixed(1), 0, 0, 0, fixed(1), 0, 0, 0, fixed(1)};
        xcb_render_set_picture_transform(connection, fullPicture, identity);
    }

    bool readBack(BgrxPicture& picture) {
        const std::size_t size = static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) * 4;
        picture.width = outWidth;
        picture.height = outHeight;
        picture.pixels.resize(size);
        if (ensureSegment(size)) {
            auto reply = wrap(xcb_shm_get_image_reply(
                connection,
                xcb_shm_get_image(connection, outPixmap, 0, 0, static_cast<std::uint16_t>(outWidth),
                                  static_cast<std::uint16_t>(outHeight), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                nullptr));
            if (!reply) return false;
            std::memcpy(picture.pixels.data(), mapping, size);
        } else {
            auto reply = wrap(xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, outPixmap, 0, 0,
                              static_cast<std::uint16_t>(outWidth), static_cast<std::uint16_t>(outHeight), ~0U),
                nullptr));
            if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.value)) < size) return false;
            std::memcpy(picture.pixels.data(), xcb_get_image_data(reply.value), size);
        }
        if (msbFirst) {
            for (std::size_t i = 0; i < size; i += 4) {
                std::swap(picture.pixels[i], picture.pixels[i + 3]);
                std::swap(picture.pixels[i + 1], picture.pixels[i + 2]);
            }
        }
        return true;
    }

    // The pointer as the presenter sees it, scaled with the picture.
    void drawPointer(BgrxPicture& picture, const MonitorRect& area) {
        if (!cursor) return;
        auto reply =
            wrap(xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr));
        if (!reply || reply->width == 0 || reply->height == 0) return;
        const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.value);
        if (xcb_xfixes_get_cursor_image_cursor_image_length(reply.value) < reply->width * reply->height) return;
        const double sx = static_cast<double>(picture.width) / area.width;
        const double sy = static_cast<double>(picture.height) / area.height;
        const double left = (reply->x - reply->xhot - area.x) * sx;
        const double top = (reply->y - reply->yhot - area.y) * sy;
        const int x0 = std::max(0, static_cast<int>(left));
        const int y0 = std::max(0, static_cast<int>(top));
        const int x1 = std::min(picture.width, static_cast<int>(left + reply->width * sx) + 1);
        const int y1 = std::min(picture.height, static_cast<int>(top + reply->height * sy) + 1);
        for (int y = y0; y < y1; ++y) {
            const int cy = static_cast<int>((y + 0.5 - top) / sy);
            if (cy < 0 || cy >= reply->height) continue;
            for (int x = x0; x < x1; ++x) {
                const int cx = static_cast<int>((x + 0.5 - left) / sx);
                if (cx < 0 || cx >= reply->width) continue;
                // Premultiplied ARGB.
                const std::uint32_t p = pixels[cy * reply->width + cx];
                const unsigned a = p >> 24;
                if (a == 0) continue;
                std::uint8_t* d = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
                const unsigned keep = 255 - a;
                d[0] = static_cast<std::uint8_t>(std::min(255U, (p & 0xFF) + (d[0] * keep + 127) / 255));
                d[1] = static_cast<std::uint8_t>(std::min(255U, ((p >> 8) & 0xFF) + (d[1] * keep + 127) / 255));
                d[2] = static_cast<std::uint8_t>(std::min(255U, ((p >> 16) & 0xFF) + (d[2] * keep + 127) / 255));
            }
        }
    }
};

std::variant<std::unique_ptr<X11FrameGrabber>, ScreenPreviewError> X11FrameGrabber::open(
    const std::string& displayName, pid_t ownPid, std::shared_ptr<X11Redirection> redirection) {
    auto state = std::make_unique<State>();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return ScreenPreviewError::didNotStart;
    }
    state->connection = connection;
    state->ownPid = ownPid;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    state->msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) return ScreenPreviewError::didNotStart;
    state->screen = roots.data;
    // The scaled picture is read as 32-bit pixels.
    bool deep = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24 && f.data->bits_per_pixel == 32) deep = true;
    if (!deep) return ScreenPreviewError::didNotStart;

    // RandR names the monitors and RENDER scales; both are required.
    xcb_prefetch_extension_data(connection, &xcb_randr_id);
    xcb_prefetch_extension_data(connection, &xcb_render_id);
    xcb_prefetch_extension_data(connection, &xcb_composite_id);
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    xcb_prefetch_extension_data(connection, &xcb_xfixes_id);
    xcb_prefetch_extension_data(connection, &xcb_damage_id);
    if (!present(connection, &xcb_randr_id) || !present(connection, &xcb_render_id))
        return ScreenPreviewError::didNotStart;
    auto randr = wrap(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!randr || randr->major_version < 1 || (randr->major_version == 1 && randr->minor_version < 5))
        return ScreenPreviewError::didNotStart;
    state->formats = xcb_render_util_query_formats(connection);
    if (!state->formats) return ScreenPreviewError::didNotStart;
    const xcb_render_pictforminfo_t* rgb24 =
        xcb_render_util_find_standard_format(state->formats, XCB_PICT_STANDARD_RGB_24);
    if (!rgb24) return ScreenPreviewError::didNotStart;
    state->rgb24 = rgb24->id;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(state->formats); f.rem;
         xcb_render_pictforminfo_next(&f))
        state->hasAlpha[f.data->id] = f.data->direct.alpha_mask != 0;

    if (present(connection, &xcb_composite_id)) {
        auto version =
            wrap(xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr));
        state->composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (present(connection, &xcb_shm_id)) {
        auto version = wrap(xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        state->shm = version && (version->major_version > 1 || version->minor_version >= 2);
    }
    if (present(connection, &xcb_xfixes_id)) {
        auto version =
            wrap(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        state->cursor = version && version->major_version >= 2;
        state->regions = state->cursor;
    }
    if (present(connection, &xcb_damage_id)) {
        auto version =
            wrap(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        state->damage = version && version->major_version >= 1;
        state->damageEvent = xcb_get_extension_data(connection, &xcb_damage_id)->first_event;
    }
    // Without a compositor windows keep no contents of their own unless
    // someone asks the server to; that is asked only while pictures are
    // read, for the windows they show.
    state->redirection = redirection ? std::move(redirection) : std::make_shared<X11Redirection>(displayName);
    state->compositorSelection = atom(connection, "_NET_WM_CM_S" + std::to_string(screenNumber));
    state->wmPid = atom(connection, "_NET_WM_PID");
    state->windowType = atom(connection, "_NET_WM_WINDOW_TYPE");
    state->notificationType = atom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    state->rootPixmap = atom(connection, "_XROOTPMAP_ID");
    if (xcb_connection_has_error(connection)) return ScreenPreviewError::didNotStart;
    return std::unique_ptr<X11FrameGrabber>(new X11FrameGrabber(std::move(state)));
}

X11FrameGrabber::X11FrameGrabber(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11FrameGrabber::~X11FrameGrabber() = default;

void X11FrameGrabber::letGo() {
    state_->unfollow();
    state_->need = {};
}

bool X11FrameGrabber::followsChanges() const {
    return state_->damage;
}

bool X11FrameGrabber::changed() {
    State& s = *state_;
    s.dropEvents();
    return s.changed || xcb_connection_has_error(s.connection);
}

bool X11FrameGrabber::sharedMemory() const {
    return state_->shm;
}

int X11FrameGrabber::socket() const {
    return xcb_get_file_descriptor(state_->connection);
}

std::variant<BgrxPicture, ScreenPreviewError> X11FrameGrabber::grab(std::uint32_t displayID,
                                                                    const PreviewEncoding& encoding) {
    return take(displayID, &encoding);
}

std::variant<BgrxPicture, ScreenPreviewError> X11FrameGrabber::stillWithoutOwnWindows(std::uint32_t displayID) {
    return take(displayID, nullptr);
}

std::variant<BgrxPicture, ScreenPreviewError> X11FrameGrabber::beneath(int x, int y, int width, int height,
                                                                       std::uint32_t over) {
    State& s = *state_;
    if (xcb_connection_has_error(s.connection) || !(s.composite && s.regions)) return ScreenPreviewError::didNotStart;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return BgrxPicture{};
    // A picture taken before a window was painted is followed by the next:
    // the painting is a change.
    s.settleSeconds = 0;
    s.leavesOutNotifications = false;
    s.leftOut = over;
    auto made = picture(x, y, width, height, width, height, Following::changes);
    s.leftOut = XCB_NONE;
    return made;
}

bool X11FrameGrabber::keepBeneath(int x, int y, int width, int height, std::uint32_t over) {
    State& s = *state_;
    if (xcb_connection_has_error(s.connection) || !s.composite) return false;
    if (width <= 0 || height <= 0) return false;
    // Nothing is read, so no change is followed and nothing waits for the
    // windows to be painted.
    s.unfollow();
    s.settleSeconds = 0;
    s.leavesOutNotifications = false;
    s.leftOut = over;
    s.keptTopLevels(MonitorRect{x, y, width, height}, Compositing::absent);
    s.leftOut = XCB_NONE;
    return !xcb_connection_has_error(s.connection);
}

std::variant<BgrxPicture, ScreenPreviewError> X11FrameGrabber::take(std::uint32_t displayID,
                                                                    const PreviewEncoding* encoding) {
    State& s = *state_;
    const bool still = encoding == nullptr;
    // A still must leave our windows out, which needs windows that keep
    // their contents and a way to cut them to their shapes.
    if (xcb_connection_has_error(s.connection) || (still && !(s.composite && s.regions)))
        return ScreenPreviewError::didNotStart;
    const std::optional<MonitorRect> area = s.monitor(displayID);
    if (xcb_connection_has_error(s.connection)) return ScreenPreviewError::didNotStart;
    if (!area || area->width <= 0 || area->height <= 0 || area->width > 32767 || area->height > 32767)
        return ScreenPreviewError::displayDisconnected;
    // A still is read once, so it waits for windows redirected for it to
    // be painted; a frame is followed by the next soon enough.
    s.settleSeconds = still ? stillSettleSeconds : 0;
    s.leavesOutNotifications = still;
    // A still is one to one: the scaling step only copies the picture out.
    const int width = still ? area->width : encoding->width;
    const int height = still ? area->height : encoding->heightFor(area->width, area->height);
    auto made = picture(area->x, area->y, area->width, area->height, width, height, Following::none);
    if (auto* shot = std::get_if<BgrxPicture>(&made); shot && shot->width > 0 && !still) s.drawPointer(*shot, *area);
    return made;
}

std::variant<BgrxPicture, ScreenPreviewError> X11FrameGrabber::picture(int x, int y, int width, int height,
                                                                       int scaledWidth, int scaledHeight,
                                                                       Following following) {
    State& s = *state_;
    const MonitorRect area{x, y, width, height};
    s.ensurePictures(width, height, scaledWidth, scaledHeight);
    if (s.compositorRuns()) {
        mode_ = Mode::composed;
        const std::vector<State::TopLevel> windows = s.keptTopLevels(area, Compositing::running);
        if (following == Following::changes) s.follow(windows);
        s.compose(area, windows, Compositing::running);
    } else if (s.composite && s.regions) {
        mode_ = Mode::shownWithoutOwnWindows;
        s.composeOverScreen(area, following);
    } else {
        mode_ = Mode::screenAsShown;
        s.copyScreen(area);
    }
    s.scale();
    BgrxPicture picture;
    const bool read = s.readBack(picture);
    s.dropEvents();
    if (xcb_connection_has_error(s.connection)) return ScreenPreviewError::didNotStart;
    // A picture that could not be read is dropped; the next may come back.
    if (!read) return BgrxPicture{};
    return picture;
}

}  // namespace vel
