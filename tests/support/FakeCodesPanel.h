#pragma once

// The connect-codes window without a window: on screen or not, and where.

#include <optional>

#include "app/ports/CodesPanel.h"

namespace vel::test {

class FakeCodesPanel final : public CodesPanel {
public:
    void show(const Screen& screen) override {
        shown = true;
        shownOn = screen;
    }
    void hide() override {
        shown = false;
        shownOn.reset();
    }
    bool visible() const override { return shown; }

    bool shown = false;
    std::optional<Screen> shownOn;
};

}  // namespace vel::test
