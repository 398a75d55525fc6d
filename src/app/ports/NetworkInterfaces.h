#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// Whether an interface is a network card (or stands on one, as a bridge or
// VLAN over a wired port does), or lives only in software: a container's or
// virtual machine's bridge, a veth pair, a dummy. A device in the room can
// only reach an address of the second kind when the system routes through it.
enum class InterfaceBacking { hardware, software };

// One IPv4 address of a network interface: the interface's name (eth0, wlp2s0)
// and the address in dotted decimal, with what the system says of its link.
struct InterfaceAddress {
    std::string name;
    std::string address;
    // Whether the link has a carrier: a cable in, a Wi-Fi network joined, a
    // bridge with a port that is up.
    bool running = true;
    InterfaceBacking backing = InterfaceBacking::hardware;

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
    // The interface that carries the default route, if any: the IPv4 one, or
    // on a network that routes only IPv6, the IPv6 one.
    virtual std::optional<std::string> primaryInterface() const = 0;
    virtual InterfaceKind kind(std::string_view interfaceName) const = 0;
};

}  // namespace vel
