#pragma once

#include <cstdint>

namespace vel {

// What a firewall on this computer does to devices that try to reach the
// program's port.
struct FirewallFindings {
    // Which firewall answered; none when no firewall runs or none could be
    // read, and then nothing is said.
    enum class Firewall { none, firewalld, ufw };
    Firewall firewall = Firewall::none;
    // Every incoming connection is refused (firewalld's panic mode).
    bool blocksEverything = false;
    // The program's TCP port is closed to the network.
    bool blocksPort = false;
    std::uint16_t port = 49217;

    // Whether devices are kept out at all.
    bool blocks() const { return firewall != Firewall::none && (blocksEverything || blocksPort); }

    bool operator==(const FirewallFindings&) const = default;
};

// Asks the system firewall whether it would block incoming connections to
// this program. Slow: the hub calls it on a background queue.
class FirewallProbe {
public:
    virtual ~FirewallProbe() = default;
    // What the firewall does to devices; Firewall::none when it cannot be
    // asked.
    virtual FirewallFindings findings() const = 0;
};

}  // namespace vel
