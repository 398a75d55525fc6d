#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "app/ports/FirewallProbe.h"

namespace vel {

// Asks the firewall that runs here whether devices on the network can reach
// the program's TCP port: firewalld over D-Bus when it owns its name on the
// system bus (panic mode, then the zone of the interface the default route
// leaves by, its target, ports, services and rich rules), else ufw when its
// configuration says it is on (its rules, when this user may read them).
// Anything that cannot be read says nothing, so a guess never shows a
// warning. Blocking, with a time-out on every call: run it off the main
// thread.
class LinuxFirewallProbe final : public FirewallProbe {
public:
    static constexpr const char* service = "org.fedoraproject.FirewallD1";
    static constexpr const char* path = "/org/fedoraproject/FirewallD1";
    static constexpr const char* interface = "org.fedoraproject.FirewallD1";
    static constexpr const char* zoneInterface = "org.fedoraproject.FirewallD1.zone";

    struct Options {
        std::uint16_t port = 49217;
        // The bus firewalld answers on; empty: the system bus.
        QString busAddress;
        // Where etc/ufw and etc/default/ufw are read.
        std::filesystem::path root = "/";
        // The interface the default route leaves by; empty: unknown, and
        // firewalld's default zone is asked about.
        std::function<std::string()> defaultInterface;
        // How long one D-Bus call may take.
        int callTimeoutMs = 3000;
    };

    explicit LinuxFirewallProbe(Options options);

    FirewallFindings findings() const override;

    // Whether the first matching rule of ufw's rules file text lets TCP
    // connections to `port` in; nullopt when no rule names it.
    static std::optional<bool> ufwRulesAllow(std::string_view rules, std::uint16_t port);
    // Whether a firewalld port entry ("49217", "49000-50000") with its
    // protocol covers TCP `port`.
    static bool firewalldPortCovers(std::string_view entry, std::string_view protocol, std::uint16_t port);

private:
    std::optional<FirewallFindings> askFirewalld() const;
    std::optional<FirewallFindings> askUfw() const;

    Options options_;
};

}  // namespace vel
