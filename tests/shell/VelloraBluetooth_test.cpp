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
#include "support/FakeBluez.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"

namespace vel {

// Hands the output characteristic's signals to the stand-in's centrals, as
// bluetoothd forwards a characteristic's value changes.
class BluezNotifications final : public QObject {
    Q_OBJECT
public:
    explicit BluezNotifications(test::FakeBluez& bluez) : bluez_(bluez) {}
public slots:
    void changed(const QDBusMessage& message) { bluez_.deliver(message); }

private:
    test::FakeBluez& bluez_;
};

namespace {

using test::runLoopUntil;
using test::VelloraProcess;

// Written by the program's own switch; what a presenter who turned Bluetooth
// on last time starts with.
constexpr const char* bluetoothOn = R"({"bluetoothConnectionsEnabled":true})";

bool exitedCleanly(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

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

struct VelloraBluetoothTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
        test::qtApp();
    }

    test::TempDir home;
    std::uint16_t port = test::freeLoopbackPort();
};

bool holdsStroke(const Json& state, const std::string& id) {
    const auto strokes = state.find("strokes");
    if (strokes == state.end() || !strokes->is_array()) return false;
    for (const Json& stroke : *strokes) {
        if (stroke.is_object() && stroke.value("id", "") == id) return true;
    }
    return false;
}

TEST_F(VelloraBluetoothTest, ACentralPairsDrawsAndResumesWithoutAskingAgain) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus systemBus(test::PrivateBus::Type::system);
    const QString systemAddress = QString::fromStdString(systemBus.start());
    ASSERT_FALSE(systemAddress.isEmpty());
    test::FakeBluez bluez(systemAddress);
    ASSERT_TRUE(bluez.start());
    BluezNotifications notifications(bluez);

    test::PrivateBus sessionBus;
    const QString sessionAddress = QString::fromStdString(sessionBus.start());
    ASSERT_FALSE(sessionAddress.isEmpty());
    test::FakeNotificationServer server(sessionAddress);
    ASSERT_TRUE(server.service.start());

    std::filesystem::create_directories(home.path() / "config" / "vellora");
    test::writeFile(home.path() / "config" / "vellora" / "settings.json", bluetoothOn);
    VelloraProcess vellora(home.path());
    vellora.sessionBus = sessionAddress.toStdString();
    vellora.systemBus = systemAddress.toStdString();
    ASSERT_TRUE(vellora.start({"--port", std::to_string(port)}));

    // The program puts its service in and advertises it.
    ASSERT_TRUE(runLoopUntil([&] { return !bluez.outputPath().isEmpty() && !bluez.advertisement.isEmpty(); }, 30))
        << vellora.output();
    ASSERT_TRUE(bluez.listen(&notifications, SLOT(changed(QDBusMessage))));

    Central phone(bluez, "A");
    phone.connect();
    ASSERT_TRUE(phone.hello()) << vellora.output();

    // While the phone is served another central is refused outright.
    Central other(bluez, "B");
    other.connect();
    bluez.writeAll(other.name, bytes(BLEProtocol::frame(other.session->hello())), other.mtu);
    ASSERT_TRUE(runLoopUntil([&] { return !bluez.centrals["B"].answers.empty(); }, 20));
    EXPECT_EQ(bluez.centrals["B"].answers[0], "org.vellora.Error.Refused");

    const std::string client = "phone-ble";
    const std::string credential = crypto::hexLower(crypto::randomBytes(32));
    const Json pairing{{"client", client}, {"credential", credential}, {"name", "Ann's Phone"}, {"device", "iPhone"}};
    EXPECT_EQ(phone.ask(pairing).value("admission", ""), "pending");

    ASSERT_TRUE(runLoopUntil([&] { return !server.notifies().empty(); }, 20)) << vellora.output();
    const auto shown = server.notifies().back();
    EXPECT_EQ(shown.summary, "Ann's Phone wants to draw");
    EXPECT_EQ(shown.body.toStdString(), "Check this code matches their screen: " + phone.session->code());
    ASSERT_EQ(server.shown.size(), 1u);
    server.service.emitSignal("ActionInvoked", {QVariant::fromValue(*server.shown.begin()), QString("allow")});

    // The presenter's answer lets the next request in; its strokes are drawn
    // and acknowledged, and the state it gets back holds them.
    Json drawn = pairing;
    drawn["events"] = test::penLine({{0.2, 0.2}, {0.6, 0.5}}, 4);
    Json state;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            state = phone.ask(drawn);
            return state.value("admission", "approved") != "pending";
        },
        20));
    EXPECT_EQ(state.value("admission", "approved"), "approved") << state.dump();
    EXPECT_EQ(state.value("ack", -1), 2) << state.dump();
    EXPECT_EQ(state.value("bluetoothOnly", false), true);
    EXPECT_TRUE(holdsStroke(state, "line-1")) << state.dump();

    // The link drops; on the next one the phone proves it holds the approved
    // credential, bound to the new session, and is in without a question.
    bluez.disconnect("A");
    phone.connect();
    ASSERT_TRUE(phone.hello()) << vellora.output();
    const std::string hash = BLEResume::credentialHash(credential);

    const Json forged =
        phone.ask({{"client", client}, {"resumeProof", BLEResume::proof(hash, "x", BLERole::controller)}});
    EXPECT_EQ(forged.value("admission", ""), "nameRequired") << forged.dump();

    const std::string binding = phone.session->binding();
    const Json resumed =
        phone.ask({{"client", client}, {"resumeProof", BLEResume::proof(hash, binding, BLERole::controller)}});
    EXPECT_EQ(resumed.value("admission", ""), "approved") << resumed.dump();
    EXPECT_TRUE(BLEResume::verify(resumed.value("hostProof", ""), hash, binding, BLERole::host)) << resumed.dump();
    EXPECT_TRUE(holdsStroke(resumed, "line-1")) << resumed.dump();

    Json more = pairing;
    Json line = test::penLine({{0.1, 0.9}, {0.9, 0.1}}, 4);
    line[0]["id"] = 3;
    line[0]["stroke"]["id"] = "line-2";
    line[1]["id"] = 4;
    line[1]["strokeID"] = "line-2";
    more["events"] = line;
    const Json after = phone.ask(more);
    EXPECT_EQ(after.value("admission", "approved"), "approved") << after.dump();
    EXPECT_EQ(after.value("ack", -1), 4) << after.dump();
    EXPECT_TRUE(holdsStroke(after, "line-2")) << after.dump();
    EXPECT_EQ(server.notifies().size(), 1u) << "the resumed phone was asked about again";

    EXPECT_TRUE(exitedCleanly(vellora.stop(SIGTERM, 20))) << vellora.output();
    runLoopUntil([&] { return bluez.pendingCalls == 0; }, 10);
}

}  // namespace
}  // namespace vel

#include "VelloraBluetooth_test.moc"
