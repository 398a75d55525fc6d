#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vel {

class StaticFiles;

// What the hub's server gives every device: the access token its links carry,
// the files it serves and the port it listens on. Asked at each request: the
// token changes when the presenter resets all connections, the port once the
// listener has one.
class DeviceServing {
public:
    virtual ~DeviceServing() = default;
    virtual const std::string& accessToken() const = 0;
    virtual const StaticFiles& servedFiles() const = 0;
    // Empty while the server is not listening.
    virtual std::optional<std::uint16_t> listeningPort() const = 0;
};

}  // namespace vel
