#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vel {

// Where the desktop composes its own overlay layer and reads no X11 input
// shape (sway and other wlroots desktops), the overlay's frames reach the
// screen through that layer instead of through an X window: the desktop then
// sends clicks to whatever lies below wherever the overlay takes no input.
// Main thread only.
class OverlayLayer {
public:
    // A rectangle in device pixels: of the desktop's layout for a monitor,
    // of the frame for a changed part.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // A frame to show: premultiplied ARGB, 32 bits a pixel in the machine's
    // byte order, rows `stride` bytes apart. Borrowed for the call only.
    struct Frame {
        const std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        std::ptrdiff_t stride = 0;
    };
    // The overlay's latest frame, whole; nullopt while it has none.
    using FrameSource = std::function<std::optional<Frame>()>;

    enum class PointerPhase { press, drag, release };
    // A phase of a left-button drag at a point in device pixels from the
    // monitor's top-left corner.
    using PointerHandler = std::function<void(PointerPhase phase, double x, double y)>;

    virtual ~OverlayLayer() = default;

    // Covers the monitor whose layout rectangle is `monitor` (the one that
    // holds its top-left corner, else the first) with the frames `source`
    // gives, above every window and taking no click. Shown again, it follows
    // the new monitor and source.
    virtual void show(const Area& monitor, FrameSource source) = 0;
    // Nothing of the overlay stays on the screen.
    virtual void hide() = 0;
    // These parts of the frame changed: they reach the screen now, or as soon
    // as the desktop gives a buffer back.
    virtual void frameChanged(const std::vector<Area>& changed) = 0;
    // The presenter draws with the mouse: the overlay takes the pointer on
    // the whole monitor and reports the left button's drags, until given
    // back. Taken again, the handler is replaced.
    virtual void takePointer(PointerHandler handler) = 0;
    // Clicks reach the windows below again.
    virtual void givePointerBack() = 0;
};

}  // namespace vel
