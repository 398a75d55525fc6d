#pragma once

// A private session bus with a notification server on it: where the program
// shows its requests, and where the test answers them as the presenter would.

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"

namespace vel::test {

class NotificationSession {
public:
    // `activatable` as for PrivateBus.
    explicit NotificationSession(const std::vector<std::filesystem::path>& activatable = {})
        : bus(PrivateBus::Type::session, activatable) {}

    // Starts the bus, then the server on it; false when either did not start.
    bool start() {
        address = bus.start();
        if (address.empty()) return false;
        server = std::make_unique<FakeNotificationServer>(QString::fromStdString(address));
        return server->service.start();
    }

    PrivateBus bus;
    std::string address;
    // Declared last, so it leaves the bus before the bus goes.
    std::unique_ptr<FakeNotificationServer> server;
};

}  // namespace vel::test
