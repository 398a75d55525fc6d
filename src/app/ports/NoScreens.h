#pragma once

#include <limits>
#include <vector>

#include "app/ports/Screens.h"

namespace vel {

// Stands in where the window system offers no displays: none are listed, and
// the pointer lies on no screen.
class NoScreens final : public ScreenSource {
public:
    std::vector<Screen> screens() const override { return {}; }
    ScreenPoint pointer() const override {
        constexpr double nowhere = std::numeric_limits<double>::quiet_NaN();
        return ScreenPoint{nowhere, nowhere};
    }
};

}  // namespace vel
