#pragma once

#include <string>

namespace vel {

// Asks the system firewall whether it would block incoming connections to
// this program. Slow: the hub calls it on a background queue.
class FirewallProbe {
public:
    virtual ~FirewallProbe() = default;
    // The warning for the presenter, or "" when nothing blocks devices (or
    // the firewall cannot be asked).
    virtual std::string warning() const = 0;
};

}  // namespace vel
