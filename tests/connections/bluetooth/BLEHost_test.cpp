#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/bluetooth/BLEHost.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLEResume.h"

namespace vel::test {
namespace {

constexpr const char* centralA = "0A3F2C1E-0000-5000-8000-00000000000A";
constexpr const char* centralB = "0B3F2C1E-0000-5000-8000-00000000000B";

// The radio: keeps what the host asked of it and every notification by
// central; refuses notifications once `room` is spent.
struct Radio final : BLEPeripheral {
    void addService() override { ++adds; }
    void removeServices() override { ++removes; }
    void startAdvertising(const std::string& name) override { advertised.push_back(name); }
    void stopAdvertising() override { ++advertisingStops; }
    bool updateValue(const std::string& central, std::span<const std::uint8_t> value) override {
        if (room && *room == 0) return false;
        if (room) --*room;
        notified[central].emplace_back(value.begin(), value.end());
        return true;
    }

    int adds = 0, removes = 0, advertisingStops = 0;
    std::vector<std::string> advertised;
    std::map<std::string, std::vector<Bytes>> notified;
    std::optional<std::size_t> room;
};

// The controller end of one central: its own session, and the notifications
// it has read so far cut back into frames.
struct Central {
    explicit Central(std::string name) : id(std::move(name)) {}
    std::string id;
    BLESecureSession session{BLERole::controller};
    BLEFrames frames;
    std::size_t read = 0;

    std::vector<Bytes> take(Radio& radio) {
        std::vector<Bytes> out;
        auto& list = radio.notified[id];
        for (; read < list.size(); ++read) {
            for (Bytes& f : frames.append(list[read])) out.push_back(std::move(f));
        }
        return out;
    }
};

struct HostTest : ::testing::Test {
    ManualClock clock;
    PollLoop loop{clock};
    Radio radio;
    std::unique_ptr<BLEHost> host;
    std::vector<BLEStatus> statuses;
    std::vector<std::string> disconnects;
    std::vector<Json> requests;
    std::vector<std::string> codes;
    decltype(BLEHost::onRequest)::Token echo = 0;

    void make(BLEPeerAddressing addressing = BLEPeerAddressing::perCentral) {
        host = std::make_unique<BLEHost>(loop, clock, radio, addressing, "Presenter");
        host->onStatus.listen([this](BLEStatus s) { statuses.push_back(s); });
        host->onDisconnect.listen([this](const std::string& p) { disconnects.push_back(p); });
        echo = host->onRequest.listen([this](const std::string&, const std::string& code, const Json& request) {
            requests.push_back(request);
            codes.push_back(code);
            return std::optional<std::string>(json::dump(Json{{"echo", request}}));
        });
    }

    void SetUp() override { make(); }

    void advertise() {
        host->start();
        host->radioStateChanged(BLERadioState::poweredOn);
        host->serviceAdded(true);
        host->advertisingStarted(true);
    }

    BLEWriteResult send(Central& c, const Bytes& bytes, std::optional<std::size_t> mtu = std::nullopt) {
        return host->write(c.id, true, 0, std::span<const std::uint8_t>(bytes), mtu);
    }

    // Hello both ways; true when the central holds the host's hello.
    void handshake(Central& c) {
        ASSERT_EQ(send(c, BLEProtocol::frame(c.session.hello())), BLEWriteResult::success);
        auto frames = c.take(radio);
        ASSERT_EQ(frames.size(), 1u);
        c.session.acceptHello(frames[0]);
    }

    // One request and its answer, opened by the central.
    Json exchange(Central& c, const Json& request) {
        EXPECT_EQ(send(c, BLEProtocol::frame(c.session.seal(request))), BLEWriteResult::success);
        auto frames = c.take(radio);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? Json() : c.session.open(frames[0]);
    }

    void tick(double seconds) {
        clock.advance(seconds);
        while (loop.runOnce(0)) {
        }
    }
};

TEST_F(HostTest, advertisesOnlyOnceTheRadioIsOnAndTheServiceIsIn) {
    host->start();
    EXPECT_EQ(radio.adds, 0);
    EXPECT_TRUE(statuses.empty());
    host->radioStateChanged(BLERadioState::poweredOn);
    EXPECT_EQ(radio.adds, 1);
    EXPECT_TRUE(statuses.empty());
    host->serviceAdded(true);
    EXPECT_EQ(radio.advertised, std::vector<std::string>{"Presenter"});
    EXPECT_TRUE(statuses.empty());
    host->advertisingStarted(true);
    EXPECT_EQ(statuses, std::vector<BLEStatus>{BLEStatus::ready});

    // Off and on again: the service goes in again and is advertised again.
    host->radioStateChanged(BLERadioState::poweredOff);
    host->radioStateChanged(BLERadioState::poweredOn);
    EXPECT_EQ(radio.adds, 2);

    host->stop();
    EXPECT_EQ(statuses.back(), BLEStatus::switchedOff);
    EXPECT_EQ(radio.removes, 1);
    EXPECT_EQ(radio.advertisingStops, 1);
}

TEST_F(HostTest, failuresToAddOrAdvertiseSayStartFailed) {
    host->start();
    host->radioStateChanged(BLERadioState::poweredOn);
    host->serviceAdded(false);
    EXPECT_EQ(statuses.back(), BLEStatus::startFailed);
    EXPECT_FALSE(host->serviceInPlace());
    host->start();  // a second start while on puts the missing service in
    EXPECT_EQ(radio.adds, 2);
    host->serviceAdded(true);
    host->advertisingStarted(false);
    EXPECT_EQ(statuses.back(), BLEStatus::startFailed);
}

TEST_F(HostTest, radioStatesGiveTheirStatusAndEndEveryPeer) {
    struct Case {
        BLERadioState state;
        BLEStatus status;
    };
    const Case cases[] = {
        {BLERadioState::unknown, BLEStatus::starting},        {BLERadioState::resetting, BLEStatus::starting},
        {BLERadioState::unsupported, BLEStatus::unsupported}, {BLERadioState::unauthorized, BLEStatus::notAllowed},
        {BLERadioState::poweredOff, BLEStatus::radioOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(userText(c.status)));
        make();
        statuses.clear();
        disconnects.clear();
        advertise();
        host->subscribed(centralA);
        host->subscribed(centralB);
        disconnects.clear();
        host->radioStateChanged(c.state);
        EXPECT_EQ(statuses.back(), c.status);
        EXPECT_EQ(host->peerCount(), 0u);
        EXPECT_EQ(disconnects.size(), 2u);
        EXPECT_FALSE(host->serviceInPlace());
    }
    // While switched off the radio says nothing.
    make();
    statuses.clear();
    host->radioStateChanged(BLERadioState::poweredOff);
    EXPECT_TRUE(statuses.empty());
}

TEST(BLEStatusTest, eachStatusHasItsSentence) {
    const std::pair<BLEStatus, std::string_view> cases[] = {
        {BLEStatus::starting, "Starting Bluetooth…"},
        {BLEStatus::unsupported, "This computer doesn't support Bluetooth connections."},
        {BLEStatus::notAllowed,
         "Vellora can't use Bluetooth. Allow it in your system's Bluetooth settings, or ask to be added to the "
         "bluetooth group."},
        {BLEStatus::radioOff, "Bluetooth is turned off on this computer. Turn it on in Settings → Bluetooth."},
        {BLEStatus::startFailed, "Bluetooth couldn't start. Turn Bluetooth connections off, then on again."},
        {BLEStatus::ready,
         "Ready. On your iPhone or iPad, tap Connect, then Use Bluetooth. You'll be asked to allow each device."},
        {BLEStatus::switchedOff, "Bluetooth is off. Turn on Bluetooth connections in Vellora → Connections."},
    };
    for (const auto& [status, sentence] : cases) EXPECT_EQ(userText(status), sentence);
}

TEST_F(HostTest, requestInPiecesIsAnsweredSealedAndChunked) {
    advertise();
    Central a(centralA);
    host->subscribed(a.id);
    ASSERT_EQ(disconnects, std::vector<std::string>{centralA});  // a subscription starts afresh

    // The hello in two writes: the first completes nothing and still succeeds.
    const Bytes hello = BLEProtocol::frame(a.session.hello());
    EXPECT_EQ(send(a, Bytes(hello.begin(), hello.begin() + 3)), BLEWriteResult::success);
    EXPECT_TRUE(radio.notified[a.id].empty());
    EXPECT_EQ(send(a, Bytes(hello.begin() + 3, hello.end()), 182), BLEWriteResult::success);
    auto frames = a.take(radio);
    ASSERT_EQ(frames.size(), 1u);
    a.session.acceptHello(frames[0]);
    EXPECT_EQ(host->sessionBinding(a.id), a.session.binding());

    std::string text(3000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + (i * 7919) % 26);
    const Json request{{"client", "phone"}, {"text", text}};
    const Bytes record = BLEProtocol::frame(a.session.seal(request));
    for (std::size_t at = 0; at < record.size(); at += 100) {
        const Bytes part(record.begin() + std::ptrdiff_t(at),
                         record.begin() + std::ptrdiff_t(std::min(record.size(), at + 100)));
        EXPECT_EQ(send(a, part, 182), BLEWriteResult::success);
        EXPECT_EQ(requests.size(), at + 100 >= record.size() ? 1u : 0u);
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], request);
    EXPECT_EQ(codes[0], a.session.code());
    for (const Bytes& chunk : radio.notified[a.id]) EXPECT_LE(chunk.size(), 182u);
    frames = a.take(radio);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(a.session.open(frames[0]), (Json{{"echo", request}}));
    EXPECT_EQ(exchange(a, Json{{"n", 2}}), (Json{{"echo", {{"n", 2}}}}));
}

TEST_F(HostTest, chunksAreNeverBelowTwentyBytesAndWaitForRoom) {
    struct Case {
        std::optional<std::size_t> maximumUpdate;
        std::size_t chunk;
    };
    for (const Case& c : {Case{std::nullopt, 20}, Case{12, 20}, Case{20, 20}, Case{182, 182}, Case{509, 509}}) {
        make();
        advertise();
        Central a(centralA);
        host->subscribed(a.id);
        ASSERT_EQ(send(a, BLEProtocol::frame(a.session.hello()), c.maximumUpdate), BLEWriteResult::success);
        const auto& sent = radio.notified[a.id];
        ASSERT_FALSE(sent.empty());
        for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i].size(), c.chunk);
        EXPECT_LE(sent.back().size(), c.chunk);
        radio.notified.clear();
    }

    // A full queue keeps the rest in place until the radio has room again.
    make();
    advertise();
    Central a(centralA);
    host->subscribed(a.id);
    radio.room = 1;
    ASSERT_EQ(send(a, BLEProtocol::frame(a.session.hello())), BLEWriteResult::success);
    EXPECT_EQ(host->pendingOutput(a.id), 37u - 20u);
    EXPECT_TRUE(a.take(radio).empty());
    radio.room.reset();
    host->readyToUpdate();
    EXPECT_EQ(host->pendingOutput(a.id), 0u);
    auto frames = a.take(radio);
    ASSERT_EQ(frames.size(), 1u);
    a.session.acceptHello(frames[0]);
    EXPECT_EQ(exchange(a, Json{{"k", 1}}), (Json{{"echo", {{"k", 1}}}}));
}

// Each fault ends the peer that made it, announces it, and leaves the other
// peer's exchange working.
TEST_F(HostTest, everyFaultEndsThatPeerOnly) {
    struct Case {
        const char* name;
        bool handshakeFirst;
        std::function<std::vector<Bytes>(Central&, Radio&)> writes;  // the last one fails
    };
    const auto header = [](std::uint32_t n) {
        return Bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    };
    const Case cases[] = {
        {"frame length 0", false, [&](Central&, Radio&) { return std::vector<Bytes>{header(0)}; }},
        {"frame over the maximum", false, [&](Central&, Radio&) { return std::vector<Bytes>{header(131'073)}; }},
        {"reassembly over its cap", false,
         [&](Central&, Radio&) {
             Bytes first = header(131'072);
             first.resize(100'000, 0x55);
             return std::vector<Bytes>{first, Bytes(31'589, 0x55)};
         }},
        {"hello of 32 bytes", false,
         [&](Central& c, Radio&) {
             Bytes h = c.session.hello();
             h.pop_back();
             return std::vector<Bytes>{BLEProtocol::frame(h)};
         }},
        {"hello of 34 bytes", false,
         [&](Central& c, Radio&) {
             Bytes h = c.session.hello();
             h.push_back(0);
             return std::vector<Bytes>{BLEProtocol::frame(h)};
         }},
        {"all-zero shared secret", false,
         [&](Central&, Radio&) {
             Bytes h(33, 0);
             h[0] = 0x01;
             return std::vector<Bytes>{BLEProtocol::frame(h)};
         }},
        {"record before any hello", false,
         [&](Central&, Radio&) {
             BLESecureSession other{BLERole::host};
             BLESecureSession self{BLERole::controller};
             self.acceptHello(other.hello());
             return std::vector<Bytes>{BLEProtocol::frame(self.seal(Json{{"a", 1}}))};
         }},
        {"second hello", true,
         [&](Central& c, Radio&) { return std::vector<Bytes>{BLEProtocol::frame(c.session.hello())}; }},
        {"skipped counter", true,
         [&](Central& c, Radio&) {
             c.session.seal(Json{{"lost", 1}});
             return std::vector<Bytes>{BLEProtocol::frame(c.session.seal(Json{{"a", 1}}))};
         }},
        {"repeated counter", true,
         [&](Central& c, Radio&) {
             const Bytes first = BLEProtocol::frame(c.session.seal(Json{{"a", 1}}));
             return std::vector<Bytes>{first, first};
         }},
        {"forged tag", true,
         [&](Central& c, Radio&) {
             Bytes f = BLEProtocol::frame(c.session.seal(Json{{"a", 1}}));
             f.back() ^= 0x01;
             return std::vector<Bytes>{f};
         }},
        {"second request while the answer is queued", true,
         [&](Central& c, Radio& r) {
             r.room = 0;
             return std::vector<Bytes>{BLEProtocol::frame(c.session.seal(Json{{"a", 1}})),
                                       BLEProtocol::frame(c.session.seal(Json{{"a", 2}}))};
         }},
        {"two requests in one write", true,
         [&](Central& c, Radio&) {
             Bytes both = BLEProtocol::frame(c.session.seal(Json{{"a", 1}}));
             const Bytes second = BLEProtocol::frame(c.session.seal(Json{{"a", 2}}));
             both.insert(both.end(), second.begin(), second.end());
             return std::vector<Bytes>{both};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        advertise();
        radio.notified.clear();
        Central a(centralA), b(centralB);
        host->subscribed(a.id);
        host->subscribed(b.id);
        handshake(b);
        if (c.handshakeFirst) handshake(a);
        disconnects.clear();
        const std::vector<Bytes> writes = c.writes(a, radio);
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const BLEWriteResult expected = i + 1 == writes.size() ? BLEWriteResult::unlikely : BLEWriteResult::success;
            EXPECT_EQ(send(a, writes[i]), expected) << "write " << i;
        }
        EXPECT_EQ(disconnects, std::vector<std::string>{centralA});
        EXPECT_FALSE(host->hasPeer(a.id));
        EXPECT_EQ(host->sessionBinding(a.id), "");
        radio.room.reset();
        host->readyToUpdate();
        b.take(radio);
        EXPECT_EQ(exchange(b, Json{{"still", true}}), (Json{{"echo", {{"still", true}}}}));
        // Its later writes are refused: it has to subscribe again.
        EXPECT_EQ(send(a, BLEProtocol::frame(a.session.hello())), BLEWriteResult::unlikely);
    }
}

TEST_F(HostTest, refusedWritesKeepThePeer) {
    advertise();
    Central a(centralA);
    host->subscribed(a.id);
    handshake(a);
    disconnects.clear();
    const Bytes bytes{0, 0, 0, 1};
    EXPECT_EQ(host->write(a.id, false, 0, std::span<const std::uint8_t>(bytes)), BLEWriteResult::unlikely);
    EXPECT_EQ(host->write(a.id, true, 4, std::span<const std::uint8_t>(bytes)), BLEWriteResult::unlikely);
    EXPECT_EQ(host->write(a.id, true, 0, std::nullopt), BLEWriteResult::unlikely);
    EXPECT_EQ(host->write(centralB, true, 0, std::span<const std::uint8_t>(bytes)), BLEWriteResult::unlikely);
    EXPECT_TRUE(disconnects.empty());
    EXPECT_EQ(exchange(a, Json{{"k", 1}}), (Json{{"echo", {{"k", 1}}}}));

    host->stop();
    EXPECT_EQ(send(a, bytes), BLEWriteResult::unlikely);
}

TEST_F(HostTest, fourPeersAtMostAndResubscribingStartsOver) {
    advertise();
    const std::string ids[] = {"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000002",
                               "00000000-0000-0000-0000-000000000003", centralA, centralB};
    for (const std::string& id : ids) host->subscribed(id);
    EXPECT_EQ(host->peerCount(), 4u);
    EXPECT_FALSE(host->hasPeer(centralB));

    Central a(centralA);
    handshake(a);
    const std::string binding = host->sessionBinding(a.id);
    disconnects.clear();
    host->subscribed(a.id);  // with four peers the session stays
    EXPECT_EQ(host->sessionBinding(a.id), binding);
    EXPECT_TRUE(disconnects.empty());

    host->unsubscribed(ids[0]);
    EXPECT_EQ(disconnects, std::vector<std::string>{ids[0]});
    host->subscribed(a.id);  // now it starts afresh
    EXPECT_EQ(disconnects.back(), centralA);
    EXPECT_EQ(host->sessionBinding(a.id), "");
    host->subscribed(centralB);
    EXPECT_TRUE(host->hasPeer(centralB));
}

TEST_F(HostTest, silentPeersAreDroppedAfterTwentySeconds) {
    advertise();
    Central a(centralA), b(centralB);
    host->subscribed(a.id);
    host->subscribed(b.id);
    handshake(a);
    disconnects.clear();
    tick(10);
    handshake(b);  // b's own write keeps it; a's notifications do not
    tick(10);      // a silent for exactly 20 s at this tick
    EXPECT_TRUE(host->hasPeer(a.id));
    tick(2);
    EXPECT_EQ(disconnects, std::vector<std::string>{centralA});
    EXPECT_TRUE(host->hasPeer(b.id));
    host->stop();
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(HostTest, withoutARequestHandlerEveryRequestIsDenied) {
    host->onRequest.withdraw(echo);
    advertise();
    Central a(centralA);
    host->subscribed(a.id);
    handshake(a);
    EXPECT_EQ(exchange(a, Json{{"client", "x"}}), (Json{{"admission", "denied"}}));
}

TEST_F(HostTest, bindingTiesTheResumeProofToThisSession) {
    advertise();
    Central a(centralA);
    host->subscribed(a.id);
    EXPECT_EQ(host->sessionBinding(a.id), "");
    handshake(a);
    std::string lower = centralA;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* text : {"", "not a uuid", "0A3F2C1E00005000800000000000000A",
                             "0A3F2C1E-0000-5000-8000-00000000000G", "00000000-0000-0000-0000-000000000009"}) {
        EXPECT_EQ(host->sessionBinding(text), "") << text;
    }
    const std::string binding = host->sessionBinding(lower);
    ASSERT_EQ(binding.size(), 64u);

    const std::string hash = BLEResume::credentialHash("credential");
    const std::string proof = BLEResume::proof(hash, a.session.binding(), BLERole::controller);
    EXPECT_TRUE(BLEResume::verify(proof, hash, binding, BLERole::controller));
    // A new subscription is a new session: the old proof no longer fits.
    host->unsubscribed(a.id);
    radio.notified.clear();
    Central again(centralA);
    host->subscribed(again.id);
    handshake(again);
    EXPECT_FALSE(BLEResume::verify(proof, hash, host->sessionBinding(again.id), BLERole::controller));
}

TEST_F(HostTest, broadcastRadioServesOnePeerAtATime) {
    make(BLEPeerAddressing::broadcast);
    advertise();
    Central a(centralA), b(centralB);
    host->subscribed(a.id);  // the radio cannot name a subscriber; nothing to do
    EXPECT_EQ(host->peerCount(), 0u);
    disconnects.clear();
    handshake(a);
    EXPECT_EQ(disconnects, std::vector<std::string>{centralA});
    EXPECT_EQ(send(b, BLEProtocol::frame(b.session.hello())), BLEWriteResult::unlikely);
    EXPECT_TRUE(host->hasPeer(a.id));
    EXPECT_EQ(exchange(a, Json{{"k", 1}}), (Json{{"echo", {{"k", 1}}}}));

    disconnects.clear();
    host->unsubscribed(b.id);  // one that was never served goes unannounced
    EXPECT_TRUE(disconnects.empty());
    host->unsubscribed(a.id);
    EXPECT_EQ(disconnects, std::vector<std::string>{centralA});
    handshake(b);
    EXPECT_TRUE(host->hasPeer(b.id));
}

TEST(BLEHostName, advertisedNameIsCutToTwentyFourCharacters) {
    struct Case {
        std::string name, advertised;
    };
    const std::string accented = "e\xCC\x81";  // e and a combining acute: one character
    std::string long24, long25;
    for (int i = 0; i < 24; ++i) long24 += accented;
    long25 = long24 + "x";
    const Case cases[] = {
        {"", "Vellora Computer"},
        {"Studio", "Studio"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {long25, long24},
    };
    for (const Case& c : cases) EXPECT_EQ(BLEHost::advertisedName(c.name), c.advertised) << c.name;
}

}  // namespace
}  // namespace vel::test
