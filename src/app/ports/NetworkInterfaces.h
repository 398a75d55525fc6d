#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// One IPv4 address of a network interface: the interface's name (eth0, wlp2s0)
// and the address in dotted decimal.
struct InterfaceAddress {
    std::string name;
    std::string address;

    bool operator==(const InterfaceAddress&) const = default;
};

// What kind of network an interface joins, as the presenter knows it.
enum class InterfaceKind { wifi, ethernet, other };

// The operating system's view of the network, as a port so that the ordering
// rules run on fixed data in tests.
class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    // Every IPv4 address of an interface that is up and not a loopback
    // interface, in the system's order; empty when the list cannot be read.
    virtual std::vector<InterfaceAddress> addresses() const = 0;
    // The interface that carries the default route, if any.
    virtual std::optional<std::string> primaryInterface() const = 0;
    virtual InterfaceKind kind(std::string_view interfaceName) const = 0;
};

}  // namespace vel
