#pragma once

#include "connections/http/PeerOwners.h"

namespace vel {

// Asks the kernel which user owns the other end of a loopback TCP connection,
// over the socket-diagnostics netlink (one exact lookup, no dump of every
// socket). Any thread.
class LinuxPeerOwners final : public PeerOwners {
public:
    std::optional<std::uint32_t> ownerOf(int connectedFd) const override;
    std::uint32_t self() const override;
};

}  // namespace vel
