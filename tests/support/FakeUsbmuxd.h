#pragma once

// A usbmux daemon written from its protocol, on a Unix socket in a temporary
// folder: 16-byte little-endian headers (length, version, type, tag) around
// XML property lists; "ListDevices" answers the configured devices,
// "Connect" to an accepting device answers Number 0 and hands the very same
// socket to the device's handler, which then speaks the device port's bytes.
// Each connection runs on a thread of its own with blocking sockets, as the
// daemon would serve its clients.

#include <fcntl.h>
#include <plist/plist.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vel::test {

using MuxBytes = std::vector<std::uint8_t>;

struct MuxDevice {
    std::int64_t id = 1;
    std::string connectionType = "USB";
    // The "Number" a Connect to this device gets; 0 opens the tunnel.
    std::int64_t connectResult = 0;
};

// One request as the daemon read it.
struct MuxRequest {
    std::uint32_t version = 0;
    std::uint32_t type = 0;
    std::uint32_t tag = 0;
    std::string messageType;
    std::optional<std::int64_t> deviceID;
    std::optional<std::int64_t> portNumber;
    // Every string and integer field, as text.
    std::map<std::string, std::string> fields;
};

inline void muxPutWord(MuxBytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A frame with the given header words around the payload.
inline MuxBytes muxFrame(const std::string& payload, std::uint32_t tag = 1, std::uint32_t version = 1,
                         std::uint32_t type = 8, std::optional<std::uint32_t> length = std::nullopt) {
    MuxBytes out;
    muxPutWord(out, length.value_or(static_cast<std::uint32_t>(16 + payload.size())));
    muxPutWord(out, version);
    muxPutWord(out, type);
    muxPutWord(out, tag);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::string muxXml(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

inline std::string muxBinary(plist_t node) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    std::string out(bin, length);
    plist_to_bin_free(bin);
    return out;
}

// The daemon's "ListDevices" answer for these devices.
inline std::string muxDeviceList(const std::vector<MuxDevice>& devices) {
    plist_t reply = plist_new_dict();
    plist_t list = plist_new_array();
    for (const MuxDevice& device : devices) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "DeviceID", plist_new_uint(static_cast<std::uint64_t>(device.id)));
        plist_dict_set_item(entry, "MessageType", plist_new_string("Attached"));
        plist_t properties = plist_new_dict();
        plist_dict_set_item(properties, "ConnectionType", plist_new_string(device.connectionType.c_str()));
        plist_dict_set_item(properties, "DeviceID", plist_new_uint(static_cast<std::uint64_t>(device.id)));
        plist_dict_set_item(properties, "SerialNumber", plist_new_string("00008030-000A1B2C3D4E5F60"));
        plist_dict_set_item(entry, "Properties", properties);
        plist_array_append_item(list, entry);
    }
    plist_dict_set_item(reply, "DeviceList", list);
    std::string xml = muxXml(reply);
    plist_free(reply);
    return xml;
}

inline std::string muxResult(std::int64_t number) {
    plist_t reply = plist_new_dict();
    plist_dict_set_item(reply, "MessageType", plist_new_string("Result"));
    plist_dict_set_item(reply, "Number", plist_new_uint(static_cast<std::uint64_t>(number)));
    std::string xml = muxXml(reply);
    plist_free(reply);
    return xml;
}

inline bool muxReadExact(int fd, void* into, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(into);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, bytes + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

inline bool muxWriteAll(int fd, const void* from, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    std::size_t sent = 0;
    while (sent < n) {
        const ssize_t w = ::send(fd, bytes + sent, n - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        sent += static_cast<std::size_t>(w);
    }
    return true;
}

class FakeUsbmuxd {
public:
    // Serves one tunnel on the daemon's socket; the daemon closes it after.
    using DeviceHandler = std::function<void(int fd)>;
    // Raw bytes to answer a request with instead of the daemon's own reply;
    // nullopt keeps the daemon's reply.
    using ReplyOverride = std::function<std::optional<MuxBytes>(const MuxRequest&)>;

    explicit FakeUsbmuxd(std::filesystem::path path) : path_(std::move(path)) { start(); }
    ~FakeUsbmuxd() { stop(); }
    FakeUsbmuxd(const FakeUsbmuxd&) = delete;
    FakeUsbmuxd& operator=(const FakeUsbmuxd&) = delete;

    // The value of USBMUXD_SOCKET_ADDRESS that reaches this daemon.
    std::string address() const { return "UNIX:" + path_.string(); }
    const std::filesystem::path& path() const { return path_; }

    void setDevices(std::vector<MuxDevice> devices) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
    }
    void setDevice(DeviceHandler handler) {
        std::lock_guard lock(mutex_);
        device_ = std::move(handler);
    }
    void setReplyOverride(ReplyOverride override) {
        std::lock_guard lock(mutex_);
        override_ = std::move(override);
    }
    // Replies (not a device's bytes) go out one byte per `gap`, as a daemon
    // that means to hold its clients would send them: those to requests of
    // `messageType`, or all when it is empty. Zero sends them whole.
    void setPace(std::chrono::milliseconds gap, std::string messageType = {}) {
        std::lock_guard lock(mutex_);
        pace_ = gap;
        pacedType_ = std::move(messageType);
    }
    std::vector<MuxRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Connections accepted so far, and those still open.
    int accepted() const { return accepted_.load(); }
    int open() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(openFds_.size());
    }

    // The daemon goes away: its socket disappears and every connection,
    // tunnels included, is cut.
    void stop() {
        if (listener_ < 0) return;
        const char wake = 1;
        (void)!::write(wakePipe_[1], &wake, 1);
        {
            std::lock_guard lock(mutex_);
            for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
            stopping_ = true;
        }
        stopped_.notify_all();
        if (acceptThread_.joinable()) acceptThread_.join();
        ::close(listener_);
        listener_ = -1;
        ::close(wakePipe_[0]);
        ::close(wakePipe_[1]);
        std::filesystem::remove(path_);
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
            threads.swap(threads_);
        }
        for (std::thread& thread : threads) thread.join();
    }

private:
    void start() {
        if (::pipe2(wakePipe_, O_CLOEXEC) != 0) std::abort();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            std::abort();
        }
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;
            }
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            ++accepted_;
            openFds_.insert(fd);
            threads_.emplace_back([this, fd] {
                serve(fd);
                std::lock_guard inner(mutex_);
                openFds_.erase(fd);
                ::close(fd);
            });
        }
    }

    static std::optional<std::int64_t> integer(plist_t dict, const char* key) {
        plist_t node = plist_dict_get_item(dict, key);
        if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<std::int64_t>(value);
    }

    static MuxRequest parse(const std::uint8_t* header, const std::string& payload) {
        MuxRequest request;
        auto word = [&](int at) {
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(header[at + i]) << (8 * i);
            return value;
        };
        request.version = word(4);
        request.type = word(8);
        request.tag = word(12);
        plist_t dict = nullptr;
        plist_from_xml(payload.data(), static_cast<std::uint32_t>(payload.size()), &dict);
        if (!dict || plist_get_node_type(dict) != PLIST_DICT) {
            if (dict) plist_free(dict);
            return request;
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(dict, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(dict, it, &key, &value);
            if (!key) break;
            if (plist_get_node_type(value) == PLIST_STRING) {
                char* text = nullptr;
                plist_get_string_val(value, &text);
                request.fields[key] = text;
                std::free(text);
            } else if (plist_get_node_type(value) == PLIST_UINT) {
                std::uint64_t number = 0;
                plist_get_uint_val(value, &number);
                request.fields[key] = std::to_string(number);
            }
            std::free(key);
        }
        std::free(it);
        if (auto found = request.fields.find("MessageType"); found != request.fields.end()) {
            request.messageType = found->second;
        }
        request.deviceID = integer(dict, "DeviceID");
        request.portNumber = integer(dict, "PortNumber");
        plist_free(dict);
        return request;
    }

    bool writeReply(int fd, const MuxRequest& request, const MuxBytes& reply) {
        std::unique_lock lock(mutex_);
        const std::chrono::milliseconds gap = pace_;
        if (gap.count() == 0 || (!pacedType_.empty() && pacedType_ != request.messageType)) {
            lock.unlock();
            return muxWriteAll(fd, reply.data(), reply.size());
        }
        for (std::uint8_t byte : reply) {
            lock.unlock();
            if (!muxWriteAll(fd, &byte, 1)) return false;
            lock.lock();
            if (stopped_.wait_for(lock, gap, [this] { return stopping_; })) return false;
        }
        return true;
    }

    void serve(int fd) {
        for (;;) {
            std::uint8_t header[16];
            if (!muxReadExact(fd, header, sizeof header)) return;
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(header[i]) << (8 * i);
            if (length < 16 || length > (1u << 20)) return;
            std::string payload(length - 16, '\0');
            if (!muxReadExact(fd, payload.data(), payload.size())) return;
            const MuxRequest request = parse(header, payload);

            ReplyOverride override;
            std::vector<MuxDevice> devices;
            DeviceHandler device;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                override = override_;
                devices = devices_;
                device = device_;
            }
            if (override) {
                if (std::optional<MuxBytes> raw = override(request)) {
                    if (!raw->empty() && !writeReply(fd, request, *raw)) return;
                    if (raw->empty()) return;
                    continue;
                }
            }
            if (request.messageType == "ListDevices") {
                const MuxBytes reply = muxFrame(muxDeviceList(devices), request.tag);
                if (!writeReply(fd, request, reply)) return;
                continue;
            }
            if (request.messageType == "Connect") {
                std::int64_t number = 2;  // the daemon's "no such device"
                for (const MuxDevice& candidate : devices) {
                    if (request.deviceID && candidate.id == *request.deviceID) number = candidate.connectResult;
                }
                const MuxBytes reply = muxFrame(muxResult(number), request.tag);
                if (!writeReply(fd, request, reply)) return;
                if (number != 0) continue;
                if (device) device(fd);
                return;
            }
            const MuxBytes reply = muxFrame(muxResult(1), request.tag);
            if (!writeReply(fd, request, reply)) return;
        }
    }

    std::filesystem::path path_;
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::thread> threads_;
    std::set<int> openFds_;
    bool stopping_ = false;
    std::atomic<int> accepted_{0};
    std::vector<MuxDevice> devices_;
    DeviceHandler device_;
    ReplyOverride override_;
    std::chrono::milliseconds pace_{0};
    std::string pacedType_;
    std::vector<MuxRequest> requests_;
};

}  // namespace vel::test
