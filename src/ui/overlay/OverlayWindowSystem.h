#pragma once

#include <cstdint>
#include <functional>

namespace vel {

// What the overlay's windows need from the window system beyond what Qt
// offers: staying on every workspace and knowing whether translucent windows
// are composited. The X11 adapter implements it; without one the windows
// keep to Qt's own flags and assume a compositor. Main thread only.
class OverlayWindowSystem {
public:
    // A native window id (Qt's WId).
    using WindowId = std::uintptr_t;

    virtual ~OverlayWindowSystem() = default;

    // Puts a shown window on every workspace, above normal windows and out of
    // task lists and pagers.
    virtual void keepOnAllWorkspaces(WindowId window) = 0;
    // Whether a compositor blends translucent windows over the desktop;
    // without one their transparent parts would show as black.
    virtual bool compositing() const = 0;
};

}  // namespace vel
