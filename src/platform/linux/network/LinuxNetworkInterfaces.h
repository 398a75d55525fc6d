#pragma once

#include <filesystem>

#include "app/ports/NetworkInterfaces.h"

namespace vel {

// The name of the interface that carries the IPv4 default route, from the text
// of /proc/net/route: among the rows that are up, not reject routes, and have
// destination and mask 0.0.0.0, the one with the lowest metric (the first of
// equals, as the kernel lists them in lookup order). A 0.0.0.0/1 route, as some
// VPNs add, is not a default route. nullopt when there is none or the header
// is not the kernel's.
std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute);

// The same for the text of /proc/net/ipv6_route, which has no header: the
// ::/0 route that is up and not a reject route, with the lowest metric.
std::optional<std::string> defaultRoute6Interface(std::string_view procNetIpv6Route);

// Whether an interface stands on a network card, from sysfs: it does when its
// entry links to a device, or when one of the interfaces it is stacked on
// (its lower_* entries: a bridge's ports, a VLAN's or bond's links) does.
// Everything else (veth, dummy, tun, a bridge of veths) is software, as is a
// name that sysfs does not list.
InterfaceBacking sysfsInterfaceBacking(const std::filesystem::path& sysClassNet, std::string_view name);

// The kind of an interface from sysfs: a "wireless" or "phy80211" entry makes
// it Wi-Fi, ARP hardware type 1 Ethernet, anything else (or an unreadable
// entry) Network.
InterfaceKind sysfsInterfaceKind(const std::filesystem::path& sysClassNet, std::string_view name);

// Every IPv4 address of an interface that is up and not loopback, in the
// order getifaddrs lists them, with whether its link runs and how it is
// backed (from the sysfs tree given); empty when the list cannot be read.
std::vector<InterfaceAddress> readInterfaceAddresses(const std::filesystem::path& sysClassNet = "/sys/class/net");

class LinuxNetworkInterfaces : public NetworkInterfaces {
public:
    LinuxNetworkInterfaces() = default;
    // Other roots, for a system whose /proc or /sys is mounted elsewhere; the
    // IPv6 route table is read beside the IPv4 one, as "ipv6_route".
    LinuxNetworkInterfaces(std::filesystem::path procNetRoute, std::filesystem::path sysClassNet);

    std::vector<InterfaceAddress> addresses() const override;
    std::optional<std::string> primaryInterface() const override;
    InterfaceKind kind(std::string_view interfaceName) const override;

private:
    std::filesystem::path procNetRoute_ = "/proc/net/route";
    std::filesystem::path sysClassNet_ = "/sys/class/net";
};

}  // namespace vel
