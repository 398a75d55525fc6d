#include "usb-bridge/UsbMux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "usb-bridge/PlistBounds.h"

namespace vel::usbmux {

namespace {

constexpr std::uint32_t frameVersion = 1;
constexpr std::uint32_t plistMessage = 8;
constexpr std::uint32_t requestTag = 1;

void putWord(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

void setString(plist_t dict, const char* key, const char* value) {
    plist_dict_set_item(dict, key, plist_new_string(value));
}

// An integer node as a signed value; libplist keeps every integer as 64
// unsigned bits, with negative numbers in two's complement.
bool integerValue(plist_t node, std::int64_t& out) {
    if (!node || plist_get_node_type(node) != PLIST_UINT) return false;
    std::uint64_t raw = 0;
    plist_get_uint_val(node, &raw);
    out = static_cast<std::int64_t>(raw);
    return true;
}

Plist listDevices(int fd, Deadline deadline, const Deadlines& limits) {
    Plist message(plist_new_dict());
    setString(message.get(), "MessageType", "ListDevices");
    return exchange(fd, message.get(), deadline, limits);
}

// Waits until the socket is ready for `events`; false when the deadline
// passes first, or the socket's own time-out, whichever is sooner. Without
// a deadline the blocking call that follows keeps the socket time-out.
bool readyBy(int fd, short events, Deadline deadline) {
    if (deadline == noDeadline) return true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, events, 0};
        const auto wait = std::min<long long>(left.count(), socketTimeoutSeconds * 1000LL);
        const int ready = ::poll(&watched, 1, static_cast<int>(wait));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// With a deadline every call waits in poll and never in the socket, so a
// wake-up with nothing to take is only a reason to wait again.
int flagsFor(Deadline deadline) {
    return deadline == noDeadline ? 0 : MSG_DONTWAIT;
}

bool retryable(Deadline deadline) {
    return errno == EINTR || (deadline != noDeadline && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Arrays read from a binary list carry no index, so reaching an item by its
// position walks the array from its start; lists are only ever read front to
// back, which stays linear in their length.
template <typename Visit>
void eachItem(plist_t array, Visit visit) {
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(array, &iterator);
    if (!iterator) return;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iterator, &item);
        if (!item || !visit(item)) break;
    }
    std::free(iterator);
}

}  // namespace

const char* describe(BridgeError error) {
    switch (error) {
        case BridgeError::invalidFrame:
            return "invalid frame";
        case BridgeError::socketFailure:
            return "socket failure";
        case BridgeError::disconnected:
            return "disconnected";
        case BridgeError::unavailable:
            return "unavailable";
        case BridgeError::noDevice:
            return "no device";
        case BridgeError::muxUnavailable:
            return "usbmuxd unavailable";
    }
    return "unknown";
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Bytes frame(plist_t message) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(message, &xml, &length);
    if (!xml) throw PlistFailure();
    std::unique_ptr<char, void (*)(char*)> owned(xml, plist_to_xml_free);
    if (headerSize + length > maximum) throw BridgeFailure(BridgeError::invalidFrame);
    Bytes out;
    out.reserve(headerSize + length);
    putWord(out, static_cast<std::uint32_t>(headerSize + length));
    putWord(out, frameVersion);
    putWord(out, plistMessage);
    putWord(out, requestTag);
    out.insert(out.end(), xml, xml + length);
    return out;
}

std::uint32_t payloadLength(std::span<const std::uint8_t> header) {
    if (header.size() != headerSize) throw BridgeFailure(BridgeError::invalidFrame);
    const std::uint32_t length = wordAt(header, 0);
    // Unsigned, so a length below 16 wraps round and fails too.
    const std::uint32_t payload = length - static_cast<std::uint32_t>(headerSize);
    if (payload > maximum - headerSize || wordAt(header, 4) != frameVersion || wordAt(header, 8) != plistMessage ||
        wordAt(header, 12) != requestTag) {
        throw BridgeFailure(BridgeError::invalidFrame);
    }
    return payload;
}

Plist decodeReply(std::span<const std::uint8_t> payload) {
    if (payload.size() > maximum) throw BridgeFailure(BridgeError::invalidFrame);
    const char* data = reinterpret_cast<const char*>(payload.data());
    const auto length = static_cast<std::uint32_t>(payload.size());
    plist_t parsed = nullptr;
    if (length > 0) {
        if (plist_is_binary(data, length)) {
            if (!binaryWithinBounds(payload)) throw PlistFailure();
            plist_from_bin(data, length, &parsed);
        } else {
            if (!xmlWithinBounds(payload)) throw PlistFailure();
            plist_from_xml(data, length, &parsed);
        }
    }
    if (!parsed) throw PlistFailure();
    Plist reply(parsed);
    if (plist_get_node_type(parsed) != PLIST_DICT) throw BridgeFailure(BridgeError::invalidFrame);
    return reply;
}

void configure(int fd) {
    if (fd < 0) throw BridgeFailure(BridgeError::socketFailure);
    // Linux has no per-socket SIGPIPE switch: every send passes
    // MSG_NOSIGNAL instead, and the program ignores nothing globally.
    const timeval timeout{socketTimeoutSeconds, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        throw BridgeFailure(BridgeError::socketFailure);
    }
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

Bytes exact(int fd, std::size_t n, Deadline deadline) {
    if (n > maximum) throw BridgeFailure(BridgeError::invalidFrame);
    Bytes out;
    if (n == 0) return out;
    out.resize(n);
    std::size_t collected = 0;
    const std::size_t chunk = std::min(n, largestChunk);
    while (collected < n) {
        if (!readyBy(fd, POLLIN, deadline)) throw BridgeFailure(BridgeError::disconnected);
        const ssize_t got = ::recv(fd, out.data() + collected, std::min(n - collected, chunk), flagsFor(deadline));
        if (got < 0 && retryable(deadline)) continue;
        if (got <= 0) throw BridgeFailure(BridgeError::disconnected);
        collected += static_cast<std::size_t>(got);
    }
    return out;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!readyBy(fd, POLLOUT, deadline)) throw BridgeFailure(BridgeError::disconnected);
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flagsFor(deadline));
        if (n < 0 && retryable(deadline)) continue;
        if (n <= 0) throw BridgeFailure(BridgeError::disconnected);
        sent += static_cast<std::size_t>(n);
    }
}

std::string socketPath() {
    const char* address = std::getenv(socketAddressVariable);
    if (!address || !*address) return defaultSocketPath;
    constexpr std::string_view unixPrefix = "UNIX:";
    const std::string_view value(address);
    if (!value.starts_with(unixPrefix) || value.size() == unixPrefix.size()) return {};
    return std::string(value.substr(unixPrefix.size()));
}

Socket connect(Deadline deadline) {
    Socket fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    configure(fd.get());
    const std::string path = socketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
        throw BridgeFailure(BridgeError::socketFailure);
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // A daemon that stops accepting keeps a connect waiting for as long as
    // the send time-out allows; a nearer deadline shortens that wait.
    const bool shortened =
        deadline != noDeadline && deadline - Clock::now() < std::chrono::seconds(socketTimeoutSeconds);
    if (shortened) {
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw BridgeFailure(BridgeError::socketFailure);
        const timeval wait{static_cast<time_t>(left.count() / 1'000'000),
                           static_cast<suseconds_t>(left.count() % 1'000'000)};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
    int result = 0;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw BridgeFailure(BridgeError::socketFailure);
    if (shortened) configure(fd.get());
    return fd;
}

Plist exchange(int fd, plist_t message, Deadline deadline, const Deadlines& limits) {
    deadline = std::min(deadline, Clock::now() + limits.exchange);
    Plist request(plist_new_dict());
    setString(request.get(), "BundleID", "local.brindle.Vellora.USBBridge");
    setString(request.get(), "ClientVersionString", "Vellora");
    setString(request.get(), "ProgName", "Vellora");
    plist_dict_set_item(request.get(), "kLibUSBMuxVersion", plist_new_uint(3));
    plist_t target = request.get();
    plist_dict_merge(&target, message);
    writeAll(fd, frame(request.get()), deadline);
    const Bytes header = exact(fd, headerSize, deadline);
    const Bytes payload = exact(fd, payloadLength(header), deadline);
    return decodeReply(payload);
}

std::vector<std::int64_t> deviceIDs(plist_t reply) {
    std::vector<std::int64_t> ids;
    if (!reply || plist_get_node_type(reply) != PLIST_DICT) return ids;
    plist_t list = plist_dict_get_item(reply, "DeviceList");
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) return ids;
    bool allDictionaries = true;
    eachItem(list, [&](plist_t entry) {
        // Every entry must be a dictionary, else the whole list counts as
        // empty.
        if (plist_get_node_type(entry) != PLIST_DICT) {
            allDictionaries = false;
            return false;
        }
        plist_t properties = plist_dict_get_item(entry, "Properties");
        if (!properties || plist_get_node_type(properties) != PLIST_DICT) return true;
        plist_t type = plist_dict_get_item(properties, "ConnectionType");
        if (!type || plist_get_node_type(type) != PLIST_STRING) return true;
        // By pointer and length: a string with a NUL inside (a binary list
        // can carry one) would trip libplist's own check in the copying
        // getter and end the program.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(type, &length);
        if (!text || std::string_view(text, static_cast<std::size_t>(length)) != "USB") return true;
        std::int64_t id = 0;
        if (integerValue(plist_dict_get_item(entry, "DeviceID"), id) && id >= 0) ids.push_back(id);
        return true;
    });
    if (!allDictionaries) ids.clear();
    return ids;
}

std::vector<std::int64_t> devices(const Deadlines& limits) {
    Socket fd = connect();
    const Plist reply = listDevices(fd.get(), noDeadline, limits);
    return deviceIDs(reply.get());
}

std::uint16_t swappedPort(std::uint16_t port) {
    return static_cast<std::uint16_t>((port >> 8) | (port << 8));
}

Socket remote(std::uint16_t port, const Deadlines& limits) {
    const Deadline setup = Clock::now() + limits.setup;
    std::vector<std::int64_t> ids;
    try {
        Socket listing = connect(setup);
        const Plist reply = listDevices(listing.get(), setup, limits);
        ids = deviceIDs(reply.get());
    } catch (const std::exception&) {
        throw BridgeFailure(BridgeError::muxUnavailable);
    }
    if (ids.empty()) throw BridgeFailure(BridgeError::noDevice);
    for (const std::int64_t id : ids) {
        // Devices left untried when the time is up count as refusing.
        if (Clock::now() >= setup) break;
        Socket fd = connect(setup);
        try {
            Plist message(plist_new_dict());
            setString(message.get(), "MessageType", "Connect");
            plist_dict_set_item(message.get(), "DeviceID", plist_new_uint(static_cast<std::uint64_t>(id)));
            plist_dict_set_item(message.get(), "PortNumber", plist_new_uint(swappedPort(port)));
            const Plist reply = exchange(fd.get(), message.get(), setup, limits);
            std::int64_t number = -1;
            if (integerValue(plist_dict_get_item(reply.get(), "Number"), number) && number == 0) return fd;
        } catch (const std::exception&) {
            // This device does not accept; the next one may.
        }
    }
    throw BridgeFailure(BridgeError::unavailable);
}

}  // namespace vel::usbmux
