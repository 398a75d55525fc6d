#include "platform/linux/network/LinuxPeerOwners.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace vel {
namespace {

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 diag;
};

// The address as the peer's own socket holds it: an IPv4 peer of a
// dual-stack socket has an IPv4 socket of its own.
int familyOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6 &&
        IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr))
        return AF_INET;
    return address.ss_family;
}

void put(const sockaddr_storage& address, __be16& port, __be32 (&out)[4]) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = v4.sin_port;
        std::memcpy(out, &v4.sin_addr, 4);
        return;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = v6.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
        std::memcpy(out, v6.sin6_addr.s6_addr + 12, 4);
    else
        std::memcpy(out, v6.sin6_addr.s6_addr, 16);
}

}  // namespace

std::optional<std::uint32_t> LinuxPeerOwners::ownerOf(int connectedFd) const {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    if (::getsockname(connectedFd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(connectedFd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
        return std::nullopt;
    if (familyOf(remote) != AF_INET && familyOf(remote) != AF_INET6) return std::nullopt;

    // The peer's socket: its own end is our remote one.
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.diag.sdiag_family = static_cast<__u8>(familyOf(remote));
    request.diag.sdiag_protocol = IPPROTO_TCP;
    request.diag.idiag_states = ~0U;
    put(remote, request.diag.id.idiag_sport, request.diag.id.idiag_src);
    put(local, request.diag.id.idiag_dport, request.diag.id.idiag_dst);
    request.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    // The kernel answers at once; the bound only keeps a broken one from
    // holding up the server's loop.
    timeval limit{0, 200'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<std::uint32_t> owner;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            int left = static_cast<int>(n);
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    break;
                owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(message))->idiag_uid;
                break;
            }
        }
    }
    ::close(fd);
    return owner;
}

std::uint32_t LinuxPeerOwners::self() const {
    return ::geteuid();
}

}  // namespace vel
