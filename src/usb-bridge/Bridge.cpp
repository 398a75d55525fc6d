#include "usb-bridge/Bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "usb-bridge/LoopbackPeer.h"
#include "usb-bridge/UsbMux.h"

namespace vel::usbmux {

namespace {

std::mutex reportLock;
std::string lastReport;

// Standard output in one write per line; a short write goes on from where
// it stopped so a line never comes out torn.
void writeOut(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view wordFor(BridgeError error) {
    switch (error) {
        case BridgeError::muxUnavailable:
            return word::usbmuxd;
        case BridgeError::noDevice:
            return word::noDevice;
        default:
            return word::refused;
    }
}

// The places for connections being handled. Any local program can connect,
// so the last place is kept for the program that started the bridge: the
// hub reaches its device through it, and clients that hold the other places
// for as long as they like cannot turn it away.
class Places {
public:
    enum class Claimant { parent, anyone };

    bool take(Claimant claimant) {
        const std::lock_guard lock(mutex_);
        const int open = claimant == Claimant::parent ? maxConnections : maxConnections - 1;
        if (used_ >= open) return false;
        ++used_;
        return true;
    }
    void give() {
        const std::lock_guard lock(mutex_);
        --used_;
    }

private:
    std::mutex mutex_;
    int used_ = 0;
};

void handle(Socket client, std::uint16_t remotePort, const Deadlines& limits) {
    try {
        configure(client.get());
    } catch (const BridgeFailure&) {
        return;
    }
    Socket tunnel;
    try {
        tunnel = remote(remotePort, limits);
    } catch (const BridgeFailure& failure) {
        report(wordFor(failure.error));
        return;
    } catch (const std::exception&) {
        report(word::refused);
        return;
    }
    report(word::connected);
    relay(client.get(), tunnel.get());
}

// One side's turn: false when the relay must stop.
bool forward(int from, int to, short returned, std::uint8_t* buffer, bool& interrupted) {
    interrupted = false;
    if (returned == 0) return true;
    if (!(returned & POLLIN)) return false;
    const ssize_t n = ::recv(from, buffer, largestChunk, 0);
    if (n > 0) {
        try {
            writeAll(to, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        } catch (const BridgeFailure&) {
            return false;
        }
        return true;
    }
    if (n < 0 && errno == EINTR) {
        interrupted = true;
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

void report(std::string_view word) {
    const std::lock_guard lock(reportLock);
    if (word == lastReport) return;
    lastReport = std::string(word);
    writeOut(STDOUT_FILENO, "status " + lastReport + "\n");
}

void relay(int client, int tunnel) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[largestChunk]);
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{client, POLLIN, 0}, pollfd{tunnel, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), relayIdleMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        bool interrupted = false;
        if (!forward(client, tunnel, fds[0].revents, buffer.get(), interrupted)) return;
        if (!forward(tunnel, client, fds[1].revents, buffer.get(), interrupted)) return;
    }
}

void serve(std::uint16_t local, std::uint16_t remotePort, const Deadlines& limits) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) throw BridgeFailure(BridgeError::socketFailure);
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(local);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), maxConnections) != 0) {
        throw BridgeFailure(BridgeError::socketFailure);
    }
    const pid_t parent = ::getppid();
    // Shared with the handlers, which may outlive a failing accept loop by
    // a few seconds.
    auto places = std::make_shared<Places>();
    for (;;) {
        const int accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            throw BridgeFailure(BridgeError::socketFailure);
        }
        Socket client(accepted);
        // Whose connection it is only matters for the last place.
        if (!places->take(Places::Claimant::anyone) &&
            !(heldByProcess(client.get(), parent) && places->take(Places::Claimant::parent))) {
            continue;
        }
        try {
            std::thread([places, client = std::move(client), remotePort, limits]() mutable {
                handle(std::move(client), remotePort, limits);
                places->give();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to serve it: the connection is turned away like a
            // ninth one.
            places->give();
        }
    }
}

void followParent() {
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the request took hold; the process
    // has been handed to another parent then.
    if (::getppid() != parent) std::_Exit(1);
    if (const char* expected = std::getenv("VELLORA_BRIDGE_PARENT")) {
        if (std::to_string(parent) != expected) std::_Exit(1);
    }
}

Deadlines deadlinesWithFault(const char* milliseconds) {
    Deadlines limits;
    if (!milliseconds || !*milliseconds) return limits;
    char* end = nullptr;
    errno = 0;
    const long long shorter = std::strtoll(milliseconds, &end, 10);
    if (*end != '\0' || shorter <= 0 || errno == ERANGE) return limits;
    limits.exchange = std::min(limits.exchange, std::chrono::milliseconds(shorter));
    limits.setup = std::min(limits.setup, std::chrono::milliseconds(shorter));
    return limits;
}

int runBridge(const std::vector<std::string>& arguments, const Deadlines& limits) {
    try {
        if (arguments.size() == 1 && arguments[0] == "--list") {
            const std::vector<std::int64_t> ids = devices(limits);
            writeOut(STDOUT_FILENO, "USB devices available: " + std::to_string(ids.size()) + "\n");
            return 0;
        }
        if (arguments.size() == 4 && arguments[0] == "--local" && arguments[2] == "--remote") {
            const std::optional<std::uint16_t> local = parsePort(arguments[1]);
            const std::optional<std::uint16_t> remotePort = parsePort(arguments[3]);
            if (local && remotePort) serve(*local, *remotePort, limits);
        }
    } catch (const std::exception&) {
    }
    writeOut(STDERR_FILENO, failureLine);
    return 1;
}

}  // namespace vel::usbmux
