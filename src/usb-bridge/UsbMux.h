#pragma once

#include <plist/plist.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The bridge's client of the usbmux daemon: the daemon lists the devices on
// the cable and, on request, turns one of its sockets into a byte stream to a
// TCP port on a device. Every call opens and closes its own sockets, keeps no
// state and blocks; every blocking step is bounded by the socket time-outs.
namespace vel::usbmux {

using Bytes = std::vector<std::uint8_t>;

enum class BridgeError {
    invalidFrame,
    socketFailure,
    disconnected,
    unavailable,
    noDevice,
    muxUnavailable,
};

const char* describe(BridgeError error);

struct BridgeFailure : std::exception {
    explicit BridgeFailure(BridgeError error) : error(error) {}
    const char* what() const noexcept override { return describe(error); }
    BridgeError error;
};

// A property list that could not be written, or a reply that is no property
// list at all.
struct PlistFailure : std::exception {
    const char* what() const noexcept override { return "property list"; }
};

// The largest frame, header included, sent or accepted, and the largest
// single read.
inline constexpr std::size_t maximum = 1'048'576;
inline constexpr std::size_t headerSize = 16;
inline constexpr std::size_t largestChunk = 65'536;
inline constexpr int socketTimeoutSeconds = 6;
inline constexpr const char* defaultSocketPath = "/var/run/usbmuxd";
// The usbmux client library's override of the daemon's address.
inline constexpr const char* socketAddressVariable = "USBMUXD_SOCKET_ADDRESS";

using Clock = std::chrono::steady_clock;
// The moment by which a step must be over; with `noDeadline` only the socket
// time-outs bound it, which a peer sending a byte now and then never meets.
using Deadline = Clock::time_point;
inline constexpr Deadline noDeadline = Deadline::max();
// One request and its whole reply. The daemon answers at once; one that
// trickles its reply gets no longer than one that stays silent.
inline constexpr std::chrono::milliseconds exchangeTime{6000};
// Opening a tunnel for one client: the listing and a connect, each at its
// longest.
inline constexpr std::chrono::milliseconds setupTime{12000};
// How long the daemon gets for each; shorter only where a test stands in a
// daemon too slow to wait out.
struct Deadlines {
    std::chrono::milliseconds exchange = exchangeTime;
    std::chrono::milliseconds setup = setupTime;
};

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// A socket descriptor closed when dropped, unless released.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The message as one frame: header (length, version 1, type 8, tag 1, all
// little-endian) and the XML property list.
Bytes frame(plist_t message);
// The payload length a reply header announces; BridgeFailure(invalidFrame)
// unless it is exactly 16 bytes of a frame this client accepts.
std::uint32_t payloadLength(std::span<const std::uint8_t> header);
// A reply payload (XML or binary) as a dictionary; PlistFailure when it is
// no property list or would nest or expand past the bounds of
// PlistBounds.h, BridgeFailure(invalidFrame) when it is not a dictionary.
Plist decodeReply(std::span<const std::uint8_t> payload);

// No SIGPIPE, 6-second receive and send time-outs, close-on-exec.
void configure(int fd);
// Exactly n bytes (n at most `maximum`); BridgeFailure(disconnected) when
// they have not all come by the deadline.
Bytes exact(int fd, std::size_t n, Deadline deadline = noDeadline);
void writeAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline = noDeadline);

// The daemon's socket path: USBMUXD_SOCKET_ADDRESS's "UNIX:/path" when set,
// else the system's. Empty when the variable names an address of another
// kind, which this client cannot reach.
std::string socketPath();
// A configured socket connected to the daemon.
Socket connect(Deadline deadline = noDeadline);
// Sends the request (with the fields every request carries) and reads
// exactly its reply, so a tunnel's first byte is never consumed; over by
// the deadline and within `limits.exchange` either way.
Plist exchange(int fd, plist_t message, Deadline deadline = noDeadline, const Deadlines& limits = {});
// The ids of the USB devices of a "ListDevices" reply, in list order.
std::vector<std::int64_t> deviceIDs(plist_t reply);
std::vector<std::int64_t> devices(const Deadlines& limits = {});
// The port as the daemon expects it: its two bytes swapped.
std::uint16_t swappedPort(std::uint16_t port);
// A socket that now carries the bytes of `port` on the first USB device that
// accepts, found within `limits.setup`.
Socket remote(std::uint16_t port, const Deadlines& limits = {});

}  // namespace vel::usbmux
