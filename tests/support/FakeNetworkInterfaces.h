#pragma once

// The machine's interfaces as the system would list them, as data the test
// sets and changes between looks, as a network would come and go.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/NetworkInterfaces.h"

namespace vel::test {

class FakeNetworkInterfaces : public NetworkInterfaces {
public:
    std::vector<InterfaceAddress> addresses() const override { return entries; }
    std::optional<std::string> primaryInterface() const override { return primary; }
    InterfaceKind kind(std::string_view name) const override {
        auto it = kinds.find(std::string(name));
        return it == kinds.end() ? otherKind : it->second;
    }

    std::vector<InterfaceAddress> entries;
    std::optional<std::string> primary;
    std::map<std::string, InterfaceKind, std::less<>> kinds;
    // The kind of every interface not named in `kinds`.
    InterfaceKind otherKind = InterfaceKind::other;
};

}  // namespace vel::test
