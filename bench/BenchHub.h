#pragma once
// The hub's surroundings for the benchmarks.

#include <vector>

#include "app/ports/Screens.h"

namespace vel::bench {

// One large display, as a presenter's desk has.
class OneScreen final : public ScreenSource {
public:
    std::vector<Screen> screens() const override {
        return {Screen{42, "Studio Display", {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}};
    }
    ScreenPoint pointer() const override { return {}; }
};

}  // namespace vel::bench
