#pragma once

#include <cstdint>
#include <string>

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

    bool operator==(const FirewallFindings&) const = default;
};

// The one sentence the presenter reads in the connection section, naming the
// step that opens the way on this computer's firewall; "" when nothing blocks
// devices.
inline std::string firewallWarning(const FirewallFindings& findings) {
    if (findings.firewall == FirewallFindings::Firewall::none) return {};
    const std::string lead = "This computer's firewall (a security setting) is blocking ";
    const std::string port = std::to_string(findings.port) + "/tcp";
    if (findings.blocksEverything)
        return lead +
               "every connection, so phones and browsers can't reach it over Wi-Fi. Turn off the firewall's panic "
               "mode (sudo firewall-cmd --panic-off), or use a USB cable.";
    if (!findings.blocksPort) return {};
    if (findings.firewall == FirewallFindings::Firewall::ufw)
        return lead +
               "Vellora, so phones and browsers can't reach it over Wi-Fi. Allow Vellora's port in a terminal "
               "(sudo ufw allow " +
               port + "), or use a USB cable.";
    return lead +
           "Vellora, so phones and browsers can't reach it over Wi-Fi. Open Vellora's port in the Firewall "
           "settings (sudo firewall-cmd --permanent --add-port=" +
           port + " && sudo firewall-cmd --reload), or use a USB cable.";
}

// Asks the system firewall whether it would block incoming connections to
// this program. Slow: the hub calls it on a background queue.
class FirewallProbe {
public:
    virtual ~FirewallProbe() = default;
    // The warning for the presenter, or "" when nothing blocks devices (or
    // the firewall cannot be asked).
    virtual std::string warning() const = 0;
};

}  // namespace vel
