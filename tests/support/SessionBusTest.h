#pragma once

// A fixture for adapters that speak D-Bus through Qt: a private session bus
// of the test's own and a connection of the test's to it, or a skip where
// dbus-daemon is missing.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "support/FakeBusService.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"

namespace vel::test {

struct SessionBusTest : ::testing::Test {
    void SetUp() override {
        if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        qtApp();
        address = QString::fromStdString(bus.start());
        ASSERT_FALSE(address.isEmpty());
        client = std::make_unique<BusConnection>(address);
        ASSERT_TRUE(client->bus().isConnected());
    }

    PrivateBus bus;
    QString address;
    std::unique_ptr<BusConnection> client;
};

}  // namespace vel::test
