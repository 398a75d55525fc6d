// The Vellora program end to end over Bluetooth: started as a child process
// with Bluetooth connections switched on, it registers its GATT application
// with a bluetoothd stand-in on a private system bus; centrals written from
// the protocol say hello, pair, draw, drop the link and resume, while the
// presenter answers on a notification server on a private session bus.

#include <signal.h>
#include <sys/wait.h>

#include <QDBusMessage>
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VelloraProcess.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLEResume.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "support/BluezNotificationListener.h"
#include "support/FakeBluez.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"

namespace vel {

namespace {

using test::runLoopUntil;
using test::VelloraProcess;

// Written by the program's own switch; what a presenter who turned Bluetooth
// on last time starts with.
constexpr const char* bluetoothOn = R"({"bluetoothConnectionsEnabled":true})";

using test::exitedCleanly;

QByteArray bytes(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The controller end of one central: subscribes, writes frames in pieces of
// one ATT MTU, and cuts the notifications it receives back into frames.
struct Central {
    Central(test::FakeBluez& bluez, std::string name) : bluez(bluez), name(std::move(name)) {}

    // A new link: subscription, and a session and frame buffer of its own.
    void connect() {
        bluez.subscribe(name);
        session = std::make_unique<BLESecureSession>(BLERole::controller);
        frames = std::make_unique<BLEFrames>();
        read = bluez.centrals[name].notified.size();
    }

    // The next frame the program sends, or nullopt within the limit.
    std::optional<Bytes> nextFrame() {
        if (!runLoopUntil([&] { return !pending.empty() || take(); }, 20)) return std::nullopt;
        Bytes frame = std::move(pending.front());
        pending.erase(pending.begin());
        return frame;
    }

    bool hello() {
        bluez.writeAll(name, bytes(BLEProtocol::frame(session->hello())), mtu);
        const auto frame = nextFrame();
        if (!frame) return false;
        session->acceptHello(*frame);
        return session->ready();
    }

    // One sealed request and the program's opened answer (null when none came).
    Json ask(const Json& request) {
        bluez.writeAll(name, bytes(BLEProtocol::frame(session->seal(request))), mtu);
        const auto frame = nextFrame();
        return frame ? session->open(*frame) : Json();
    }

    bool take() {
        const auto& list = bluez.centrals[name].notified;
        for (; read < list.size(); ++read) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(list[read].data());
            for (Bytes& f : frames->append(std::span(data, std::size_t(list[read].size()))))
                pending.push_back(std::move(f));
        }
        return !pending.empty();
    }

    test::FakeBluez& bluez;
    std::string name;
    int mtu = 185;
    std::unique_ptr<BLESecureSession> session;
    std::unique_ptr<BLEFrames> frames;
    std::vector<Bytes> pending;
    std::size_t read = 0;
};

bool holdsStroke(const Json& state, const std::string& id) {
    const auto strokes = state.find("strokes");
    if (strokes == state.end() || !strokes->is_array()) return false;
    for (const Json& stroke : *strokes) {
        if (stroke.is_object() && stroke.value("id", "") == id) return true;
    }
    return false;
}

// A private system bus with bluetoothd's stand-in, a private session bus with
// a notification server, and a home whose settings have Bluetooth on.
struct VelloraBluetoothTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
        test::qtApp();
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        systemAddress = QString::fromStdString(systemBus.start());
        ASSERT_FALSE(systemAddress.isEmpty());
        bluez = std::make_unique<test::FakeBluez>(systemAddress);
        ASSERT_TRUE(bluez->start());
        notifications = std::make_unique<test::BluezNotificationListener>(*bluez);
        sessionAddress = QString::fromStdString(sessionBus.start());
        ASSERT_FALSE(sessionAddress.isEmpty());
        server = std::make_unique<test::FakeNotificationServer>(sessionAddress);
        ASSERT_TRUE(server->service.start());
        std::filesystem::create_directories(home.path() / "config" / "vellora");
        test::writeFile(home.path() / "config" / "vellora" / "settings.json", bluetoothOn);
    }
    void TearDown() override {
        if (bluez) runLoopUntil([&] { return bluez->pendingCalls == 0; }, 10);
    }

    // Starts the program and waits until its service is in and advertised;
    // its notifications then reach the subscribed centrals.
    void start(VelloraProcess& vellora) {
        const QString before = bluez->applicationOwner;
        vellora.sessionBus = sessionAddress.toStdString();
        vellora.systemBus = systemAddress.toStdString();
        ASSERT_TRUE(vellora.start({"--port", std::to_string(port)}));
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return bluez->applicationOwner != before && !bluez->outputPath().isEmpty() &&
                       !bluez->advertisement.isEmpty();
            },
            30))
            << vellora.output();
        // The output characteristic's signals reach the centrals as bluetoothd
        // forwards a characteristic's value changes.
        ASSERT_TRUE(notifications->listen());
    }

    // The phone, past its hello, asks to pair; the presenter allows it on the
    // notification that names it and shows the session's code.
    void pairAndAllow(Central& phone, const Json& pairing) {
        const std::size_t shownBefore = server->notifies().size();
        EXPECT_EQ(phone.ask(pairing).value("admission", ""), "pending");
        ASSERT_TRUE(runLoopUntil([&] { return server->notifies().size() > shownBefore; }, 20));
        const auto shown = server->notifies().back();
        EXPECT_EQ(shown.summary, "Ann's Phone wants to draw");
        EXPECT_EQ(shown.body.toStdString(), "Check this code matches their screen: " + phone.session->code());
        ASSERT_FALSE(server->shown.empty());
        server->service.emitSignal("ActionInvoked", {QVariant::fromValue(*server->shown.rbegin()), QString("allow")});
    }

    // Asks until the presenter's answer has arrived; the first answer that is
    // no longer "pending".
    static Json askUntilAnswered(Central& phone, const Json& request) {
        Json reply;
        runLoopUntil(
            [&] {
                reply = phone.ask(request);
                return reply.value("admission", "approved") != "pending";
            },
            20);
        return reply;
    }

    test::TempDir home;
    std::uint16_t port = test::freeLoopbackPort();
    test::PrivateBus systemBus{test::PrivateBus::Type::system};
    test::PrivateBus sessionBus;
    QString systemAddress, sessionAddress;
    std::unique_ptr<test::FakeBluez> bluez;
    std::unique_ptr<test::BluezNotificationListener> notifications;
    std::unique_ptr<test::FakeNotificationServer> server;
};

// A pen line through two points, its commands numbered from `firstID`.
Json penLine(const std::string& id, int firstID) {
    Json line = test::penLine({{0.2, 0.2}, {0.6, 0.5}}, 4);
    line[0]["id"] = firstID;
    line[0]["stroke"]["id"] = id;
    line[1]["id"] = firstID + 1;
    line[1]["strokeID"] = id;
    return line;
}

constexpr const char* client = "phone-ble";

Json pairingOf(const std::string& credential) {
    return {{"client", client}, {"credential", credential}, {"name", "Ann's Phone"}, {"device", "iPhone"}};
}

Json resumeOf(const Central& phone, const std::string& credential) {
    return {{"client", client},
            {"resumeProof",
             BLEResume::proof(BLEResume::credentialHash(credential), phone.session->binding(), BLERole::controller)}};
}

Json withEvents(Json request, Json events) {
    request["events"] = std::move(events);
    return request;
}

TEST_F(VelloraBluetoothTest, ACentralPairsDrawsAndResumesWithoutAskingAgain) {
    VelloraProcess vellora(home.path());
    start(vellora);
    Central phone(*bluez, "A");
    phone.connect();
    ASSERT_TRUE(phone.hello()) << vellora.output();

    // While the phone is served another central is refused outright.
    Central other(*bluez, "B");
    other.connect();
    bluez->writeAll(other.name, bytes(BLEProtocol::frame(other.session->hello())), other.mtu);
    ASSERT_TRUE(runLoopUntil([&] { return !bluez->centrals["B"].answers.empty(); }, 20));
    EXPECT_EQ(bluez->centrals["B"].answers[0], "org.vellora.Error.Refused");

    const std::string credential = crypto::hexLower(crypto::randomBytes(32));
    pairAndAllow(phone, pairingOf(credential));
    if (HasFatalFailure()) return;

    // The presenter's answer lets the next request in; its strokes are drawn
    // and acknowledged, and the state it gets back holds them.
    const Json state = askUntilAnswered(phone, withEvents(pairingOf(credential), penLine("line-1", 1)));
    EXPECT_EQ(state.value("admission", "approved"), "approved") << state.dump();
    EXPECT_EQ(state.value("ack", -1), 2) << state.dump();
    EXPECT_EQ(state.value("bluetoothOnly", false), true);
    EXPECT_TRUE(holdsStroke(state, "line-1")) << state.dump();

    // The link drops; on the next one the phone proves it holds the approved
    // credential, bound to the new session, and is in without a question.
    bluez->disconnect("A");
    phone.connect();
    ASSERT_TRUE(phone.hello()) << vellora.output();
    const std::string hash = BLEResume::credentialHash(credential);

    const Json forged =
        phone.ask({{"client", client}, {"resumeProof", BLEResume::proof(hash, "x", BLERole::controller)}});
    EXPECT_EQ(forged.value("admission", ""), "nameRequired") << forged.dump();

    const Json resumed = phone.ask(resumeOf(phone, credential));
    EXPECT_EQ(resumed.value("admission", ""), "approved") << resumed.dump();
    EXPECT_TRUE(BLEResume::verify(resumed.value("hostProof", ""), hash, phone.session->binding(), BLERole::host))
        << resumed.dump();
    EXPECT_TRUE(holdsStroke(resumed, "line-1")) << resumed.dump();

    const Json after = phone.ask(withEvents(pairingOf(credential), penLine("line-2", 3)));
    EXPECT_EQ(after.value("admission", "approved"), "approved") << after.dump();
    EXPECT_EQ(after.value("ack", -1), 4) << after.dump();
    EXPECT_TRUE(holdsStroke(after, "line-2")) << after.dump();
    EXPECT_EQ(server->notifies().size(), 1u) << "the resumed phone was asked about again";

    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
}

// The allowed phone is remembered on disk: after the program restarts it
// resumes on a new session with its proof, and its credential on that same
// session is then trusted without a question.
TEST_F(VelloraBluetoothTest, ARememberedPhoneResumesAfterARestart) {
    const std::string credential = crypto::hexLower(crypto::randomBytes(32));
    Central phone(*bluez, "A");
    {
        VelloraProcess vellora(home.path());
        start(vellora);
        phone.connect();
        ASSERT_TRUE(phone.hello()) << vellora.output();
        pairAndAllow(phone, pairingOf(credential));
        if (HasFatalFailure()) return;
        const Json state = askUntilAnswered(phone, withEvents(pairingOf(credential), Json::array()));
        ASSERT_EQ(state.value("admission", "approved"), "approved") << state.dump();
        EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
        bluez->disconnect("A");
    }

    VelloraProcess again(home.path());
    start(again);
    phone.connect();
    ASSERT_TRUE(phone.hello()) << again.output();
    const Json resumed = phone.ask(resumeOf(phone, credential));
    EXPECT_EQ(resumed.value("admission", ""), "approved") << resumed.dump();
    EXPECT_TRUE(BLEResume::verify(resumed.value("hostProof", ""), BLEResume::credentialHash(credential),
                                  phone.session->binding(), BLERole::host))
        << resumed.dump();

    const Json drawn = phone.ask(withEvents(pairingOf(credential), penLine("line-1", 1)));
    EXPECT_EQ(drawn.value("admission", "approved"), "approved") << drawn.dump();
    EXPECT_TRUE(holdsStroke(drawn, "line-1")) << drawn.dump();
    EXPECT_EQ(server->notifies().size(), 1u) << "the remembered phone was asked about again";
    EXPECT_TRUE(exitedCleanly(again.stop(SIGTERM, 20))) << again.output();
}

}  // namespace
}  // namespace vel
