#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vel {

// The web origins allowed to reach the computer from a browser. Both are settings;
// `controller` also serves the controller page and so prefixes every pairing
// link. Each is "https://" plus a bare host name: no port, no path.
struct ControllerOrigins {
    std::string controller = "https://controller.vellora.example";
    std::string other = "https://www.vellora.example";

    // The two values from settings, or nullopt when either is not of the form
    // above (the caller keeps the defaults then).
    static std::optional<ControllerOrigins> fromSettings(std::string_view controller, std::string_view other);

    std::set<std::string> set() const { return {controller, other}; }
    bool contains(std::string_view origin) const { return origin == controller || origin == other; }
};

// What a device needs to join the computer over Wi-Fi, as carried in the fragment
// of a pairing link. Only the parser makes one, so every field is valid.
struct LANPairing {
    // The product's port; a program listening elsewhere (--port) names its
    // own port in its links and reads them back with it.
    static constexpr std::uint16_t port = 49217;

    // "http://" + host + ":" + port + "/api/secure".
    std::string endpoint;
    // The endpoint's host as written in the link, for windows that show it.
    std::string host;
    // 32 hexadecimal digits, in the case they were written.
    std::string token;
    // Standard base64 of the computer's 65-byte uncompressed P-256 public key.
    std::string hostPublic;

    // The link a device scans. Inputs are not checked: a public or IPv6 address
    // yields a link that parse() refuses.
    static std::string link(std::string_view address, std::string_view token, std::string_view hostKey,
                            const ControllerOrigins& origins = controllerOrigins(), std::uint16_t endpointPort = port);

    // A link either yields a complete record or nothing; the channel reports
    // every refusal as its single "invalid" error.
    // The endpoint must name `endpointPort`.
    static std::optional<LANPairing> parse(std::string_view link,
                                           const ControllerOrigins& origins = controllerOrigins(),
                                           std::uint16_t endpointPort = port);

    // The built-in defaults, made once.
    static const ControllerOrigins& controllerOrigins();

    // Whether a host name or dotted IPv4 address is on the local network:
    // "*.local", or an address in 10/8, 169.254/16, 172.16/12 or 192.168/16.
    static bool privateHost(std::string_view host);

    bool operator==(const LANPairing&) const = default;
};

}  // namespace vel
