#include "usb-bridge/UsbMux.h"

#include <fcntl.h>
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

Plist listDevices(int fd) {
    Plist message(plist_new_dict());
    setString(message.get(), "MessageType", "ListDevices");
    return exchange(fd, message.get());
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
            plist_from_bin(data, length, &parsed);
        } else {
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

Bytes exact(int fd, std::size_t n) {
    if (n > maximum) throw BridgeFailure(BridgeError::invalidFrame);
    Bytes out;
    if (n == 0) return out;
    out.resize(n);
    std::size_t collected = 0;
    const std::size_t chunk = std::min(n, largestChunk);
    while (collected < n) {
        const ssize_t got = ::recv(fd, out.data() + collected, std::min(n - collected, chunk), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw BridgeFailure(BridgeError::disconnected);
        collected += static_cast<std::size_t>(got);
    }
    return out;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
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

Socket connect() {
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
    int result = 0;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw BridgeFailure(BridgeError::socketFailure);
    return fd;
}

Plist exchange(int fd, plist_t message) {
    Plist request(plist_new_dict());
    setString(request.get(), "BundleID", "local.brindle.Vellora.USBBridge");
    setString(request.get(), "ClientVersionString", "Vellora");
    setString(request.get(), "ProgName", "Vellora");
    plist_dict_set_item(request.get(), "kLibUSBMuxVersion", plist_new_uint(3));
    plist_t target = request.get();
    plist_dict_merge(&target, message);
    writeAll(fd, frame(request.get()));
    const Bytes header = exact(fd, headerSize);
    const Bytes payload = exact(fd, payloadLength(header));
    return decodeReply(payload);
}

std::vector<std::int64_t> deviceIDs(plist_t reply) {
    std::vector<std::int64_t> ids;
    if (!reply || plist_get_node_type(reply) != PLIST_DICT) return ids;
    plist_t list = plist_dict_get_item(reply, "DeviceList");
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) return ids;
    const std::uint32_t count = plist_array_get_size(list);
    // Every entry must be a dictionary, else the whole list counts as empty.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (plist_get_node_type(plist_array_get_item(list, i)) != PLIST_DICT) return ids;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t entry = plist_array_get_item(list, i);
        plist_t properties = plist_dict_get_item(entry, "Properties");
        if (!properties || plist_get_node_type(properties) != PLIST_DICT) continue;
        plist_t type = plist_dict_get_item(properties, "ConnectionType");
        if (!type || plist_get_node_type(type) != PLIST_STRING) continue;
        // By pointer and length: a string with a NUL inside (a binary list
        // can carry one) would trip libplist's own check in the copying
        // getter and end the program.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(type, &length);
        if (!text || std::string_view(text, static_cast<std::size_t>(length)) != "USB") continue;
        std::int64_t id = 0;
        if (!integerValue(plist_dict_get_item(entry, "DeviceID"), id) || id < 0) continue;
        ids.push_back(id);
    }
    return ids;
}

std::vector<std::int64_t> devices() {
    Socket fd = connect();
    const Plist reply = listDevices(fd.get());
    return deviceIDs(reply.get());
}

std::uint16_t swappedPort(std::uint16_t port) {
    return static_cast<std::uint16_t>((port >> 8) | (port << 8));
}

Socket remote(std::uint16_t port) {
    std::vector<std::int64_t> ids;
    try {
        Socket listing = connect();
        const Plist reply = listDevices(listing.get());
        ids = deviceIDs(reply.get());
    } catch (const std::exception&) {
        throw BridgeFailure(BridgeError::muxUnavailable);
    }
    if (ids.empty()) throw BridgeFailure(BridgeError::noDevice);
    for (const std::int64_t id : ids) {
        Socket fd = connect();
        try {
            Plist message(plist_new_dict());
            setString(message.get(), "MessageType", "Connect");
            plist_dict_set_item(message.get(), "DeviceID", plist_new_uint(static_cast<std::uint64_t>(id)));
            plist_dict_set_item(message.get(), "PortNumber", plist_new_uint(swappedPort(port)));
            const Plist reply = exchange(fd.get(), message.get());
            std::int64_t number = -1;
            if (integerValue(plist_dict_get_item(reply.get(), "Number"), number) && number == 0) return fd;
        } catch (const std::exception&) {
            // This device does not accept; the next one may.
        }
    }
    throw BridgeFailure(BridgeError::unavailable);
}

}  // namespace vel::usbmux
