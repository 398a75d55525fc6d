#pragma once

#include <string>

#include "app/ports/FirewallProbe.h"

namespace vel {

// Stands in where the firewall cannot be read: it never warns.
class NoFirewallProbe final : public FirewallProbe {
public:
    FirewallFindings findings() const override { return {}; }
};

}  // namespace vel
