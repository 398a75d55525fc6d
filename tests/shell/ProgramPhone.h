#pragma once

// A phone on the real program's encrypted Wi-Fi channel, for the program
// tests that need an approved device: it takes the host key and token the
// program keeps, asks to join, and is allowed on the request notification as
// the presenter would.

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "VelloraProcess.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/P256Key.h"
#include "support/FakeNotificationServer.h"
#include "support/QtTestLoop.h"
#include "support/TempDir.h"

namespace vel::test {

struct ProgramPhone {
    ProgramPhone(const std::string& hostKey, std::string token, std::uint16_t port)
        : client(hostKey), token(std::move(token)), port(port) {}

    // The reply's inner body, or null when the request was refused.
    Json send(const std::string& path, Json body) {
        // The channel's sequence numbers allow one exchange at a time.
        const std::lock_guard one(sending_);
        const std::string envelope = client.seal({{"method", "POST"},
                                                  {"path", path},
                                                  {"token", token},
                                                  {"credential", credential},
                                                  {"body", std::move(body)}});
        const auto reply = httpPost(port, "/api/secure", envelope);
        if (reply.status != 200) return nullptr;
        const Json inner = client.open(reply.body, client.sequence());
        return inner.is_object() ? inner.value("body", Json()) : Json();
    }
    Json join() {
        return send("/api/join",
                    {{"client", id}, {"credential", credential}, {"name", "Ann's Phone"}, {"device", "iPhone"}});
    }
    Json events(Json batch) { return send("/api/events", {{"client", id}, {"events", std::move(batch)}}); }
    // What a join request was answered; "" when it was not.
    std::string admission() {
        const Json reply = join();
        return reply.is_object() ? reply.value("admission", "") : "";
    }

    // Asks to join again every two seconds, in the background, until the
    // presenter answers, as the page on a real phone does: one that goes
    // quiet while it waits drops off the waiting list.
    void keepAsking() {
        asking_ = std::jthread([this](std::stop_token stop) {
            std::mutex idle;
            std::condition_variable_any wake;
            std::unique_lock lock(idle);
            while (!wake.wait_for(lock, stop, std::chrono::seconds(2), [] { return false; }) && !stop.stop_requested())
                if (const std::string answer = admission(); !answer.empty() && answer != "pending") return;
        });
    }

    LANClient client;
    std::string token;
    std::uint16_t port;
    std::string id = "phone-1";
    std::string credential = crypto::hexLower(crypto::randomBytes(32));

private:
    std::mutex sending_;
    // Last, so it stops before the rest goes.
    std::jthread asking_;
};

// A phone that knows the host key and token `process` keeps and has asked to
// join on `port`; nullptr (with the failure said) unless it waits for the
// presenter.
inline std::unique_ptr<ProgramPhone> waitingProgramPhone(VelloraProcess& process, std::uint16_t port) {
    const std::string service = "vellora.mac.connections";
    const auto raw = readFile(process.secretsFolder() / (service + ".lan-host-key"));
    const auto key = P256Key::fromRaw(Bytes(raw.begin(), raw.end()));
    if (!key) {
        ADD_FAILURE() << "no channel key was stored";
        return nullptr;
    }
    auto phone = std::make_unique<ProgramPhone>(base64::encode(key->publicKey()),
                                                readFile(process.secretsFolder() / (service + ".token")), port);
    // A request the program did not answer in time is asked again, as the
    // page on a real phone does: a loaded machine may keep the first one
    // waiting while the program starts.
    std::string admission;
    runLoopUntil(
        [&] {
            admission = phone->admission();
            return !admission.empty();
        },
        60);
    if (admission != "pending") {
        ADD_FAILURE() << "a new phone was " << (admission.empty() ? "never answered" : admission) << "\n"
                      << process.output();
        return nullptr;
    }
    return phone;
}

// A phone that asked to join `process` on `port` and that the presenter
// allowed on the one request notification `server` shows; nullptr (with the
// failure said) otherwise.
inline std::unique_ptr<ProgramPhone> allowedProgramPhone(VelloraProcess& process, std::uint16_t port,
                                                         FakeNotificationServer& server) {
    auto phone = waitingProgramPhone(process, port);
    if (!phone) return nullptr;
    if (!runLoopUntil([&] { return !server.shown.empty(); }, 20)) {
        ADD_FAILURE() << "no request notification\n" << process.output();
        return nullptr;
    }
    server.service.emitSignal("ActionInvoked", {QVariant::fromValue(*server.shown.begin()), QString("allow")});
    std::string admission;
    if (!runLoopUntil(
            [&] {
                admission = phone->admission();
                return !admission.empty() && admission != "pending";
            },
            20) ||
        admission != "approved") {
        ADD_FAILURE() << "the allowed phone was " << admission << "\n" << process.output();
        return nullptr;
    }
    return phone;
}

}  // namespace vel::test
