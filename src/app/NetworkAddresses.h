#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/NetworkInterfaces.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel {

// "Wi-Fi", "Ethernet" or "Network".
std::string_view kindName(InterfaceKind kind);

// Which interface names are never offered to devices and which are preferred.
//
// Skipped (a device on the presenter's network can never reach them, or they
// lead somewhere other than the room's network): tunnels and VPNs (utun,
// ipsec, ppp, tun, tap, gif, stf, wg, tailscale, zt), peer-to-peer links
// (awdl, llw), and the host-only networks of containers and virtual machines
// (docker, br-, veth, virbr, lxc, cni, flannel, vboxnet, vmnet).
//
// Preferred, just after the primary interface: wired and wireless adapters
// under either naming scheme (en*, eth*, wl*).
//
// Every rule is a prefix of the interface name, compared byte for byte.
struct InterfaceNameRules {
    std::vector<std::string> skippedPrefixes;
    std::vector<std::string> preferredPrefixes;

    static const InterfaceNameRules& standard();

    bool skipped(std::string_view name) const;
    bool preferred(std::string_view name) const;
};

namespace network {

// The addresses worth offering in pairing links, best first:
// 1. an entry is dropped when its interface is skipped, when its link has no
//    carrier, when it lives only in software and is not the primary interface,
//    when its address is not a private local address (10/8, 172.16/12,
//    192.168/16, 169.254/16), or when the same address was already kept;
// 2. the rest are sorted, stably, by rank: 0 on the primary interface, 1 on a
//    preferred interface, 2 elsewhere, and 3 for any self-assigned 169.254.x.y
//    address whatever its interface, since it rarely reaches another device;
// 3. within a rank, by compareAddressText.
std::vector<std::string> orderedAddresses(const std::vector<InterfaceAddress>& entries,
                                          const std::optional<std::string>& primary,
                                          const InterfaceNameRules& rules = InterfaceNameRules::standard());

// Orders address texts the way a person reads them: runs of digits by value,
// so 192.168.1.9 comes before 192.168.1.10. Negative, zero or positive.
int compareAddressText(std::string_view a, std::string_view b);

// For each entry, address -> the kind of its interface; the windows name it
// (kindName). When an address appears on two interfaces the later entry's
// kind wins.
std::map<std::string, InterfaceKind> networkKinds(const std::vector<InterfaceAddress>& entries,
                                                  const std::function<InterfaceKind(std::string_view)>& kindOf);

// The links and the networks they are on, computed together every second.
struct OfferedAddresses {
    std::vector<std::string> addresses;
    // Kinds of the offered addresses only.
    std::map<std::string, InterfaceKind> kinds;

    bool operator==(const OfferedAddresses&) const = default;
};

OfferedAddresses offeredAddresses(const NetworkInterfaces& system,
                                  const InterfaceNameRules& rules = InterfaceNameRules::standard());

// The text naming a device and the channel it uses: "Vellora Canvas" for the
// window on this computer, the device text alone for browsers (it already says
// which browser), otherwise device + " · " + channel ("iPad · Bluetooth",
// "iPhone · Wi-Fi").
std::string channelLabel(const ControllerParticipant& participant);

// Whether a device text says "browser" in any letter case. Browsers describe
// themselves so; their names are typed by whoever holds them.
bool mentionsBrowser(std::string_view device);

}  // namespace network
}  // namespace vel
