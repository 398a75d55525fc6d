#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {

// One DNS-SD service instance as it is announced on the local link.
struct DnsSdService {
    // The instance label, UTF-8; DNS allows at most 63 bytes.
    std::string name;
    // Fully qualified, with the trailing dot: "_vellora._tcp.".
    std::string type;
    // "local." for multicast DNS.
    std::string domain;
    std::uint16_t port = 0;
    // TXT entries in the order they are written; values are raw bytes.
    std::vector<std::pair<std::string, std::string>> txt;

    bool operator==(const DnsSdService&) const = default;
};

// The standard TXT rdata: each entry one length-prefixed "key=value" string.
// nullopt when an entry cannot be written (an empty key, a key holding "=" or
// a string over 255 bytes). No entries give the single empty string that DNS
// requires in place of an empty record.
inline std::optional<std::string> encodeTxtRecord(const std::vector<std::pair<std::string, std::string>>& entries) {
    if (entries.empty()) return std::string(1, '\0');
    std::string out;
    for (const auto& [key, value] : entries) {
        if (key.empty() || key.find('=') != std::string::npos) return std::nullopt;
        const std::size_t length = key.size() + 1 + value.size();
        if (length > 255) return std::nullopt;
        out.push_back(static_cast<char>(length));
        out += key;
        out.push_back('=');
        out += value;
    }
    return out;
}

// A live announcement. Destroying it withdraws the service; after that its
// handler is never called again.
class DnsSdRegistration {
public:
    virtual ~DnsSdRegistration() = default;
};

// The platform's DNS-SD responder, seen from the core. Implementations run on
// the main queue and deliver every event on a later turn of it, never from
// inside publish(), so a handler may freely start or drop registrations.
class DnsSdPublisher {
public:
    enum class Event {
        // Probing found the name free; the service is now announced.
        established,
        // Another responder holds the name (found while probing, or later when
        // two networks meet). The registration is dead; pick a new name.
        collision,
        // The responder cannot announce it at all (no daemon, daemon gone,
        // name or record refused). The registration is dead.
        failed,
    };
    using Handler = std::function<void(Event)>;

    virtual ~DnsSdPublisher() = default;

    // Starts probing for the service's name and then announces it.
    virtual std::unique_ptr<DnsSdRegistration> publish(const DnsSdService& service, Handler onEvent) = 0;

    // The responder's customary next name after a collision ("Name" then
    // "Name #2", "Name #3", ...), kept within 63 bytes.
    virtual std::string alternativeName(std::string_view name) const = 0;
};

}  // namespace vel
