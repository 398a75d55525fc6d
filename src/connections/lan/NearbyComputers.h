#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Hook.h"
#include "connections/lan/DnsSdPublisher.h"

namespace vel {

// Announces the computer's Wi-Fi endpoint with DNS-SD so that devices on the same
// network find it without scanning a code. The record names the computer, the HTTP
// server's port and the channel's host key; the hub publishes, republishes and
// withdraws it as the presenter's settings change.
class NearbyComputers {
public:
    static constexpr std::string_view serviceType = "_vellora._tcp.";
    static constexpr std::string_view domain = "local.";
    static constexpr std::uint16_t port = 49217;
    // Under DNS's 63-byte label limit, leaving room for " #2" and the like.
    static constexpr std::size_t maxNameBytes = 60;
    static constexpr std::string_view fallbackName = "Computer";
    // A responder that reports a collision for every name would otherwise keep
    // us renaming for ever.
    static constexpr int maxRenames = 32;

    explicit NearbyComputers(DnsSdPublisher& publisher);
    ~NearbyComputers();
    NearbyComputers(const NearbyComputers&) = delete;
    NearbyComputers& operator=(const NearbyComputers&) = delete;

    // Replaces any current announcement. The outcome comes through
    // onPublication.
    void publish(std::string_view name, std::string_view key);
    // Withdraws the announcement, if any; nothing is reported.
    void stopPublishing();
    bool publishing() const { return registration_ != nullptr; }

    // On the main queue: the name the service was finally registered under
    // (after any renaming), or "" when it could not be announced. Called
    // again if a later conflict forces a new name.
    Hook<NearbyComputers, const std::string&> onPublication;

    // The name cut to maxNameBytes of UTF-8 at a user-perceived character
    // boundary, or "Computer" when nothing is left.
    static std::string instanceName(std::string_view name);
    // The service record publish() announces.
    static DnsSdService service(std::string_view name, std::string_view key);

private:
    void start();
    void handle(std::uint64_t generation, DnsSdPublisher::Event event);
    void report(const std::string& name);

    DnsSdPublisher& publisher_;
    DnsSdService service_;
    std::unique_ptr<DnsSdRegistration> registration_;
    // Tells events of a dropped registration from the current one's.
    std::uint64_t generation_ = 0;
    int renames_ = 0;
};

}  // namespace vel
