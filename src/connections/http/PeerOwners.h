#pragma once

#include <cstdint>
#include <optional>

namespace vel {

// Who owns the other end of a connection from this computer, as the kernel
// keeps it. Every local user reaches the server over loopback from the same
// address, so only the owner tells the presenter's own windows and links
// apart from another user's programs.
class PeerOwners {
public:
    virtual ~PeerOwners() = default;
    // The user owning the peer socket of a connected loopback TCP socket;
    // nullopt when it cannot be told.
    virtual std::optional<std::uint32_t> ownerOf(int connectedFd) const = 0;
    // The user this program runs as.
    virtual std::uint32_t self() const = 0;
};

}  // namespace vel
