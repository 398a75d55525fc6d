#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/ports/Screens.h"

namespace vel {

// A picture of part of the screen as it shows without the overlay: 32-bit pixels in memory order B, G, R, unused, rows
// without padding. `area` is where it was taken, in device pixels of the screen.
struct BeneathPicture {
    ScreenRect area;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// What lies under the overlay, for the overlay to lay its see-through marks
// (the spotlight's dim, the highlighter, laser trails, the presenter's
// pills) over where no compositor blends them. Main thread only; pictures
// and the word that none can be had arrive on the main queue.
class ScreenBeneath {
public:
    using Picture = std::shared_ptr<const BeneathPicture>;
    struct Callbacks {
        // The area as it is now: once at the start, then each time what
        // lies there changed.
        std::function<void(Picture picture)> onPicture;
        // This screen cannot be pictured without the program's windows;
        // nothing more comes.
        std::function<void()> onUnavailable;
    };

    // A window of the window system, as the overlay knows its own.
    using WindowId = std::uintptr_t;

    virtual ~ScreenBeneath() = default;
    // Starts watching an area (device pixels of the screen), or moves the
    // watch there; the callbacks replace earlier ones. The picture leaves
    // out the window `over`, the overlay it is laid in, and shows the
    // program's other windows as the presenter would see them without it
    // (they may take clicks there); 0 leaves out every window of the
    // program.
    virtual void watch(const ScreenRect& area, WindowId over, Callbacks callbacks) = 0;
    // No more pictures, and none of the callbacks runs after this. A hold
    // stays.
    virtual void stop() = 0;
    // Has the window system keep what lies under an area (device pixels of
    // the screen) in memory of its own, leaving out the window `over`, until
    // let go; no picture is read. Without a compositor, pixels the overlay
    // stops covering are then shown from that memory instead of each program
    // beneath being asked to draw them again. Moves a hold already there,
    // and takes in the windows shown there since. Where the window system
    // cannot keep them nothing happens.
    virtual void hold(const ScreenRect& area, WindowId over) = 0;
    // The windows held are given back (unless a watch still needs them).
    virtual void letGo() = 0;
};

}  // namespace vel
