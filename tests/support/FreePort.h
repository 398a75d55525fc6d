#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>

namespace vel::test {

inline sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening TCP socket on 127.0.0.1 at `wanted`, or at a port the kernel
// picks for 0; the port in `port`. -1 when it could not be had.
inline int listenOnLoopback(std::uint16_t wanted, std::uint16_t& port, int backlog = 16) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(wanted);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        port = 0;
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A connected TCP socket to 127.0.0.1:port, or -1 when nothing accepts there.
inline int connectToLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A TCP listener on 127.0.0.1 holding a port (the one asked for, or one the
// kernel picks), as another running program would; port() is 0 when the
// port could not be had.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t wanted = 0) : fd_(listenOnLoopback(wanted, port_, 4)) {}
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    std::uint16_t port() const { return port_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::uint16_t port_ = 0;
    int fd_ = -1;
};

// A port of 127.0.0.1 that nothing listened on a moment ago; 0 when none
// could be had. It is drawn below the kernel's ephemeral range: a port the
// kernel handed out for bind(0) is the very kind it hands the next outgoing
// connection of a test running beside this one, which then holds it when the
// program under test comes to listen.
inline std::uint16_t freeLoopbackPort() {
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        const auto port = static_cast<std::uint16_t>(ports(draw));
        const sockaddr_in address = loopbackAddress(port);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

}  // namespace vel::test
