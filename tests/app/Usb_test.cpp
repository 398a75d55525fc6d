// The hub's side of a tablet on the USB cable: the code, the bridge's start
// and end, the exchange loop and what each answer does to the hub.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/StatusTexts.h"
#include "app/transports/usb/UsbController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "base/Crypto.h"
#include "connections/participants/RememberedDevices.h"
#include "support/FakeInkOverlay.h"
#include "support/FakeUsbBridge.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::FakeInkOverlay;
using test::FakeUsbBridge;
using test::HubFixture;

Json parsed(const std::string& text) {
    std::optional<Json> value = json::parse(text);
    return value ? *value : Json("<not JSON>");
}

// A device credential: 64 hexadecimal digits.
std::string credentialOf(char digit) {
    return std::string(64, digit);
}

// A device's answer: its session and events, over the cable with a name and
// a credential unless told otherwise.
std::string answer(const std::string& session, Json events = Json::array(), Json extra = Json::object()) {
    Json body = {{"session", session},
                 {"events", std::move(events)},
                 {"transport", "usb"},
                 {"name", "Tab"},
                 {"credential", credentialOf('a')}};
    for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
    if (body["transport"].is_null()) body.erase("transport");
    return json::dump(body);
}

Json penEvents(const std::string& strokeID) {
    return Json::array({toJson(test::penBegin(strokeID)), toJson(test::penEnd(strokeID))});
}

class UsbTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeUsbBridge> bridge = std::make_shared<FakeUsbBridge>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<Hub> hub;

    void SetUp() override { hub = makeHub(ServiceMode::withServices); }

    std::shared_ptr<Hub> makeHub(ServiceMode mode) {
        auto s = services(mode);
        s.usbBridge = bridge;
        s.overlay = overlay;
        auto made = Hub::create(s);
        settle();
        return made;
    }

    UsbController& usb() { return hub->usbController(); }

    void connect(const std::string& code = "123456") {
        usb().setUsbPIN(code);
        usb().connectUSB();
    }
    // Connected, and the device's first answer taken under `session`.
    void connectSession(const std::string& session) {
        connect();
        tick();
        bridge->answer(200, answer(session));
    }
    // One timer tick, and the exchange it sent.
    FakeUsbBridge::Exchange& tick() {
        const std::size_t before = bridge->exchanges.size();
        advance(UsbController::syncInterval, UsbController::syncInterval);
        EXPECT_EQ(bridge->exchanges.size(), before + 1);
        return bridge->exchanges.back();
    }
    Json lastRequest() { return parsed(bridge->exchanges.back().body); }
    bool connected(const std::string& client) {
        const auto& connections = hub->connectionsController().contacts();
        const auto found = connections.find(client);
        return found != connections.end() && found->second.channel == Channel::usb;
    }
};

TEST_F(UsbTest, OnlySixAsciiDigitsStartTheBridge) {
    struct Case {
        const char* name;
        std::string typed;
        std::string kept;
        bool starts;
    };
    const std::vector<Case> cases{
        {"PlainDigits", "123456", "123456", true},
        {"ThreePairs", "12 34 56", "123456", true},
        {"FiveDigits", "12345", "12345", false},
        {"SevenDigits", "1234567", "1234567", false},
        {"ArabicIndic", "\u0661\u0662\u0663\u0664\u0665\u0666", "", false},
        {"FullWidth", "\uff11\uff12\uff13\uff14\uff15\uff16", "", false},
        {"FiveAndASuperscript", "12345\u00b2", "12345", false},
        {"FiveAndAFraction", "12345\u00bd", "12345", false},
        {"MixedScripts", "123\u0664\u0665\u0666", "123", false},
        {"HeaderInjection", "123456\r\nX-Other: 1", "1234561", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t launches = bridge->launches.size();
        connect(c.typed);
        EXPECT_EQ(usb().usbPIN.get(), c.kept);
        EXPECT_EQ(bridge->launches.size(), launches + (c.starts ? 1 : 0));
        EXPECT_EQ(usb().usbStatus.get(), c.starts ? UsbStatus::waiting : UsbStatus::codeRequest);
        usb().disconnectUSB();
    }
}

TEST_F(UsbTest, TheCodeIsKeptInTheSecretStoreAndNeverInTheSettings) {
    connect("654 321");
    const SecretStore::ReadResult kept = secrets->read(ownSecretService, UsbController::usbCodeAccount);
    ASSERT_EQ(kept.status, SecretStore::ReadStatus::found);
    EXPECT_EQ(toString(kept.bytes), "654321");
    EXPECT_FALSE(settings::stringValue(settings, UsbController::usbLastCodeKey).has_value());
    // The next run starts with it.
    hub.reset();
    hub = makeHub(ServiceMode::withServices);
    EXPECT_EQ(usb().usbPIN.get(), "654321");
}

TEST_F(UsbTest, AMissingOrFailingBridgeSaysSoAndNothingRuns) {
    bridge->present = false;
    connect();
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::missingBridge);
    bridge->present = true;
    bridge->launchFails = true;
    connect();
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::launchFailed);
    EXPECT_FALSE(usb().tunnelRunning());
    advance(1);
    EXPECT_TRUE(bridge->exchanges.empty());
}

TEST_F(UsbTest, AtMostOneExchangeIsInFlight) {
    connect();
    FakeUsbBridge::Exchange& first = tick();
    EXPECT_EQ(first.code, "123456");
    advance(1);
    EXPECT_EQ(bridge->exchanges.size(), 1u);
    bridge->answer(200, answer("S1"));
    tick();
    EXPECT_EQ(bridge->exchanges.size(), 2u);
}

TEST_F(UsbTest, TheFirstAnswerOverTheCableAdmitsTheDeviceAndItsEventsAreApplied) {
    connect();
    tick();
    const Json first = lastRequest();
    EXPECT_EQ(first["state"]["admission"], "identifying");
    EXPECT_EQ(first["session"], "");
    EXPECT_EQ(first["ack"], 0);
    EXPECT_TRUE(first["networkURLs"].is_array());

    bridge->answer(200, answer("S1", penEvents("s1"), {{"name", "Ana"}, {"knownImage", "img"}, {"knownPreview", 4}}));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::connected);
    EXPECT_TRUE(usb().usbConnected());
    EXPECT_TRUE(connected("tablet-S1"));
    const ControllerParticipant* entry = hub->participants().find("tablet-S1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "Ana");
    EXPECT_EQ(entry->device, "iPad / iPhone");
    EXPECT_EQ(entry->channel, Channel::usb);
    ASSERT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_EQ(usb().usbAck(), 2);
    EXPECT_EQ(usb().usbKnownImage(), "img");
    EXPECT_EQ(usb().usbKnownPreview(), 4);

    tick();
    const Json next = lastRequest();
    EXPECT_EQ(next["state"]["admission"], "approved");
    EXPECT_TRUE(next["state"].contains("strokes"));
    EXPECT_EQ(next["ack"], 2);
    EXPECT_EQ(next["session"], "S1");
}

// The tablet's documents carry the outcome of what it asked for (a copy, a
// save, a refused screen dialog's reason), never another device's.
TEST_F(UsbTest, TheTabletReadsItsOwnOutcomeAndNoOtherDevicesOne) {
    connectSession("S1");
    ASSERT_TRUE(connected("tablet-S1"));
    tick();
    const Json general = lastRequest()["state"]["notice"];
    EXPECT_TRUE(general.is_string());
    bridge->answer(200, answer("S1"));

    hub->showOutcome("phone-1", Notice::about(Notice::Kind::savedToLibrary, "phone plan"));
    tick();
    EXPECT_EQ(lastRequest()["state"]["notice"], general);
    bridge->answer(200, answer("S1"));

    hub->showOutcome("tablet-S1", Notice::about(Notice::Kind::savedToLibrary, "tablet plan"));
    tick();
    EXPECT_EQ(lastRequest()["state"]["notice"], noticeText(Notice::about(Notice::Kind::savedToLibrary, "tablet plan")));
}

TEST_F(UsbTest, ALaterSessionIsTrustedOnlyWhenRemembered) {
    connectSession("S1");
    ASSERT_EQ(usb().usbStatus.get(), UsbStatus::connected);
    tick();
    bridge->answer(200, answer("S2", penEvents("s2"), {{"credential", credentialOf('2')}}));
    EXPECT_EQ(usb().usbSession(), "S2");
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::removed);
    EXPECT_TRUE(hub->model().strokes().empty());
    EXPECT_FALSE(connected("tablet-S2"));
    // A new session starts its acknowledgements over.
    tick();
    EXPECT_EQ(lastRequest()["ack"], 0);
    EXPECT_EQ(lastRequest()["state"]["admission"], "denied");

    hub->rememberedDevices()->rememberCredential("tablet-S3", credentialOf('3'), "Tab", "iPad");
    bridge->answer(200, answer("S3", penEvents("s3"), {{"credential", credentialOf('3')}}));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::connected);
    EXPECT_EQ(hub->model().strokes().size(), 1u);
}

TEST_F(UsbTest, AnswersThatAreNotUsableFailTheExchange) {
    struct Case {
        const char* name;
        std::optional<UsbBridgePort::Reply> reply;
    };
    auto reply = [](int status, const std::string& body) {
        return std::optional<UsbBridgePort::Reply>(UsbBridgePort::Reply{status, Bytes(body.begin(), body.end())});
    };
    const std::vector<Case> cases{
        {"NoAnswer", std::nullopt},
        {"ServerError", reply(500, answer("S1"))},
        {"EmptyBody", reply(200, "")},
        {"NotJson", reply(200, "{\"session\":")},
        {"NotAnObject", reply(200, "[]")},
        {"NoEvents", reply(200, R"({"session":"S1","transport":"usb"})")},
        {"SessionNotAString", reply(200, R"({"session":1,"events":[],"transport":"usb"})")},
        {"EventsNotAList", reply(200, R"({"session":"S1","events":{},"transport":"usb"})")},
        {"EventWithoutKind", reply(200, R"({"session":"S1","events":[{"id":1}],"transport":"usb"})")},
    };
    connectSession("S1");
    ASSERT_TRUE(connected("tablet-S1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tick();
        bridge->answer(c.reply);
        EXPECT_EQ(usb().usbStatus.get(), UsbStatus::waiting);
        EXPECT_FALSE(connected("tablet-S1"));
        EXPECT_EQ(usb().usbSession(), "S1");
        tick();
        bridge->answer(200, answer("S1"));
        EXPECT_TRUE(connected("tablet-S1"));
    }
}

TEST(UsbStatusTest, EachStatusHasItsSentence) {
    const std::pair<UsbStatus, std::string_view> cases[] = {
        {UsbStatus::off, "USB is off."},
        {UsbStatus::stopped, "USB is off. Other connections stay connected."},
        {UsbStatus::codeRequest, "Type the 6-digit code shown on your iPhone or iPad."},
        {UsbStatus::missingBridge,
         "Vellora is missing the part it needs for USB. Download Vellora again from vellora.example."},
        {UsbStatus::launchFailed, "USB couldn't start. Quit and reopen Vellora, then click Connect again."},
        {UsbStatus::waiting, "Waiting for your iPhone or iPad. Open Vellora on it and keep the cable plugged in."},
        {UsbStatus::noDevice,
         "No iPhone or iPad found on the cable. Use a cable that carries data and plug it straight into this "
         "computer. Unlock the device, and tap Trust if it asks. If your computer asks to allow the accessory, click "
         "Allow."},
        {UsbStatus::refused,
         "Your iPhone or iPad is plugged in, but Vellora isn't answering on it. Open Vellora on the device, keep it "
         "on screen, and tap Connect, then USB cable. If it asks to trust this computer, tap Trust."},
        {UsbStatus::usbmuxd,
         "Linux isn't letting Vellora reach USB devices right now. Unplug the cable, plug it in again, then click "
         "Connect."},
        {UsbStatus::codeMismatch, "That code doesn't match. Type the 6-digit code shown on your iPhone or iPad."},
        {UsbStatus::connected, "Connected with a USB cable. Ready to draw."},
        {UsbStatus::removed, "This device was removed. Click Connect to connect it again."},
        {UsbStatus::standingBy, "USB is standing by. This device is using Wi-Fi or Bluetooth."},
        {UsbStatus::bridgeEnded, "USB stopped. Unplug the cable, plug it in again, then click Connect."},
    };
    for (const auto& [status, sentence] : cases) EXPECT_EQ(userText(status), sentence);
}

// `count` undo commands as a device's answer writes them, made as text: a
// hostile tablet sends hundreds of thousands in one answer.
std::string undoAnswer(const std::string& session, std::size_t count) {
    std::string events = "[";
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1) events += ',';
        events += R"({"id":)" + std::to_string(i) + R"(,"kind":"undo"})";
    }
    events += ']';
    const std::string rest = answer(session);
    // The answer's own events (none) give way to these.
    const std::string none = R"("events":[])";
    const std::size_t at = rest.find(none);
    return rest.substr(0, at) + R"("events":)" + events + rest.substr(at + none.size());
}

// The cable takes what the network takes in one request: as many events as
// a batch there may hold, in no more bytes than an envelope there may carry.
// A batch over the count is turned away as on the network (the device stays
// connected, nothing of it is applied or acknowledged), without its events
// being built; an answer over the size is not read at all.
TEST_F(UsbTest, AnAnswerIsHeldToTheNetworksLimitsForOneRequest) {
    const std::size_t limit = UsbController::channel.batchLimit;
    ASSERT_EQ(limit, networkChannel.batchLimit);
    struct Case {
        const char* name;
        std::string body;
        UsbStatus status;
        std::int64_t ack;
    };
    const std::string tooLarge =
        answer("S1", Json::array(), {{"name", std::string(UsbController::maxAnswerBytes, 'x')}});
    const Case cases[] = {
        {"one over the count", undoAnswer("S1", limit + 1), UsbStatus::connected, 0},
        {"many times the count", undoAnswer("S1", 200'000), UsbStatus::connected, 0},
        {"over the size", tooLarge, UsbStatus::waiting, 0},
        {"at the count", undoAnswer("S1", limit), UsbStatus::connected, static_cast<std::int64_t>(limit)},
    };
    connectSession("S1");
    ASSERT_TRUE(connected("tablet-S1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tick();
        bridge->answer(200, c.body);
        EXPECT_EQ(usb().usbStatus.get(), c.status);
        EXPECT_EQ(usb().usbAck(), c.ack);
        EXPECT_EQ(hub->participants().admission("tablet-S1", credentialOf('a')), AdmissionStatus::approved);
        tick();
        bridge->answer(200, answer("S1"));
        EXPECT_TRUE(connected("tablet-S1"));
    }
}

TEST_F(UsbTest, AFailedExchangeAdvisesFromTheBridgesLastWord) {
    struct Case {
        const char* word;
        UsbStatus advice;
    };
    const std::vector<Case> cases{
        {"no-device", UsbStatus::noDevice}, {"refused", UsbStatus::refused},       {"usbmuxd", UsbStatus::usbmuxd},
        {"connected", UsbStatus::waiting},  {"something-new", UsbStatus::waiting},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        bridge->launches.back().onStatus(c.word);
        tick();
        bridge->answer(std::nullopt);
        EXPECT_EQ(usb().usbStatus.get(), c.advice);
    }
}

TEST_F(UsbTest, AWrongCodeDropsTheConnectionUntilTheNextGoodAnswer) {
    connectSession("S1");
    tick();
    bridge->answer(403, "");
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::codeMismatch);
    EXPECT_FALSE(connected("tablet-S1"));
    tick();
    bridge->answer(200, answer("S1"));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::connected);
    EXPECT_TRUE(connected("tablet-S1"));
}

TEST_F(UsbTest, ADeviceOnAnotherTransportOnlyStandsBy) {
    connect();
    tick();
    bridge->answer(200, answer("S1", penEvents("s1"), {{"transport", "USB"}}));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::standingBy);
    EXPECT_EQ(usb().usbSession(), "S1");
    EXPECT_EQ(hub->participants().find("tablet-S1"), nullptr);
    EXPECT_TRUE(hub->model().strokes().empty());
    tick();
    bridge->answer(200, answer("S1", Json::array(), {{"transport", nullptr}}));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::standingBy);
}

TEST_F(UsbTest, ABridgeThatEndsStopsTheLoopAndItsLateAnswerChangesNothing) {
    connect();
    tick();
    bridge->launches.back().onExit();
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::bridgeEnded);
    EXPECT_FALSE(usb().tunnelRunning());
    // The exchange that was under way fails as the bridge goes; the
    // presenter still reads why USB stopped.
    bridge->answer(std::nullopt);
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::bridgeEnded);
    advance(1);
    EXPECT_EQ(bridge->exchanges.size(), 1u);
}

TEST_F(UsbTest, AReplacedBridgesWordsEndAndAnswersAreIgnored) {
    connect();
    tick();
    FakeUsbBridge::Launch old = bridge->launches.back();
    connect();
    EXPECT_TRUE(*old.terminated);
    ASSERT_EQ(bridge->launches.size(), 2u);
    // The old bridge's answer, word and end arrive late.
    bridge->answer(200, answer("OLD", penEvents("old")));
    old.onStatus("no-device");
    old.onExit();
    EXPECT_EQ(usb().usbSession(), "");
    EXPECT_EQ(usb().usbHelperStatus(), "");
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::waiting);
    EXPECT_TRUE(usb().tunnelRunning());
    EXPECT_TRUE(hub->model().strokes().empty());
    tick();
    bridge->answer(std::nullopt);
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::waiting);
}

TEST_F(UsbTest, StoppingUsbEndsTheBridgeAndLateAnswersChangeNothing) {
    connectSession("S1");
    tick();
    usb().disconnectUSB();
    EXPECT_TRUE(*bridge->launches.back().terminated);
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::stopped);
    EXPECT_FALSE(connected("tablet-S1"));
    bridge->answer(200, answer("S1", penEvents("late")));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::stopped);
    EXPECT_TRUE(hub->model().strokes().empty());
    advance(1);
    EXPECT_EQ(bridge->exchanges.size(), 2u);
}

TEST_F(UsbTest, AnswersAfterTheHubIsGoneReachNothing) {
    connect();
    tick();
    FakeUsbBridge::Launch launch = bridge->launches.back();
    hub.reset();
    bridge->answer(200, answer("S1"));
    launch.onStatus("refused");
    launch.onExit();
    SUCCEED();
}

}  // namespace
}  // namespace vel
