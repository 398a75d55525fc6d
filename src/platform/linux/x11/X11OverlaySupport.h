#pragma once

#include <memory>
#include <string>

#include "app/ports/OverlayWindowSystem.h"
#include "base/MainQueue.h"
#include "platform/linux/x11/X11Connection.h"

namespace vel {

// The overlay's window-system needs on X11, on the main thread's shared X
// connection. The
// overlay's windows bypass the window manager, so no manager frames them
// (a frame would take the clicks the overlay lets through) or hides them on
// a workspace switch; in return nothing keeps them on top but this class: it
// raises them when shown and, once it follows the screen's stacking, again
// whenever a managed window ends up over them. It also reports the
// compositing manager's selection, and takes the pointer for the overlay
// where it cannot take it itself. Main thread only.
class X11OverlaySupport final : public OverlayWindowSystem {
public:
    // On `connection`; its events are read while it follows the stacking.
    static std::unique_ptr<X11OverlaySupport> open(std::shared_ptr<X11Connection> connection);
    // On a connection of its own to `displayName`. Null when the display
    // cannot be reached.
    static std::unique_ptr<X11OverlaySupport> open(const std::string& displayName);
    ~X11OverlaySupport() override;
    bool fitsOverlayToMarks() const override { return fitsToMarks_; }
    // Off unless asked for; it goes for overlays made afterwards. Asked for
    // where the input shape is renewed (GNOME), whose compositor blends the
    // whole overlay into everything it redraws; picom shows a resized
    // overlay black for a moment, so not there.
    void setFitsOverlayToMarks(bool fits) { fitsToMarks_ = fits; }
    X11OverlaySupport(const X11OverlaySupport&) = delete;
    X11OverlaySupport& operator=(const X11OverlaySupport&) = delete;

    // Watches the stacking of the screen's top-level windows (pumping the
    // connection on the queue when nobody else does) and puts the kept windows back on top when
    // a managed window is mapped, raised or restacked over them. Windows that
    // bypass the manager themselves (menus, tooltips, a screen locker) may
    // stay above without a compositor: they are short-lived or mean to be on
    // top, and two programs that both chased the top would raise each other
    // without end. Under a compositor the overlay is a translucent 32-bit
    // window, and once another such window (a notification) shows above it,
    // screenshot tools that read each visual's part of the screen from the
    // windows themselves (xwd -root) read the overlay's empty pixels black
    // over the whole screen; so there it goes back over such a window when
    // one appears, unless it covers the whole screen (a screen locker). It
    // is looked at when it appears, never when it restacks itself, so a
    // program that keeps its window on top and the overlay never take turns.
    void followStacking(MainQueue& queue);
    // Stops watching; must be called before the queue goes if the queue
    // goes first. The kept windows are then only put on top when shown.
    void stopFollowingStacking();

    // mutter (GNOME's Wayland desktop) lets the empty input shape of an
    // XWayland window that bypasses the manager go whenever the keyboard
    // moves or another window, native or X11, comes, goes or moves: the
    // window then takes every click over its whole area, though its shape
    // still reads back empty; and it takes a changed shape up only with the
    // window's next paint. It takes the shape up again when the window's
    // size changes. While this is on, the overlay's layer is renewed so a
    // moment after each such change the X side shows (the root's
    // _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST_STACKING, which mutter sets
    // again for native windows too, any other top-level window's map, unmap
    // or move, and a change of the overlay's own input shape), and again a
    // few seconds later; a window coming up is renewed right away and after
    // each of its first changes as well; windows that keep moving (a drag)
    // are renewed after only every so often. The renewals have a thread and a connection of their
    // own, so they keep time while the main thread is busy (the program's own
    // start). Only while it follows the stacking; off by default, and never
    // wanted where the shape is kept (X11 desktops).
    void renewInputShapeAfterChanges(bool on);

    // Whether the window manager tiles ordinary windows: the one wlroots
    // desktops (sway and its kin) run for XWayland names itself so. A tool
    // window there asks to float (a dialog's type), or it would take a
    // column of the presenter's screen.
    bool managerTiles() const;

    // mutter takes each new picture of an XWayland window with the Wayland
    // surface's input region, which XWayland never sets, so all of it takes
    // clicks; it puts the X input shape back with a picture only if that
    // shape changed since the last one. While the shape is renewed, each
    // picture of the overlay is therefore preceded by a change of its input
    // shape, to one pixel of its top row, a new one each time, so the
    // picture carries the shape; the renewals set such pixels too. That
    // pixel takes a click: over the whole screen it lies under GNOME's top
    // bar, which takes the clicks there first; cut to its marks, on the top
    // edge of the room around them.
    bool aboutToPaint(WindowId overlay) override;
    // A renewal's own picture is left out once the overlay sent one since
    // the renewal's new shape (mutter takes a changed shape up once, with
    // the first picture after it) or changed the shape itself.
    void painted(WindowId overlay) override;
    void keepOnTop(WindowId window, Layer layer) override;
    void release(WindowId window) override;
    bool compositing() const override;
    // The drags are read from the connection only while it follows the
    // stacking.
    void takePointer(int x, int y, int width, int height, PointerHandler handler) override;
    void givePointerBack() override;
    void liftAboveOverlay(WindowId window) override;
    void dropBelowOverlay(WindowId window) override;

private:
    struct Impl;
    explicit X11OverlaySupport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    bool fitsToMarks_ = false;
};

}  // namespace vel
