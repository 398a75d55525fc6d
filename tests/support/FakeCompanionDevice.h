#pragma once

// The tablet's side of "/sync" as the companion app answers it, serving the
// HTTP/1.1 requests that arrive on a usbmux tunnel: a wrong code gets 403,
// otherwise the device's session, credential and name, and the drawing
// events the hub has not acknowledged yet. It keeps what the hub sent, and
// can be told to hold its answers (a slow device) or to break them.

#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "support/FakeUsbmuxd.h"

namespace vel::test {

class FakeCompanionDevice {
public:
    enum class Fault { none, closeWithoutAnswer, garbage, truncatedBody, chunked };

    struct Received {
        std::string code;
        Json body;
    };

    explicit FakeCompanionDevice(std::string code) : code_(std::move(code)) {}

    // Serves one tunnel until the hub or the daemon ends it.
    void serve(int fd) {
        std::string buffer;
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!readMore(fd, buffer)) return;
            }
            const std::string head = buffer.substr(0, headEnd);
            std::size_t length = 0;
            std::string code;
            for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
                const std::size_t next = head.find("\r\n", at + 2);
                const std::string line =
                    head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                    if (name == "content-length") length = std::stoul(value);
                    if (name == "x-vellora-pin") code = value;
                }
                at = next;
            }
            while (buffer.size() < headEnd + 4 + length) {
                if (!readMore(fd, buffer)) return;
            }
            const std::string body = buffer.substr(headEnd + 4, length);
            buffer.erase(0, headEnd + 4 + length);
            if (!answer(fd, code, body)) return;
        }
    }

    // Events the device will send until the hub acknowledges them.
    void draw(std::vector<Json> events) {
        std::lock_guard lock(mutex_);
        for (Json& event : events) pending_.push_back(std::move(event));
    }
    void setSession(std::string session) {
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
    }
    void setTransport(std::string transport) {
        std::lock_guard lock(mutex_);
        transport_ = std::move(transport);
    }
    void setFault(Fault fault) {
        std::lock_guard lock(mutex_);
        fault_ = fault;
    }
    // While held, requests are read and counted but not answered.
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return received_.size();
    }
    std::optional<Received> lastReceived() const {
        std::lock_guard lock(mutex_);
        if (received_.empty()) return std::nullopt;
        return received_.back();
    }

private:
    static bool readMore(int fd, std::string& buffer) {
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    bool answer(int fd, const std::string& code, const std::string& body) {
        std::unique_lock lock(mutex_);
        std::optional<Json> parsed = json::parse(body);
        received_.push_back(Received{code, parsed ? *parsed : Json()});
        changed_.wait(lock, [&] { return !held_; });
        const Fault fault = fault_;
        int status = 200;
        std::string text;
        if (code != code_) {
            status = 403;
            text = R"({"error":"code"})";
        } else {
            std::int64_t ack = 0;
            if (parsed && parsed->is_object() && parsed->contains("ack") && (*parsed)["ack"].is_number_integer())
                ack = (*parsed)["ack"].get<std::int64_t>();
            Json events = Json::array();
            std::vector<Json> still;
            for (const Json& event : pending_) {
                if (event["id"].get<std::int64_t>() > ack) {
                    events.push_back(event);
                    still.push_back(event);
                }
            }
            pending_ = std::move(still);
            Json reply = {{"session", session_},
                          {"events", events},
                          {"name", "Tablet"},
                          {"credential", credential_},
                          {"device", "iPad"}};
            if (!transport_.empty()) reply["transport"] = transport_;
            text = json::dump(reply);
        }
        lock.unlock();

        std::string out;
        switch (fault) {
            case Fault::closeWithoutAnswer:
                return false;
            case Fault::garbage:
                out = "NONSENSE\r\n\r\n";
                break;
            case Fault::truncatedBody:
                out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size() + 100) + "\r\n\r\n" + text;
                muxWriteAll(fd, out.data(), out.size());
                return false;
            case Fault::chunked: {
                out = "HTTP/1.1 " + std::to_string(status) + " X\r\nTransfer-Encoding: chunked\r\n\r\n";
                const std::size_t half = text.size() / 2;
                auto hex = [](std::size_t n) {
                    char digits[32];
                    std::snprintf(digits, sizeof digits, "%zx", n);
                    return std::string(digits);
                };
                out += hex(half) + "\r\n" + text.substr(0, half) + "\r\n";
                out += hex(text.size() - half) + ";ext=1\r\n" + text.substr(half) + "\r\n0\r\n\r\n";
                break;
            }
            case Fault::none:
                out = "HTTP/1.1 " + std::to_string(status) +
                      " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                      "\r\n\r\n" + text;
                break;
        }
        return muxWriteAll(fd, out.data(), out.size());
    }

    const std::string code_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string session_ = "S1";
    std::string transport_ = "usb";
    std::string credential_ = std::string(64, 'c');
    Fault fault_ = Fault::none;
    bool held_ = false;
    std::vector<Json> pending_;
    std::vector<Received> received_;
};

}  // namespace vel::test
