#include "shell/WindowsOverZoom.h"

#include <algorithm>
#include <utility>

namespace vel {

WindowsOverZoom::WindowsOverZoom(OverlayWindowSystem& system, std::function<bool()> zoomed)
    : system_(system), zoomed_(std::move(zoomed)) {}

void WindowsOverZoom::broughtForward(QWindow* window) {
    if (!window) return;
    const auto id = static_cast<OverlayWindowSystem::WindowId>(window->winId());
    if (!zoomed_()) {
        system_.dropBelowOverlay(id);
        return;
    }
    watch(window);
    system_.liftAboveOverlay(id);
}

void WindowsOverZoom::watch(QWindow* window) {
    std::erase_if(watched_, [](const QPointer<QWindow>& w) { return w.isNull(); });
    if (std::any_of(watched_.begin(), watched_.end(), [&](const QPointer<QWindow>& w) { return w == window; })) return;
    watched_.emplace_back(window);
    // The window is activated after it is brought forward; only losing the
    // keyboard afterwards, or going away, puts it back under the overlay.
    QObject::connect(window, &QWindow::activeChanged, window, [this, window] {
        if (!window->isActive()) system_.dropBelowOverlay(static_cast<OverlayWindowSystem::WindowId>(window->winId()));
    });
}

}  // namespace vel
