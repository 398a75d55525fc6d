#pragma once

// Displays and a pointer the test places, and the scroll wheel as the hub
// grabs it; scroll() is what the window system does with one wheel step. The
// wheel cannot be taken unless the test makes it available, as with a source
// that does not offer it.

#include <functional>
#include <utility>
#include <vector>

#include "app/ports/Screens.h"

namespace vel::test {

class FakeScreens final : public ScreenSource {
public:
    // What the window system reports.
    using ScreenSource::announceActiveSpaceChanged;
    using ScreenSource::announceScreensChanged;

    enum class Wheel { unavailable, available };
    explicit FakeScreens(Wheel wheel = Wheel::unavailable) : wheelAvailable(wheel == Wheel::available) {}

    std::vector<Screen> screens() const override { return list; }
    ScreenPoint pointer() const override { return at; }
    bool grabScrollWheel(std::function<bool(double)> onScroll) override {
        if (!wheelAvailable) return false;
        wheel = std::move(onScroll);
        ++grabs;
        return true;
    }
    void releaseScrollWheel() override {
        wheel = nullptr;
        ++releases;
    }
    // True when the hub swallowed the step, false when it reached the window
    // underneath.
    bool scroll(double amount) { return wheel && wheel(amount); }

    std::vector<Screen> list;
    ScreenPoint at;
    bool wheelAvailable;
    std::function<bool(double)> wheel;
    int grabs = 0;
    int releases = 0;
};

}  // namespace vel::test
