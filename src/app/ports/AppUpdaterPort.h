#pragma once

namespace vel {

// The self-updater. The hub only keeps it for the life of the process; the
// application starts its checks and the windows show its state.
class AppUpdaterPort {
public:
    virtual ~AppUpdaterPort() = default;
    // Begins the automatic checks when the presenter allows them.
    virtual void start() = 0;
};

}  // namespace vel
