// Every transport a device can use reaches the hub through the one device
// API, so its rules hold on each alike: ids the hub keeps for its own inputs,
// batches made for an earlier run of the computer, events already applied,
// and each device hearing how what it asked for went.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/ScreenshotCopier.h"
#include "app/ports/ScreenCapture.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "base/SerialQueue.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "connections/protocol/Wire.h"
#include "support/FakeBluetooth.h"
#include "support/FakeLiveView.h"
#include "support/FakeUsbBridge.h"
#include "support/HubFixture.h"
#include "support/LiveViewScenes.h"

namespace vel {
namespace {

using test::bodyOf;
using test::FakeBluetooth;
using test::FakeInkOverlay;
using test::FakeScreens;
using test::FakeUsbBridge;
using test::HubFixture;
using test::text;

enum class Road { encryptedChannel, plainGuest, thisComputer, bluetooth, usb };

std::string_view nameOf(Road road) {
    switch (road) {
        case Road::encryptedChannel:
            return "encrypted Wi-Fi channel";
        case Road::plainGuest:
            return "plain browser guest";
        case Road::thisComputer:
            return "this computer's canvas window";
        case Road::bluetooth:
            return "Bluetooth";
        case Road::usb:
            return "USB cable";
    }
    return "?";
}

constexpr Road everyRoad[] = {Road::encryptedChannel, Road::plainGuest, Road::thisComputer, Road::bluetooth, Road::usb};
constexpr const char* peer = "0A3F2C1E-0000-5000-8000-00000000000B";
using test::credentialC;

// One finished pen stroke under event ids `first` and `first + 1`.
Json stroke(const std::string& strokeID, std::int64_t first) {
    InkCommand begin = test::penBegin(strokeID);
    begin.id = first;
    InkCommand end = test::penEnd(strokeID);
    end.id = first + 1;
    return Json::array({toJson(begin), toJson(end)});
}

// A screen that is never read, and says why in the words the test gives it.
class UnreadScreen final : public ScreenCapture {
public:
    bool allowed() const override { return true; }
    bool leavesOutOwnWindows() const override { return true; }
    std::optional<RgbaImage> capture(std::uint32_t) override { return std::nullopt; }
    std::optional<RgbaImage> read(std::uint32_t, std::string& problem) override {
        problem = why;
        return std::nullopt;
    }
    std::string why;
};

class DeviceRoadsTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<UnreadScreen> capture = std::make_shared<UnreadScreen>();
    std::shared_ptr<FakeBluetooth> radio = std::make_shared<FakeBluetooth>();
    std::shared_ptr<FakeUsbBridge> bridge = std::make_shared<FakeUsbBridge>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<test::FakeLiveView> live = std::make_shared<test::FakeLiveView>();
    std::shared_ptr<Hub> hub;
    std::unique_ptr<BLESecureSession> host, controller;
    std::unique_ptr<LANClient> phone;

    void SetUp() override {
        HubServices s = services(ServiceMode::withServices);
        s.overlay = overlay;
        s.bluetooth = radio;
        s.usbBridge = bridge;
        s.liveView = live;
        auto screens = std::make_shared<FakeScreens>();
        screens->list = {Screen{.id = 42, .name = "Screen", .frame = {0, 0, 1280, 800}}};
        s.screens = screens;
        s.desktop.screenCapture = capture;
        s.desktop.imageQueue = std::make_shared<InlineSerialQueue>();
        hub = Hub::create(s);
        settle();
        hub->plainGuestsController().setPlainGuests(true);
        if (!hub->localWindowController().localControllerActive())
            hub->localWindowController().beginLocalControllerSession();
        host = std::make_unique<BLESecureSession>(BLERole::host);
        controller = std::make_unique<BLESecureSession>(BLERole::controller);
        host->acceptHello(controller->hello());
        controller->acceptHello(host->hello());
        radio->bindings[peer] = host->binding();
        phone = std::make_unique<LANClient>(hub->secureLAN().publicKey());
        hub->usbController().setUsbPIN("123456");
        hub->usbController().connectUSB();
    }

    // The id the hub knows the device by: USB devices get the hub's own.
    static std::string participantOf(Road road, const std::string& client) {
        return road == Road::usb ? std::string(wire::client::usbPrefix) + client : client;
    }

    // One batch with the device's name from `client` over `road`; the reply
    // as the device reads it (USB: the document of the next exchange).
    Json send(Road road, const std::string& client, const Json& events, Json extra = Json::object()) {
        Json body{{"client", client}, {"credential", credentialC}, {"name", "Ana"}, {"events", events}};
        body.update(extra);
        switch (road) {
            case Road::encryptedChannel:
            case Road::plainGuest:
            case Road::thisComputer: {
                std::optional<HTTPResponse> answered;
                post(road, body, answered);
                return answered ? readReply(road, *answered) : Json("<no reply yet>");
            }
            case Road::bluetooth:
                return json::parse(*radio->answerRequest(peer, host->code(), body)).value_or(Json("<not JSON>"));
            case Road::usb: {
                advance(UsbController::syncInterval, UsbController::syncInterval);
                body["session"] = client;
                body["transport"] = "usb";
                bridge->answer(200, body.dump());
                advance(UsbController::syncInterval, UsbController::syncInterval);
                std::optional<Json> next = json::parse(bridge->exchanges.back().body);
                return next ? (*next)["state"] : Json("<no exchange>");
            }
        }
        return Json();
    }

    // The events request `body` over one of the roads that speak HTTP;
    // `answered` gets the reply whenever the hub writes it.
    void post(Road road, const Json& body, std::optional<HTTPResponse>& answered) {
        const HTTPServer::Reply keep = [&answered](HTTPResponse response) { answered = std::move(response); };
        switch (road) {
            case Road::encryptedChannel: {
                Json inner{{"method", "POST"},
                           {"path", "/api/events"},
                           {"token", hub->accessToken()},
                           {"credential", credentialC},
                           {"body", body}};
                HTTPRequest r = network("/api/secure");
                r.body = toBytes(phone->seal(inner));
                hub->handle(r, keep);
                return;
            }
            case Road::plainGuest: {
                // A browser guest joins before its batches count.
                HTTPRequest join = network("/plain/api/join");
                join.query["t"] = hub->plainGuestsController().plainToken();
                join.headers["x-vellora-controller"] = credentialC;
                join.body =
                    toBytes(Json{{"client", body["client"]}, {"credential", credentialC}, {"name", "Ana"}}.dump());
                hub->handle(join);
                HTTPRequest r = network("/plain/api/events");
                r.query["t"] = hub->plainGuestsController().plainToken();
                r.headers["x-vellora-controller"] = credentialC;
                r.body = toBytes(body.dump());
                hub->handle(r, keep);
                return;
            }
            case Road::thisComputer: {
                HTTPRequest r;
                r.method = "POST";
                r.path = "/api/events";
                r.loopback = true;
                r.headers["host"] = "127.0.0.1:49217";
                r.query["token"] = hub->accessToken();
                r.headers["x-vellora-owner"] = hub->localWindowController().ownerKey();
                r.body = toBytes(body.dump());
                hub->localWindowController().handleTrusted(r, keep);
                return;
            }
            case Road::bluetooth:
            case Road::usb:
                break;
        }
        ADD_FAILURE() << nameOf(road) << " does not speak HTTP";
    }

    // The reply's body as the device reads it.
    Json readReply(Road road, const HTTPResponse& response) const {
        if (road != Road::encryptedChannel) return bodyOf(response);
        if (response.status != 200) return Json{{"status", response.status}};
        const std::optional<Json> opened = phone->open(text(response.body()), phone->sequence());
        return opened ? opened->value("body", Json()) : Json("<sealed reply unreadable>");
    }

    HTTPRequest network(std::string path) const {
        HTTPRequest r;
        r.method = "POST";
        r.path = std::move(path);
        r.loopback = false;
        r.headers["host"] = "192.168.1.20:49217";
        return r;
    }

    // Lets the device in: the computer's own window and the first USB
    // device are in already; the rest wait for the presenter.
    void admit(Road road, const std::string& client) {
        send(road, client, Json::array());
        const std::string id = participantOf(road, client);
        if (hub->participants().find(id) &&
            hub->participants().admission(id, credentialC) != AdmissionStatus::approved) {
            hub->connectionsController().approveController(id, ConnectionsController::Remember::never);
        }
        ASSERT_EQ(hub->participants().admission(id, credentialC), AdmissionStatus::approved) << nameOf(road);
    }

    bool waitingToBeAllowed(const std::string& id) {
        for (const ControllerParticipant& p : hub->connectionsController().waitingPeople.get()) {
            if (p.id == id) return true;
        }
        return false;
    }
};

TEST_F(DeviceRoadsTest, NoGuestTakesAnIdTheHubKeepsForItsOwnInputs) {
    const std::string reserved[] = {std::string(wire::client::local), std::string(wire::client::mouse), "tablet-x"};
    for (Road road : everyRoad) {
        if (road == Road::thisComputer) continue;  // the presenter's own window is "local"
        for (const std::string& id : reserved) {
            SCOPED_TRACE(std::string(nameOf(road)) + " claiming " + id);
            const std::size_t strokesBefore = hub->model().strokes().size();
            const Json reply = send(road, id, stroke("s-" + id, 1));
            EXPECT_FALSE(waitingToBeAllowed(id));
            if (road == Road::usb) {
                // The cable's device always has an id of the hub's making.
                const ControllerParticipant* entry = hub->participants().find("tablet-" + id);
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->channel, Channel::usb);
                continue;
            }
            EXPECT_EQ(hub->model().strokes().size(), strokesBefore);
            EXPECT_EQ(reply.value("admission", ""), wire::admission::nameRequired) << reply.dump();
            const ControllerParticipant* entry = hub->participants().find(id);
            EXPECT_TRUE(entry == nullptr || entry->channel == Channel::local);
        }
    }
}

TEST_F(DeviceRoadsTest, ABatchMadeForAnEarlierRunIsNotApplied) {
    for (Road road : everyRoad) {
        SCOPED_TRACE(nameOf(road));
        const std::string client = "stale-" + std::to_string(static_cast<int>(road));
        admit(road, client);
        const std::size_t strokesBefore = hub->model().strokes().size();
        const Json reply = send(road, client, stroke("old", 1), Json{{"instance", "an-earlier-run"}});
        EXPECT_EQ(hub->model().strokes().size(), strokesBefore);
        if (road == Road::usb) continue;  // the cable's reply is the next exchange's document
        EXPECT_EQ(reply.value("resetInput", false), true) << reply.dump();
        EXPECT_EQ(reply.value("ack", -1), 0);

        send(road, client, stroke("current", 1), Json{{"instance", hub->instance}});
        EXPECT_EQ(hub->model().strokes().size(), strokesBefore + 1);
    }
}

TEST_F(DeviceRoadsTest, EventsAlreadyAppliedAreAcknowledgedAndNotAppliedAgain) {
    for (Road road : everyRoad) {
        SCOPED_TRACE(nameOf(road));
        const std::string client = "ids-" + std::to_string(static_cast<int>(road));
        admit(road, client);
        const std::size_t strokesBefore = hub->model().strokes().size();
        send(road, client, stroke("first", 1));
        const Json again = send(road, client, stroke("first-resent", 1));
        EXPECT_EQ(hub->model().strokes().size(), strokesBefore + 1);
        EXPECT_EQ(test::acknowledgedID(*hub, participantOf(road, client)), 2);
        if (road != Road::usb) EXPECT_EQ(again.value("ack", -1), 2) << again.dump();
    }
}

TEST_F(DeviceRoadsTest, ABluetoothBatchOverItsLimitIsRefusedAfterTheDeviceIsKnown) {
    admit(Road::bluetooth, "big");
    Json events = Json::array();
    for (int i = 1; i <= static_cast<int>(BluetoothController::channel.batchLimit) + 1; ++i) {
        InkCommand undo;
        undo.kind = "undo";
        undo.id = i;
        events.push_back(toJson(undo));
    }
    EXPECT_EQ(send(Road::bluetooth, "big", events).value("admission", ""), wire::admission::denied);
    EXPECT_EQ(hub->participants().admission("big", credentialC), AdmissionStatus::approved);
    EXPECT_EQ(test::acknowledgedID(*hub, "big"), 0);
}

// A copy of the screen that fails tells the device that asked for it why,
// on whichever road it came; every other device keeps reading the notice
// all of them read.
TEST_F(DeviceRoadsTest, ADeviceHearsHowItsOwnCopyWentAndNeverAnotherDevicesCopy) {
    const std::string other = "other-copier";
    admit(Road::encryptedChannel, other);
    std::map<std::string, std::int64_t> lastIDs;
    const auto copy = [&](Road road, const std::string& client, const std::string& why) {
        advance(ScreenshotCopier::screenshotInterval + 0.1, 0.1);
        capture->why = why;
        InkCommand command;
        command.kind = "copyScreenshot";
        command.id = ++lastIDs[client];
        send(road, client, Json::array({toJson(command)}));
        settle();
    };
    const auto noticeHeardBy = [&](Road road, const std::string& client) {
        return send(road, client, Json::array()).value("notice", "<none>");
    };
    const auto unread = [](const std::string& why) {
        return noticeText(Notice{.kind = Notice::Kind::screenNotRead, .reason = why});
    };

    for (Road road : {Road::encryptedChannel, Road::bluetooth, Road::usb}) {
        SCOPED_TRACE(nameOf(road));
        const std::string asker = "copier-" + std::to_string(static_cast<int>(road));
        admit(road, asker);

        copy(Road::encryptedChannel, other, "The other screen came back black.");
        ASSERT_EQ(test::noticeSeenBy(*hub, other), unread("The other screen came back black."));
        // The encrypted link's browsers are not told the library's caption.
        EXPECT_EQ(noticeHeardBy(road, asker), road == Road::encryptedChannel ? "" : test::deviceNotice(*hub));

        copy(road, asker, "This screen came back black.");
        EXPECT_EQ(noticeHeardBy(road, asker), unread("This screen came back black."));
        // A later copy of another device's is not news to this one.
        copy(Road::encryptedChannel, other, "The other screen is locked.");
        EXPECT_EQ(noticeHeardBy(road, asker), unread("This screen came back black."));
    }
}

// A device's notice is news of its own last step: no other device reads it,
// and it goes once that step is behind the device: with the device's next
// step, with the end of what it speaks of, or when the presenter's footer
// lets the same sentence go. Reading the document again is no step, nor is
// another device's.
TEST_F(DeviceRoadsTest, ADevicesNoticeReachesOnlyItAndGoesWithItsCause) {
    const std::string other = "other-device";
    admit(Road::encryptedChannel, other);
    std::map<std::string, std::int64_t> lastIDs;
    const auto one = [&](const std::string& client, InkCommand command) {
        command.id = ++lastIDs[client];
        return Json::array({toJson(command)});
    };
    const auto draw = [&](const std::string& client) {
        const std::int64_t first = lastIDs[client] + 1;
        lastIDs[client] += 2;
        return stroke(client + "-" + std::to_string(first), first);
    };
    const auto heard = [&](Road road, const std::string& client) {
        return send(road, client, Json::array()).value("notice", "<none>");
    };

    struct Cause {
        const char* name;
        std::function<void(Road, const std::string&)> step;
        std::string notice;
    };
    const Cause causes[] = {
        {"a zoom while Live view is off",
         [&](Road road, const std::string& asker) {
             InkCommand zoom;
             zoom.kind = "screenZoom";
             zoom.value = 2;
             send(road, asker, one(asker, zoom));
             ASSERT_EQ(hub->model().zoom().scale, 1);
         },
         noticeText(Notice::of(Notice::Kind::zoomNeedsPicture))},
        {"a copy of a screen that is not read",
         [&](Road road, const std::string& asker) {
             advance(ScreenshotCopier::screenshotInterval + 0.1, 0.1);
             capture->why = "The screen came back black.";
             InkCommand copy;
             copy.kind = "copyScreenshot";
             send(road, asker, one(asker, copy));
             settle();
         },
         noticeText(Notice{.kind = Notice::Kind::screenNotRead, .reason = "The screen came back black."})},
    };
    struct Then {
        const char* name;
        std::function<void(Road, const std::string&)> happens;
        // Whether the notice of each cause above is still read after it.
        bool stays[2];
    };
    const Then thens[] = {
        {"the device reads its document again",
         [&](Road road, const std::string& asker) { heard(road, asker); },
         {true, true}},
        {"another device draws",
         [&](Road, const std::string&) { send(Road::encryptedChannel, other, draw(other)); },
         {true, true}},
        {"the device draws",
         [&](Road road, const std::string& asker) { send(road, asker, draw(asker)); },
         {false, false}},
        {"the device shows the drawings",
         [&](Road road, const std::string& asker) {
             InkCommand visibility;
             visibility.kind = "visibility";
             visibility.enabled = true;
             send(road, asker, one(asker, visibility));
         },
         {false, false}},
        // Only the zoom waited for the picture.
        {"Live view's picture comes",
         [&](Road, const std::string&) {
             test::showLiveFrame(*hub, *live, {0xFF, 0xD8});
         },
         {false, true}},
        {"the footer's time passes", [&](Road, const std::string&) { advance(6.1, 0.5); }, {false, false}},
    };
    for (Road road : {Road::encryptedChannel, Road::bluetooth, Road::usb}) {
        for (std::size_t cause = 0; cause < std::size(causes); ++cause) {
            for (const Then& then : thens) {
                const Cause& c = causes[cause];
                SCOPED_TRACE(std::string(nameOf(road)) + ": " + c.name + ", then " + then.name);
                const std::string asker = "asker-" + std::to_string(lastIDs.size());
                admit(road, asker);
                c.step(road, asker);
                EXPECT_EQ(heard(road, asker), c.notice);
                EXPECT_NE(heard(Road::encryptedChannel, other), c.notice);

                then.happens(road, asker);
                EXPECT_EQ(heard(road, asker) == c.notice, then.stays[cause]);
                EXPECT_NE(heard(Road::encryptedChannel, other), c.notice);
                hub->liveViewController().switchPreview(false, LiveViewController::PermissionPrompt::ask);
            }
        }
    }
}

// The library's caption is no news of anything a browser on the encrypted
// link did.
TEST_F(DeviceRoadsTest, TheEncryptedLinksBrowsersAreNotToldTheLibrarysCaption) {
    admit(Road::encryptedChannel, "quiet");
    EXPECT_EQ(send(Road::encryptedChannel, "quiet", stroke("quiet-1", 1)).value("notice", "<none>"), "");
    hub->showNotice(Notice::of(Notice::Kind::accessReset));
    EXPECT_EQ(send(Road::encryptedChannel, "quiet", Json::array()).value("notice", "<none>"),
              noticeText(Notice::of(Notice::Kind::accessReset)));
}

// The reply carries the whole drawing and takes long to write and seal: the
// frame with the batch comes first, on every road whose reply can wait.
TEST_F(DeviceRoadsTest, ABatchReachesTheScreenBeforeItsReplyIsWritten) {
    for (Road road : {Road::encryptedChannel, Road::plainGuest, Road::thisComputer}) {
        SCOPED_TRACE(nameOf(road));
        const std::string client = "frame-" + std::to_string(static_cast<int>(road));
        admit(road, client);
        overlay->holdReplies = true;
        std::optional<HTTPResponse> answered;
        post(road, Json{{"client", client}, {"credential", credentialC}, {"events", stroke("pen-" + client, 1)}},
             answered);
        const auto& strokes = hub->model().strokes();
        EXPECT_TRUE(
            std::any_of(strokes.begin(), strokes.end(), [&](const InkStroke& s) { return s.id == "pen-" + client; }));
        EXPECT_FALSE(answered) << "the reply went before the frame";

        overlay->showFrame();
        ASSERT_TRUE(answered) << "the reply never went";
        EXPECT_EQ(readReply(road, *answered).value("ack", -1), 2);
        overlay->holdReplies = false;
    }
}

// A reply written after its frame says exactly what it said when written at
// once, even when other devices drew in between.
TEST_F(DeviceRoadsTest, AReplyThatWaitedForItsFrameIsTheOneWrittenAtOnce) {
    for (const std::string& client : {std::string("waits"), std::string("meanwhile")}) {
        ASSERT_EQ(hub->participants().registerDevice(client, credentialC, "Ana", "iPhone", Channel::network,
                                                     Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
    }
    const auto batch = [](const std::string& client, const std::string& strokeID) {
        EventsRequest request;
        request.client = client;
        request.credential = credentialC;
        InkCommand begin = test::penBegin(strokeID);
        begin.id = 1;
        request.events = {begin};
        return request;
    };
    overlay->holdReplies = true;
    std::optional<DeviceReply> waited;
    hub->deviceApi().events(networkChannel, batch("waits", "first"),
                            [&waited](DeviceReply reply) { waited = std::move(reply); });
    // The same batch again is acknowledged without being applied twice, and
    // answered at once: the document as it was right after the batch.
    const DeviceReply atOnce = hub->deviceApi().events(networkChannel, batch("waits", "first"));
    std::optional<DeviceReply> other;
    hub->deviceApi().events(networkChannel, batch("meanwhile", "second"),
                            [&other](DeviceReply reply) { other = std::move(reply); });
    ASSERT_FALSE(waited);

    overlay->showFrame();
    ASSERT_TRUE(waited && waited->document && atOnce.document && other && other->document);
    EXPECT_EQ(waited->status, atOnce.status);
    EXPECT_EQ(waited->document->text(), atOnce.document->text());
    // The other device's stroke came after, and only its own reply has it.
    EXPECT_NE(other->document->text(), atOnce.document->text());
}

}  // namespace
}  // namespace vel
