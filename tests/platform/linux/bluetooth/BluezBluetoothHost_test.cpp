#include "platform/linux/bluetooth/BluezBluetoothHost.h"

#include <QObject>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "support/BluezNotificationListener.h"
#include "support/FakeBluez.h"
#include "support/QtTestLoop.h"
#include "support/SessionBusTest.h"

namespace vel {

namespace {

using test::runLoopUntil;

QByteArray bytes(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

struct BluezHostTest : test::SessionBusTest {
    QtMainQueue queue;
    SystemClock clock;
    std::unique_ptr<test::FakeBluez> bluez;
    std::unique_ptr<test::BluezNotificationListener> listener;
    std::unique_ptr<BluezBluetoothHost> host;
    std::vector<BLEStatus> statuses;
    std::vector<std::string> disconnects;
    std::vector<Json> requests;

    void SetUp() override {
        test::SessionBusTest::SetUp();
        if (IsSkipped()) return;
        bluez = std::make_unique<test::FakeBluez>(address);
        listener = std::make_unique<test::BluezNotificationListener>(*bluez);
    }
    void TearDown() override {
        host.reset();
        if (bluez) runLoopUntil([&] { return bluez->pendingCalls == 0; }, 10);
    }

    void make() {
        host = std::make_unique<BluezBluetoothHost>(queue, clock, client->bus(), "Presenter's computer");
        host->onStatus.listen([this](BLEStatus s) { statuses.push_back(s); });
        host->onDisconnect.listen([this](const std::string& p) { disconnects.push_back(p); });
        host->onRequest.listen([this](const std::string&, const std::string&, const Json& request) {
            requests.push_back(request);
            return std::optional<std::string>(json::dump(Json{{"echo", request}}));
        });
    }

    bool said(BLEStatus status) {
        return runLoopUntil([&] { return !statuses.empty() && statuses.back() == status; }, 10);
    }

    // The frames a central has been sent so far, cut from its notifications.
    std::vector<Bytes> frames(const std::string& central, BLEFrames& buffer, std::size_t& read) {
        std::vector<Bytes> out;
        auto& list = bluez->centrals[central].notified;
        for (; read < list.size(); ++read) {
            for (Bytes& f : buffer.append(std::span(reinterpret_cast<const std::uint8_t*>(list[read].data()),
                                                    std::size_t(list[read].size())))) {
                out.push_back(std::move(f));
            }
        }
        return out;
    }
};

TEST_F(BluezHostTest, registersTheServiceAndAdvertisementAndServesOneDeviceAtATime) {
    ASSERT_TRUE(bluez->start());
    make();
    host->start();
    ASSERT_TRUE(said(BLEStatus::ready));

    // What bluetoothd read back from the application.
    ASSERT_EQ(bluez->application.size(), 3);
    int characteristics = 0;
    for (auto it = bluez->application.cbegin(); it != bluez->application.cend(); ++it) {
        if (it.value().contains("org.bluez.GattService1")) {
            const QVariantMap service = it.value().value("org.bluez.GattService1");
            EXPECT_EQ(service.value("UUID").toString(), "4ef148b8-926c-4d01-9b79-955f371a1700");
            EXPECT_TRUE(service.value("Primary").toBool());
        } else {
            const QVariantMap c = it.value().value("org.bluez.GattCharacteristic1");
            ++characteristics;
            const bool input = c.value("UUID").toString() == "4ef148b8-926c-4d01-9b79-955f371a1701";
            EXPECT_EQ(c.value("Flags").toStringList(), QStringList{input ? "write" : "notify"});
        }
    }
    EXPECT_EQ(characteristics, 2);
    EXPECT_EQ(bluez->advertisement.value("Type").toString(), "peripheral");
    EXPECT_EQ(bluez->advertisement.value("ServiceUUIDs").toStringList(),
              QStringList{"4ef148b8-926c-4d01-9b79-955f371a1700"});
    EXPECT_EQ(bluez->advertisement.value("LocalName").toString(), "Presenter's computer");

    ASSERT_TRUE(listener->listen());
    bluez->subscribe("A");
    bluez->subscribe("B");
    BLESecureSession a{BLERole::controller}, b{BLERole::controller};
    BLEFrames buffer;
    std::size_t read = 0;

    // A's hello in writes of one 23-byte ATT MTU: the answer comes in
    // notifications of at most 20 bytes.
    bluez->writeAll("A", bytes(BLEProtocol::frame(a.hello())));
    std::vector<Bytes> got;
    ASSERT_TRUE(runLoopUntil([&] { return !(got = frames("A", buffer, read)).empty(); }, 10));
    for (const QByteArray& n : bluez->centrals["A"].notified) EXPECT_LE(n.size(), 20);
    a.acceptHello(got[0]);
    const std::string peerA = BluezBluetoothHost::centralId(bluez->devicePath("A").toStdString());
    EXPECT_EQ(host->sessionBinding(peerA), a.binding());

    // While A is served, B is refused with the name BlueZ turns into 0x0E.
    bluez->write("B", bytes(BLEProtocol::frame(b.hello())));
    ASSERT_TRUE(runLoopUntil([&] { return bluez->centrals["B"].answers.size() == 1; }, 10));
    EXPECT_EQ(bluez->centrals["B"].answers[0], BluezBluetoothHost::refusedError);
    // A long write (an offset) is refused too, and A stays.
    bluez->write("A", QByteArray(4, '\0'), 23, 4);
    ASSERT_TRUE(runLoopUntil([&] { return bluez->centrals["A"].answers.size() == 3; }, 10));
    EXPECT_EQ(bluez->centrals["A"].answers.back(), BluezBluetoothHost::refusedError);

    bluez->writeAll("A", bytes(BLEProtocol::frame(a.seal(Json{{"client", "tablet"}}))), 185);
    ASSERT_TRUE(runLoopUntil([&] { return !(got = frames("A", buffer, read)).empty(); }, 10));
    EXPECT_EQ(a.open(got[0]), (Json{{"echo", {{"client", "tablet"}}}}));
    ASSERT_EQ(requests.size(), 1u);
    const auto& answers = bluez->centrals["A"].answers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(answers[i], "") << "write " << i;
        }
    }

    // A leaves: announced, and B is served next.
    disconnects.clear();
    bluez->disconnect("A");
    ASSERT_TRUE(runLoopUntil([&] { return !disconnects.empty(); }, 10));
    EXPECT_EQ(disconnects, std::vector<std::string>{peerA});
    EXPECT_EQ(host->sessionBinding(peerA), "");
    const std::size_t before = bluez->centrals["B"].answers.size();
    bluez->write("B", bytes(BLEProtocol::frame(b.hello())));
    ASSERT_TRUE(runLoopUntil([&] { return bluez->centrals["B"].answers.size() == before + 1; }, 10));
    EXPECT_EQ(bluez->centrals["B"].answers.back(), "");

    host->stop();
    EXPECT_EQ(statuses.back(), BLEStatus::switchedOff);
    ASSERT_TRUE(runLoopUntil([&] { return bluez->application.isEmpty() && bluez->advertisement.isEmpty(); }, 10));
}

TEST_F(BluezHostTest, radioConditionsBecomeTheirStatuses) {
    struct Case {
        const char* name;
        std::function<void(test::FakeBluez&)> arrange;
        BLEStatus status;
    };
    const Case cases[] = {
        {"no bluetoothd", [](test::FakeBluez&) {}, BLEStatus::unsupported},
        {"no adapter", [](test::FakeBluez& f) { f.hasAdapter = false; }, BLEStatus::unsupported},
        {"powered off", [](test::FakeBluez& f) { f.powered = false; }, BLEStatus::radioOff},
        {"access denied", [](test::FakeBluez& f) { f.denied = true; }, BLEStatus::notAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bluez = std::make_unique<test::FakeBluez>(address);
        c.arrange(*bluez);
        if (std::string_view(c.name) != "no bluetoothd") {
            ASSERT_TRUE(bluez->start());
        }
        statuses.clear();
        make();
        host->start();
        EXPECT_TRUE(said(c.status));
        host.reset();
        bluez.reset();
    }
}

TEST_F(BluezHostTest, followsThePowerSwitchAndABluetoothdRestart) {
    ASSERT_TRUE(bluez->start());
    make();
    host->start();
    ASSERT_TRUE(said(BLEStatus::ready));
    bluez->setPowered(false);
    ASSERT_TRUE(said(BLEStatus::radioOff));
    bluez->setPowered(true);
    ASSERT_TRUE(said(BLEStatus::ready));

    // bluetoothd restarts: it forgets the application, which is registered
    // again once it is back.
    bluez->leave();
    ASSERT_TRUE(said(BLEStatus::starting));
    statuses.clear();
    ASSERT_TRUE(bluez->start());
    ASSERT_TRUE(said(BLEStatus::ready));
    EXPECT_EQ(bluez->application.size(), 3);
}

}  // namespace
}  // namespace vel
