#pragma once

#include <memory>
#include <string>

#include "app/ports/ScreenCapture.h"
#include "platform/linux/capture/X11Redirection.h"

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
        // without a compositor the windows under them are redirected for
        // the length of the call.
        leftOut,
    };

    // "" for $DISPLAY; `redirection` is the program's one for the display,
    // or null for one of each capture's own.
    explicit X11ScreenCapture(std::string displayName = {}, OwnWindows own = OwnWindows::hiddenByCaller,
                              std::shared_ptr<X11Redirection> redirection = nullptr)
        : displayName_(std::move(displayName)), own_(own), redirection_(std::move(redirection)) {}

    // Any X client may read the screen.
    bool allowed() const override { return true; }
    bool leavesOutOwnWindows() const override { return own_ == OwnWindows::leftOut; }
    std::optional<RgbaImage> capture(std::uint32_t displayID) override;

private:
    std::optional<RgbaImage> composedCapture(std::uint32_t displayID);

    std::string displayName_;
    OwnWindows own_;
    std::shared_ptr<X11Redirection> redirection_;
};

}  // namespace vel
