#pragma once

#include <cstdint>
#include <functional>

namespace vel {

// What the overlay's windows need from the window system beyond what Qt
// offers: staying above every other window and on every workspace, and
// knowing whether translucent windows are composited. The X11 adapter
// implements it; without one the windows keep to Qt's own flags and assume a
// compositor. Main thread only.
//
// The windows bypass the window manager (Qt::BypassWindowManagerHint): a
// manager never frames them, so their input shapes are the only thing under
// the pointer, and never hides them on a workspace switch. Staying on top is
// then their own business, which is what the adapter keeps.
class OverlayWindowSystem {
public:
    // A native window id (Qt's WId).
    using WindowId = std::uintptr_t;
    // How high a window is kept: the overlay above every other window, its
    // companions (the whiteboard's close button, the codes card) above the
    // overlay so they stay visible and clickable over it.
    enum class Layer { overlay, companion };

    virtual ~OverlayWindowSystem() = default;

    // Keeps a shown window on top in its layer, also when other windows are
    // mapped or raised later, until it is released. Called again, it puts
    // the window back on top of its layer.
    virtual void keepOnTop(WindowId window, Layer layer) = 0;
    // The window was hidden or is going away: it is no longer kept.
    virtual void release(WindowId window) = 0;
    // Whether a compositor blends translucent windows over the desktop;
    // without one their transparent parts would show as black.
    virtual bool compositing() const = 0;
    // Whether a translucent overlay covers only the part of the screen its
    // marks need rather than all of it. A compositor that blends a window
    // whole into every part of the screen it draws anew (mutter, through
    // XWayland) then leaves it out where nothing is drawn: a full-screen one
    // cost it a blended pass over all that changed beneath, such as the
    // whole path of a dragged window. picom shows a window it sees resized
    // black for a few frames, so elsewhere the overlay keeps the screen.
    virtual bool fitsOverlayToMarks() const { return false; }
    // Right before the overlay, letting clicks through, sends a new picture
    // of itself: a desktop that takes each picture with a new input region
    // is handed a changed one here, for the picture to carry. True where it did: the desktop may
    // hear of it only after the picture, so the overlay sends one more a
    // moment after its last (see InkOverlayWindow).
    virtual bool aboutToPaint(WindowId /*overlay*/) { return false; }
    // After each picture of the overlay, the moment ones right after a change
    // of its input shape included.
    virtual void painted(WindowId /*overlay*/) {}

    enum class PointerPhase { press, drag, release };
    // A phase of a left-button drag at a point in device pixels from the
    // taken area's top-left corner.
    using PointerHandler = std::function<void(PointerPhase phase, double x, double y)>;
    // Without a compositor the overlay exists only where it has drawn, so it
    // cannot take the mouse itself: this takes the pointer over an area of
    // the screen (device pixels), above the overlay and below its
    // companions, with a crosshair, and reports the left button's drags
    // there until given back. Taken again, the area moves and the handler
    // is replaced.
    virtual void takePointer(int x, int y, int width, int height, PointerHandler handler) = 0;
    // Clicks reach the windows below again at once.
    virtual void givePointerBack() = 0;

    // Lets a window the window manager stacks (one of the program's own,
    // brought forward while the overlay covers the screen with a zoom) sit
    // above the overlay's layer, also when the manager restacks it later,
    // until it is dropped again. The companions stay above it.
    virtual void liftAboveOverlay(WindowId window) = 0;
    // The overlay's layer goes back over the window.
    virtual void dropBelowOverlay(WindowId window) = 0;
};

}  // namespace vel
