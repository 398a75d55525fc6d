#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Hook.h"

namespace vel {

// A point in the desktop's coordinates (see ScreenRect).
struct ScreenPoint {
    double x = 0;
    double y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

// A rectangle in the desktop's coordinates: origin at the top left of the
// primary screen, y growing downwards.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(ScreenPoint p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const ScreenRect&) const = default;
};

// One display as the hub sees it.
struct Screen {
    // The display number devices use to pick a screen (the RandR output id
    // here); never 0 for a real screen.
    std::uint32_t id = 0;
    // The name for people in the display picker: kind, name and size
    // ("External · DELL U2720Q (2560 × 1440)").
    std::string name;
    ScreenRect frame;
    // The frame without panels and docks.
    ScreenRect visibleFrame;
    // The screen's own name ("DELL U2720Q", or its connector), which devices
    // show as the screen they draw on; `name` stands in when empty.
    std::string plainName;

    bool operator==(const Screen&) const = default;
};

// The windowing system's displays and the events the hub follows. Callbacks
// run on the main queue.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // The current displays, the primary one first.
    virtual std::vector<Screen> screens() const = 0;
    // The pointer in desktop coordinates.
    virtual ScreenPoint pointer() const = 0;

    // Takes the vertical scroll wheel for the whole desktop. Each step comes
    // to `onScroll` with its amount (positive away from the presenter), which
    // returns true to swallow it or false to let it reach the window under
    // the pointer. False where the wheel cannot be taken; nothing arrives
    // then.
    virtual bool grabScrollWheel(std::function<bool(double amount)> onScroll) {
        (void)onScroll;
        return false;
    }
    // Safe when the wheel is not taken.
    virtual void releaseScrollWheel() {}

    // A display was added, removed or changed its geometry.
    Hook<ScreenSource> onScreensChanged;
    // The active workspace changed.
    Hook<ScreenSource> onActiveSpaceChanged;

protected:
    void announceScreensChanged() const { onScreensChanged(); }
    void announceActiveSpaceChanged() const { onActiveSpaceChanged(); }
};

}  // namespace vel
