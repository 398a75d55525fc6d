#pragma once

#include "app/ports/AppUpdaterPort.h"

namespace vel {

// Stands in for a copy that cannot update itself: it is never updatable,
// never checks and has nothing to install.
class NoAppUpdater final : public AppUpdaterPort {
public:
    void start() override {}
};

}  // namespace vel
