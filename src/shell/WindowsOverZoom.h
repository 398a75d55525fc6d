#pragma once

#include <QPointer>
#include <QWindow>

#include <functional>
#include <vector>

#include "app/ports/OverlayWindowSystem.h"

namespace vel {

// While the screen is zoomed the overlay covers it whole, above every other
// window. A window of the program the presenter brings forward then goes
// above the overlay, so it is not hidden under the magnified picture, and
// back under it once another window takes the keyboard. Main thread only.
class WindowsOverZoom {
public:
    // `zoomed` tells whether the screen is zoomed now. The system outlives
    // this object.
    WindowsOverZoom(OverlayWindowSystem& system, std::function<bool()> zoomed);
    WindowsOverZoom(const WindowsOverZoom&) = delete;
    WindowsOverZoom& operator=(const WindowsOverZoom&) = delete;

    // The window is being shown and brought forward.
    void broughtForward(QWindow* window);

private:
    void watch(QWindow* window);

    OverlayWindowSystem& system_;
    std::function<bool()> zoomed_;
    std::vector<QPointer<QWindow>> watched_;
};

}  // namespace vel
