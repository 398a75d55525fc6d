#pragma once

#include <string>

#include "app/ports/ScreenCapture.h"

namespace vel {

// Reads one RandR monitor of an X server off the root window. Each capture
// opens a connection of its own for the length of the call, so it may run on
// any thread and holds nothing between screenshots. The program's own
// windows must already be unmapped (the hub hides them first): X hands back
// whatever is on the screen.
class X11ScreenCapture final : public ScreenCapture {
public:
    // "" for $DISPLAY.
    explicit X11ScreenCapture(std::string displayName = {}) : displayName_(std::move(displayName)) {}

    // Any X client may read the screen.
    bool allowed() const override { return true; }
    std::optional<RgbaImage> capture(std::uint32_t displayID) override;

private:
    std::string displayName_;
};

}  // namespace vel
