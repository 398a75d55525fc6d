#pragma once

#include <string>

#include "app/ports/BluetoothHostPort.h"

namespace vel {

// Stands in when the machine has no radio: the switch is still kept, but
// nothing ever advertises, reports or connects.
class NoBluetoothHost final : public BluetoothHostPort {
public:
    void start() override {}
    void stop() override {}
    std::string sessionBinding(const std::string&) const override { return {}; }
};

}  // namespace vel
