#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "drawing/RgbaImage.h"

namespace vel {

// One still picture of a display that shows only what the presenter's
// applications show: either the capture leaves the program's own windows out
// itself, or the caller hides the overlay and its panels before asking.
// Called on a background queue: an implementation keeps no state shared with
// the main thread.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Whether this session lets the program read the screen at all; asking
    // never prompts.
    virtual bool allowed() const = 0;
    // Whether the picture leaves out every window of the program while they
    // stay on the screen; otherwise the caller must hide them first.
    virtual bool leavesOutOwnWindows() const { return false; }
    // The display with this number (the one ScreenSource reports) in its
    // pixels, opaque; nullopt when it is gone or cannot be read.
    virtual std::optional<RgbaImage> capture(std::uint32_t displayID) = 0;
    // As capture(), and when it gives nothing, why in one sentence for the
    // presenter ("" where the capture has no word of its own).
    virtual std::optional<RgbaImage> read(std::uint32_t displayID, std::string& problem) {
        problem.clear();
        return capture(displayID);
    }
};

}  // namespace vel
