#pragma once

#include "app/ports/Screens.h"

namespace vel {

// The floating card with the connection codes, shown over a screen without
// taking focus. Made on first use by whoever implements it.
class CodesPanel {
public:
    virtual ~CodesPanel() = default;
    // Sizes the card to its content and centres it on the screen's frame.
    virtual void show(const Screen& screen) = 0;
    virtual void hide() = 0;
    virtual bool visible() const = 0;
};

}  // namespace vel
