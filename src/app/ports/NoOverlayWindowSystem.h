#pragma once

#include "app/ports/OverlayWindowSystem.h"

namespace vel {

// Stands in where the window system cannot be asked: windows stay where Qt
// puts them, and nothing composites.
class NoOverlayWindowSystem final : public OverlayWindowSystem {
public:
    void keepOnTop(WindowId, Layer) override {}
    void release(WindowId) override {}
    bool compositing() const override { return false; }
    void takePointer(int, int, int, int, PointerHandler) override {}
    void givePointerBack() override {}
    void liftAboveOverlay(WindowId) override {}
    void dropBelowOverlay(WindowId) override {}
};

}  // namespace vel
