#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"

namespace vel {

// A device the presenter allowed always. Kept in the secret store, because
// the credential hash is what a device proves it knows when it resumes.
struct RememberedDevice {
    std::string id;
    // Lower-case hex SHA-256 of the device's credential.
    std::string credentialHash;
    std::string name;
    std::string device;
    // When the device was last remembered, as Unix seconds. Stored as seconds
    // since 2001-01-01 00:00 UTC, which is what earlier stores hold.
    double lastSeen = 0;

    bool operator==(const RememberedDevice&) const = default;

    Json toJson() const;
    // All five keys are required; nullopt for a missing key or a wrong type.
    static std::optional<RememberedDevice> fromJson(const Json& value);
};

// Seconds between the Unix epoch and 2001-01-01 00:00 UTC.
inline constexpr double referenceDateOffset = 978307200.0;

Json toJson(const std::vector<RememberedDevice>& devices);
// One bad record rejects the whole list.
std::optional<std::vector<RememberedDevice>> rememberedDevicesFromJson(const Json& value);

}  // namespace vel
