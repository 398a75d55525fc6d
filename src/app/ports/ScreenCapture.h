#pragma once

#include <cstdint>
#include <optional>

#include "drawing/RgbaImage.h"

namespace vel {

// One still picture of a display. The caller hides the program's own windows
// (the overlay and its panels) before asking, so the picture shows only what
// the presenter's applications show. Called on a background queue: an
// implementation keeps no state shared with the main thread.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Whether this session lets the program read the screen at all; asking
    // never prompts.
    virtual bool allowed() const = 0;
    // The display with this number (the one ScreenSource reports) in its
    // pixels, opaque; nullopt when it is gone or cannot be read.
    virtual std::optional<RgbaImage> capture(std::uint32_t displayID) = 0;
};

}  // namespace vel
