#pragma once

#include <string>

#include "app/ports/ScreenCapture.h"

namespace vel {

// Reads one RandR monitor of an X server. Each capture opens a connection of
// its own for the length of the call, so it may run on any thread and holds
// nothing between screenshots.
class X11ScreenCapture final : public ScreenCapture {
public:
    enum class OwnWindows {
        // Read off the root as shown: the caller unmaps the program's own
        // windows first.
        hiddenByCaller,
        // Composed of the other windows' own contents, so the program's
        // windows (by _NET_WM_PID) stay on the screen, with no gap to see;
        // needs windows that keep their contents (X11OverlaySupport asks
        // the server for that, a compositor does it anyway).
        leftOut,
    };

    // "" for $DISPLAY.
    explicit X11ScreenCapture(std::string displayName = {}, OwnWindows own = OwnWindows::hiddenByCaller)
        : displayName_(std::move(displayName)), own_(own) {}

    // Any X client may read the screen.
    bool allowed() const override { return true; }
    bool leavesOutOwnWindows() const override { return own_ == OwnWindows::leftOut; }
    std::optional<RgbaImage> capture(std::uint32_t displayID) override;

private:
    std::optional<RgbaImage> composedCapture(std::uint32_t displayID);

    std::string displayName_;
    OwnWindows own_;
};

}  // namespace vel
