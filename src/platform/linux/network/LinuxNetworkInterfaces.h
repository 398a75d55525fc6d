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

// The kind of an interface from sysfs: a "wireless" or "phy80211" entry makes
// it Wi-Fi, ARP hardware type 1 Ethernet, anything else (or an unreadable
// entry) Network.
InterfaceKind sysfsInterfaceKind(const std::filesystem::path& sysClassNet, std::string_view name);

// Every IPv4 address of an interface that is up and not loopback, in the
// order getifaddrs lists them; empty when the list cannot be read.
std::vector<InterfaceAddress> readInterfaceAddresses();

class LinuxNetworkInterfaces : public NetworkInterfaces {
public:
    LinuxNetworkInterfaces() = default;
    // Other roots, for a system whose /proc or /sys is mounted elsewhere.
    LinuxNetworkInterfaces(std::filesystem::path procNetRoute, std::filesystem::path sysClassNet);

    std::vector<InterfaceAddress> addresses() const override;
    std::optional<std::string> primaryInterface() const override;
    InterfaceKind kind(std::string_view interfaceName) const override;

private:
    std::filesystem::path procNetRoute_ = "/proc/net/route";
    std::filesystem::path sysClassNet_ = "/sys/class/net";
};

}  // namespace vel
