#pragma once

#include <memory>
#include <string>

#include "ui/overlay/OverlayWindowSystem.h"

namespace vel {

// The overlay's window-system needs on X11, on a connection of its own:
// EWMH hints for every workspace and above other windows, and the
// compositing manager's selection. Main thread only.
class X11OverlaySupport final : public OverlayWindowSystem {
public:
    // Null when the display cannot be reached.
    static std::unique_ptr<X11OverlaySupport> open(const std::string& displayName);
    ~X11OverlaySupport() override;
    X11OverlaySupport(const X11OverlaySupport&) = delete;
    X11OverlaySupport& operator=(const X11OverlaySupport&) = delete;

    void keepOnAllWorkspaces(WindowId window) override;
    bool compositing() const override;

private:
    struct Impl;
    explicit X11OverlaySupport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vel
