#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/NetworkInterfaces.h"

namespace vel {

// Stands in where the interfaces cannot be read: no addresses, so no pairing
// links.
class NoNetworkInterfaces final : public NetworkInterfaces {
public:
    std::vector<InterfaceAddress> addresses() const override { return {}; }
    std::optional<std::string> primaryInterface() const override { return std::nullopt; }
    InterfaceKind kind(std::string_view) const override { return InterfaceKind::other; }
};

}  // namespace vel
