#pragma once

namespace vel {

// Whether the program starts when the presenter logs in.
class LoginItemPort {
public:
    virtual ~LoginItemPort() = default;
    // The program is registered to start at login and the desktop will start it.
    virtual bool enabled() const = 0;
    // Registers (on) or unregisters (off); false when the desktop refused.
    virtual bool setEnabled(bool on) = 0;
};

}  // namespace vel
