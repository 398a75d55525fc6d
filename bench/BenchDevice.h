#pragma once
// A device's side of the encrypted Wi-Fi channel for the benchmarks: one
// request per connection to the hub on loopback, as the server takes them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/LANClient.h"

namespace vel::bench {

struct RawReply {
    int status = 0;
    std::string body;
};

// One request on its own connection, as the server takes them: `method` and
// `target` make its first line. With `from`, the connection leaves from that
// loopback address, as each device in a room has an address of its own.
inline std::optional<RawReply> rawRequest(std::uint16_t port, std::string_view method, std::string_view target,
                                          const std::string& body, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return std::nullopt;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::string request =
        std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string_view rest = request;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string received;
    received.reserve(1 << 20);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos || received.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
    RawReply reply;
    reply.status = std::atoi(received.c_str() + 9);
    reply.body = received.substr(end + 4);
    return reply;
}

// One sealed envelope to the encrypted channel's address.
inline std::optional<RawReply> post(std::uint16_t port, const std::string& body, const char* from = nullptr) {
    return rawRequest(port, "POST", "/api/secure", body, from);
}

// One sealed request whose reply is opened in full; nothing, with the reason
// in `why`, when any step fails or the inner status is not 200.
inline std::optional<Json> sealedExchange(LANClient& lan, std::uint16_t port, const Json& inner, std::string& why,
                                          const char* from = nullptr) {
    const std::string envelope = lan.seal(inner);
    const std::optional<RawReply> reply = post(port, envelope, from);
    if (!reply) {
        why = "no reply";
        return std::nullopt;
    }
    if (reply->status != 200) {
        why = "status " + std::to_string(reply->status) + " " + reply->body.substr(0, 200);
        return std::nullopt;
    }
    try {
        Json answer = lan.open(reply->body, lan.sequence());
        if (answer.value("status", 0) != 200) {
            why = "inner " + answer.dump().substr(0, 200);
            return std::nullopt;
        }
        return answer;
    } catch (const std::exception& e) {
        why = std::string("reply did not open: ") + e.what();
        return std::nullopt;
    }
}

// A device's encrypted session with the hub: its channel, its credential and,
// once the presenter let it in, its access token.
class SecureDevice {
public:
    // `from`, when not empty, is the loopback address the device speaks from.
    SecureDevice(const std::string& hostKey, std::uint16_t port, std::string from = {})
        : lan_(hostKey),
          hostKey_(hostKey),
          port_(port),
          from_(std::move(from)),
          credential_(crypto::hexLower(crypto::randomBytes(32))) {}
    virtual ~SecureDevice() = default;
    SecureDevice(const SecureDevice&) = delete;
    SecureDevice& operator=(const SecureDevice&) = delete;

protected:
    // Records what went wrong; false, so a step can return it at once.
    virtual bool fail(std::string why) = 0;

    // An inner request carrying the token and credential.
    Json request(const char* method, const char* path, Json body) const {
        return Json{{"method", method}, {"path", path}, {"token", token_}, {"credential", credential_}, {"body", body}};
    }

    // A small exchange whose reply is opened in full.
    std::optional<Json> exchange(const Json& inner) {
        std::string why;
        std::optional<Json> answer = sealedExchange(lan_, port_, inner, why, source());
        if (!answer) fail(std::move(why));
        return answer;
    }

    // Pairs, asks the presenter (`askPresenter`, once the hub puts the device
    // on hold), learns the token once let in, and joins.
    bool pairAndJoin(const std::string& client, const std::string& name, const char* device,
                     const std::function<void()>& askPresenter) {
        bool asked = false;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const Json body{{"client", client}, {"name", name}, {"device", device}};
            const std::optional<Json> reply =
                exchange(Json{{"method", "POST"}, {"path", "/api/pair"}, {"credential", credential_}, {"body", body}});
            if (!reply) return false;
            const Json& answer = (*reply)["body"];
            const std::string admission = answer.value("admission", "");
            if (admission == "approved" && answer.contains("token")) {
                token_ = answer["token"].get<std::string>();
                break;
            }
            // Only a few devices may wait for the presenter at once; the rest
            // ask again, as a phone whose owner taps Connect again does.
            if (admission == "full") {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (admission != "pending") return fail("pairing answered " + admission);
            if (!asked) {
                asked = true;
                askPresenter();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (token_.empty()) return fail("never approved");
        const std::optional<Json> joined =
            exchange(request("POST", "/api/join",
                             {{"client", client}, {"credential", credential_}, {"name", name}, {"device", device}}));
        if (!joined) return false;
        if ((*joined)["body"].value("admission", "") != "approved") return fail("join answered " + joined->dump());
        return true;
    }

    // Whether a request was answered with status 200.
    bool answered(const std::optional<RawReply>& reply) {
        if (!reply) return fail("no reply");
        if (reply->status != 200) {
            return fail("status " + std::to_string(reply->status) + " " + reply->body.substr(0, 200));
        }
        return true;
    }

    // Whether a reply left sealed answers the request sealed with `sequence`:
    // the envelope shows the number in the clear, and opening a reply of
    // megabytes would cost the device more than the hub spends on it.
    bool answers(const RawReply& reply, std::uint64_t sequence) {
        if (reply.body.find("\"sequence\":" + std::to_string(sequence) + ",") == std::string::npos) {
            return fail("reply for another request");
        }
        return true;
    }

    const char* source() const { return from_.empty() ? nullptr : from_.c_str(); }

    // A fresh channel key, as a page loaded again makes; the credential and
    // the token stay.
    void rekey() { lan_ = LANClient(hostKey_); }

    LANClient lan_;
    std::string hostKey_;
    std::uint16_t port_;
    std::string from_;
    std::string credential_;
    std::string token_;
};

// A device that keeps why its last step failed, for a benchmark that reports
// why a request went unanswered.
class ExplainingDevice : public SecureDevice {
public:
    using SecureDevice::SecureDevice;
    const std::string& lastFailure() const { return last_; }

protected:
    bool fail(std::string why) override {
        last_ = std::move(why);
        return false;
    }

    std::string last_;
};

}  // namespace vel::bench
