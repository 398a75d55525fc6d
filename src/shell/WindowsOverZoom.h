#pragma once

#include <QPointer>
#include <QWindow>

#include <functional>
#include <vector>

#include "app/ports/OverlayWindowSystem.h"

namespace vel {

// While the overlay covers the screen (zoomed, a picture shown, the
// whiteboard), above every other window, a window of the program the
// presenter brings forward goes above the overlay, so it is not hidden under
// it, and back under it once another window takes the keyboard. Main thread
// only.
class WindowsOverZoom {
public:
    // `zoomed` tells whether the overlay covers the screen now. The system outlives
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
