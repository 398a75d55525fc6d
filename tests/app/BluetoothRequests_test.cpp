#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "connections/bluetooth/BLEResume.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "connections/participants/RememberedDevices.h"
#include "drawing/DrawingRecords.h"
#include "support/HubFixture.h"

namespace vel::test {
namespace {

constexpr const char* peer = "0A3F2C1E-0000-5000-8000-00000000000A";

// The hub behind a radio whose sessions are real: each new session is a host
// and controller pair that completed their handshake, so bindings and codes
// are the ones a device would see.
struct BluetoothRequestsTest : ::testing::Test, HubFixture {
    std::shared_ptr<FakeBluetooth> radio = std::make_shared<FakeBluetooth>();
    std::shared_ptr<Hub> hub;
    std::unique_ptr<BLESecureSession> host, controller;
    const std::string credential = std::string(64, 'c');

    void SetUp() override {
        auto s = services();
        s.bluetooth = radio;
        hub = Hub::create(s);
        newSession();
    }

    void newSession() {
        host = std::make_unique<BLESecureSession>(BLERole::host);
        controller = std::make_unique<BLESecureSession>(BLERole::controller);
        host->acceptHello(controller->hello());
        controller->acceptHello(host->hello());
        radio->bindings[peer] = host->binding();
    }

    Json ask(const Json& request) {
        return json::parse(*radio->answerRequest(peer, host->code(), request)).value_or(Json("<not JSON>"));
    }

    Json pairing(Json extra = Json::object()) {
        Json r{{"client", "ipad"}, {"credential", credential}, {"name", "Ana"}};
        r.update(extra);
        return r;
    }

    static Json strokes(int commands) {
        Json events = Json::array();
        for (int i = 0; i < commands; i += 2) {
            InkCommand begin = penBegin("s" + std::to_string(i));
            begin.id = i + 1;
            events.push_back(toJson(begin));
            if (i + 1 < commands) {
                InkCommand end = penEnd("s" + std::to_string(i));
                end.id = i + 2;
                events.push_back(toJson(end));
            }
        }
        return events;
    }

    void approve() {
        ASSERT_EQ(ask(pairing())["admission"], "pending");
        hub->connectionsController().approveController("ipad", ConnectionsController::Remember::never);
    }
};

TEST_F(BluetoothRequestsTest, refusalsAreAdmissionReplies) {
    struct Case {
        const char* name;
        Json request;
        const char* admission;
    };
    const Case cases[] = {
        {"no client", Json{{"credential", credential}}, "nameRequired"},
        {"client not text", Json{{"client", 7}, {"credential", credential}}, "nameRequired"},
        {"no credential", Json{{"client", "ipad"}}, "nameRequired"},
        {"proof but no remembered device", Json{{"client", "ipad"}, {"resumeProof", std::string(64, '0')}},
         "nameRequired"},
        {"a new device waits for the presenter", pairing(), "pending"},
        {"not an object", Json::array(), "nameRequired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = ask(c.request);
        EXPECT_EQ(reply["admission"], c.admission);
        EXPECT_EQ(reply["instance"], hub->instance);
    }
    // The pairing code the presenter compares is the session's code.
    const ControllerParticipant* entry = hub->participants().find("ipad");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pairingCode, host->code());
    EXPECT_EQ(entry->channel, Channel::bluetooth);
    EXPECT_EQ(hub->bluetoothController().bluetoothClients().at(peer), "ipad");
}

TEST_F(BluetoothRequestsTest, approvedBatchesUpToSixtyFourAreApplied) {
    approve();
    struct Case {
        const char* name;
        Json extra;
        const char* admission;  // "" for the state document
        std::size_t strokesAfter;
    };
    const Case cases[] = {
        {"no events", Json::object(), "denied", 0},
        {"events not a list", Json{{"events", "pen"}}, "denied", 0},
        {"65 commands", Json{{"events", strokes(65)}}, "denied", 0},
        {"another run's batch", Json{{"events", strokes(2)}, {"instance", "0000"}}, "", 0},
        {"64 commands", Json{{"events", strokes(64)}, {"instance", hub->instance}}, "", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = ask(pairing(c.extra));
        if (*c.admission) {
            EXPECT_EQ(reply["admission"], c.admission);
        } else {
            EXPECT_EQ(reply.value("admission", "approved"), "approved");
            EXPECT_EQ(reply["bluetoothOnly"], true);
        }
        EXPECT_EQ(hub->model().strokes().size(), c.strokesAfter);
        if (std::string(c.name) == "another run's batch") {
            EXPECT_EQ(reply["resetInput"], true);
            EXPECT_EQ(reply["ack"], 0);
        }
        if (std::string(c.name) == "64 commands") {
            EXPECT_EQ(reply["ack"], 64);
            EXPECT_EQ(reply["resetInput"], false);
        }
    }
    // The revision the device already holds leaves the strokes out.
    const Json known = ask(pairing({{"events", Json::array()}, {"knownRevision", hub->model().revision()}}));
    EXPECT_FALSE(known.contains("strokes"));
    EXPECT_EQ(hub->connectionsController().contacts().count("ipad"), 1u);
}

TEST_F(BluetoothRequestsTest, rememberedDeviceResumesOnThisSessionOnly) {
    const std::string hash = BLEResume::credentialHash(credential);
    hub->rememberedDevices()->remember("ipad", hash, "Ana", "iPad", clock.now());
    hub->connectionsController().rememberedChanged();

    const Json wrong = ask({{"client", "ipad"}, {"resumeProof", BLEResume::proof(hash, "x", BLERole::controller)}});
    EXPECT_EQ(wrong["admission"], "nameRequired");

    const std::string proof = BLEResume::proof(hash, controller->binding(), BLERole::controller);
    const Json resumed = ask({{"client", "ipad"}, {"resumeProof", proof}});
    EXPECT_EQ(resumed["admission"], "approved");
    EXPECT_TRUE(BLEResume::verify(resumed["hostProof"].get<std::string>(), hash, controller->binding(), BLERole::host));
    EXPECT_EQ(hub->bluetoothController().bluetoothResumed().at(peer),
              (BluetoothController::BluetoothResume{"ipad", host->binding()}));
    // With the credential on the same session: in without asking.
    const Json registered = ask(pairing({{"events", Json::array()}, {"resumeProof", "ignored"}}));
    EXPECT_EQ(registered.value("admission", "approved"), "approved");
    EXPECT_EQ(registered["bluetoothOnly"], true);
    EXPECT_TRUE(hub->participants().find("ipad")->status == ParticipantStatus::approved);

    // The same resumption entry on a new session vouches for nothing.
    hub->participants().forget("ipad");
    newSession();
    EXPECT_EQ(ask(pairing())["admission"], "pending");
}

// A device back on a new session hears how what it asked for went, as it
// would have on the old one, and nothing of what another device asked for.
TEST_F(BluetoothRequestsTest, aResumedDeviceReadsItsOwnOutcomeAndNoOtherDevicesOne) {
    approve();
    const std::string hash = BLEResume::credentialHash(credential);
    const auto resumeOnANewSession = [&] {
        newSession();
        const Json reply = ask(
            {{"client", "ipad"}, {"resumeProof", BLEResume::proof(hash, controller->binding(), BLERole::controller)}});
        EXPECT_EQ(reply["admission"], "approved");
        return reply.value("notice", "<none>");
    };

    hub->showOutcome("phone", Notice::about(Notice::Kind::savedToLibrary, "phone plan"));
    EXPECT_EQ(resumeOnANewSession(), deviceNotice(*hub));

    const Notice own = Notice::about(Notice::Kind::savedToLibrary, "ipad plan");
    hub->showOutcome("ipad", own);
    EXPECT_EQ(resumeOnANewSession(), noticeText(own));
    hub->showOutcome("phone", Notice::about(Notice::Kind::savedToLibrary, "a later phone plan"));
    EXPECT_EQ(resumeOnANewSession(), noticeText(own));
}

TEST_F(BluetoothRequestsTest, resumptionNeedsASession) {
    // Without a session the resumption has nothing to bind to.
    radio->bindings.clear();
    EXPECT_EQ(ask({{"client", "ipad"}, {"resumeProof", std::string(64, 'a')}})["admission"], "nameRequired");
}

}  // namespace
}  // namespace vel::test
