// What each channel sends a device, byte for byte, for a few hub states: the
// computer's own canvas window, a device and a browser on the network, an
// any-browser guest, a Bluetooth tablet and the USB cable's exchange. The
// replies are kept as files beside this test; the hub's secrets and its run's
// id are written as placeholders, as they differ on every run.
//
// VEL_WRITE_CHANNEL_REPLIES=1 writes the files again instead of comparing,
// for a change that means to alter what devices see.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "support/FakeImageLibrary.h"
#include "support/FakeInkOverlay.h"
#include "support/FakeUsbBridge.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

#ifndef VEL_CHANNEL_REPLIES_DIR
#error "the folder of the kept replies"
#endif

namespace vel {
namespace {

using test::credentialA;
using test::credentialB;
using test::credentialC;
using test::HubFixture;
using test::text;

constexpr const char* radioPeer = "0A3F2C1E-0000-5000-8000-00000000000A";

void replaceAll(std::string& in, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + with.size())) {
        in.replace(at, what.size(), with);
    }
}

// The hub states the replies are taken in.
// `canvas` holds committed strokes of many points, as a board does after a
// while, and one in progress.
enum class Room { empty, drawing, library, slides, canvas };

std::string nameOf(Room room) {
    switch (room) {
        case Room::empty:
            return "empty";
        case Room::drawing:
            return "drawing";
        case Room::library:
            return "library";
        case Room::slides:
            return "slides";
        case Room::canvas:
            return "canvas";
    }
    return "room";
}

struct ChannelRepliesTest : ::testing::TestWithParam<Room>, HubFixture {
    std::shared_ptr<test::FakeImageLibrary> library = std::make_shared<test::FakeImageLibrary>();
    std::shared_ptr<test::FakeUsbBridge> bridge = std::make_shared<test::FakeUsbBridge>();
    std::shared_ptr<test::FakeBluetooth> radio = std::make_shared<test::FakeBluetooth>();
    std::shared_ptr<test::FakeSlides> slides = std::make_shared<test::FakeSlides>();
    std::shared_ptr<Hub> hub;
    std::unique_ptr<BLESecureSession> host, controller;
    // Each reply as it was taken, in order, with its name.
    std::vector<std::pair<std::string, std::string>> replies;

    void SetUp() override {
        const Room room = GetParam();
        if (room == Room::library || room == Room::drawing) {
            library->imageList = {{"pic", "Picture \"one\""}};
            library->projectList = {{"proj", "Project"}};
            library->files["pic"] = toBytes("\x89PNG");
        }
        HubServices s = services(ServiceMode::withServices);
        s.openLibrary = [this] { return std::static_pointer_cast<ImageLibraryPort>(library); };
        s.usbBridge = bridge;
        s.bluetooth = radio;
        s.slides = slides;
        s.overlay = std::make_shared<test::FakeInkOverlay>();
        hub = Hub::create(s);
        settle();
        hub->pairingController().setNearbyEnabled(true);
        hub->plainGuestsController().setPlainGuests(true);
        host = std::make_unique<BLESecureSession>(BLERole::host);
        controller = std::make_unique<BLESecureSession>(BLERole::controller);
        host->acceptHello(controller->hello());
        controller->acceptHello(host->hello());
        radio->bindings[radioPeer] = host->binding();
    }

    void build(Room room) {
        if (room == Room::slides) {
            slides->enabled = true;
            slides->session = "deck-1";
            slides->status = "Slide 3 of 12";
        }
        if (room == Room::drawing) {
            hub->model().apply(
                test::ink::begin(test::ink::stroke("pen-1", "pen", "#FF3B30", 4,
                                                   {InkPoint{0.1, 0.25, 0.5}, InkPoint{0.3, 1.0 / 3, 1}}),
                                 1),
                "presenter");
            hub->model().apply(test::ink::end("pen-1", 2), "presenter");
            InkCommand words;
            words.id = 3;
            words.kind = "textUpsert";
            words.stroke = test::ink::stroke("text-1", "text", "#34C759", 3, {InkPoint{0.5, 0.5, 1}});
            words.stroke->text = "Grüße \"quoted\" \\ / <b> \u00e9\U0001F600 \x01 end";
            words.stroke->fontSize = 24;
            hub->model().apply(words, "presenter");
            hub->model().apply(
                test::ink::begin(test::ink::stroke("draft-1", "highlighter", "#FFCC00", 12, {InkPoint{0.7, 0.7, 0.25}}),
                                 5),
                "someone");
            hub->model().showImage("pic");
        }
        if (room == Room::canvas) {
            std::int64_t id = 1;
            for (int s = 0; s < 6; ++s) {
                std::vector<InkPoint> points;
                for (int p = 0; p < 12; ++p) points.push_back({0.05 + 0.07 * p, 0.1 + 0.13 * s, 0.2 + 0.05 * p});
                const std::string stroke = "c-" + std::to_string(s);
                hub->model().apply(
                    test::ink::begin(test::ink::stroke(stroke, s % 2 ? "highlighter" : "pen", "#0A84FF", 3 + s, points),
                                     id),
                    "presenter");
                hub->model().apply(test::ink::end(stroke, id + 1), "presenter");
                id += 2;
            }
            InkCommand undo;
            undo.id = id++;
            undo.kind = "undo";
            hub->model().apply(undo, "presenter");
            hub->model().apply(
                test::ink::begin(test::ink::stroke("draft-2", "pen", "#FF9500", 6, {InkPoint{0.4, 0.6, 0.5}}), id),
                "someone");
        }
        settle();
    }

    void keep(std::string name, std::string reply) {
        replaceAll(reply, hub->instance, "<instance>");
        replaceAll(reply, hub->accessToken(), "<token>");
        replaceAll(reply, hub->plainGuestsController().plainToken(), "<plain-token>");
        replaceAll(reply, hub->localWindowController().ownerKey(), "<owner-key>");
        replies.emplace_back(std::move(name), std::move(reply));
    }

    HTTPRequest request(std::string method, std::string path, const Json& body = Json()) {
        HTTPRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.loopback = false;
        r.headers["host"] = "192.168.1.20:49217";
        if (!body.is_null()) r.body = toBytes(body.dump());
        return r;
    }
    HTTPResponse trusted(const HTTPRequest& r) {
        std::optional<HTTPResponse> answered;
        hub->localWindowController().handleTrusted(r, [&answered](HTTPResponse response) { answered = response; });
        settle();
        EXPECT_TRUE(answered) << r.path;
        return answered.value_or(HTTPResponse{});
    }
    HTTPResponse handled(const HTTPRequest& r) {
        std::optional<HTTPResponse> answered;
        hub->handle(r, [&answered](HTTPResponse response) { answered = response; });
        settle();
        EXPECT_TRUE(answered) << r.path;
        return answered.value_or(HTTPResponse{});
    }
    std::string reply(const HTTPResponse& response) {
        return std::to_string(response.status) + " " + response.type + "\n" + text(response.body());
    }
    static Json pen(const std::string& id, std::int64_t first) {
        return Json::array(
            {toJson(test::ink::begin(test::ink::stroke(id, "pen", "#5856D6", 5, {InkPoint{0.2, 0.4, 0.75}}), first)),
             toJson(test::ink::end(id, first + 1))});
    }

    // The computer's own canvas window.
    void canvasWindow() {
        auto owner = [this](std::string method, std::string path, const Json& body = Json()) {
            if (!hub->localWindowController().localControllerActive())
                hub->localWindowController().beginLocalControllerSession();
            HTTPRequest r = request(std::move(method), std::move(path), body);
            r.loopback = true;
            r.headers["host"] = "127.0.0.1:49217";
            r.query["token"] = hub->accessToken();
            r.headers["x-vellora-owner"] = hub->localWindowController().ownerKey();
            r.headers["x-vellora-controller"] = credentialC;
            return r;
        };
        keep("canvas join",
             reply(trusted(owner("POST", "/api/join", {{"client", "canvas"}, {"credential", credentialC}}))));
        HTTPRequest state = owner("GET", "/api/state");
        state.query["client"] = "canvas";
        keep("canvas state", reply(trusted(state)));
        keep("canvas events",
             reply(trusted(owner("POST", "/api/events", {{"client", "canvas"}, {"events", pen("canvas-1", 1)}}))));
    }

    // A browser that joined on the network, and a device the registry holds
    // that did not (as a paired one), each with the access token.
    void network() {
        auto guest = [this](std::string method, std::string path, const Json& body = Json()) {
            HTTPRequest r = request(std::move(method), std::move(path), body);
            r.headers["x-vellora-token"] = hub->accessToken();
            r.headers["x-vellora-controller"] = credentialA;
            return r;
        };
        keep("browser join",
             reply(trusted(
                 guest("POST", "/api/join", {{"client", "browser"}, {"credential", credentialA}, {"name", "Ada"}}))));
        hub->participants().approve("browser", clock.now());
        HTTPRequest state = guest("GET", "/api/state");
        state.query["client"] = "browser";
        keep("browser state", reply(trusted(state)));
        keep("browser events",
             reply(trusted(guest("POST", "/api/events", {{"client", "browser"}, {"events", pen("browser-1", 1)}}))));

        hub->participants().registerDevice("phone", credentialA, "Bo", "iPhone", Channel::network, Trust::alwaysAllowed,
                                           "", Rejoin::fresh, clock.now());
        HTTPRequest phone = guest("GET", "/api/state");
        phone.query["client"] = "phone";
        phone.query["knownImage"] = "pic";
        keep("device state", reply(trusted(phone)));
        keep("device events",
             reply(trusted(guest("POST", "/api/events",
                                 {{"client", "phone"}, {"events", pen("phone-1", 1)}, {"instance", "an old run"}}))));
    }

    void plainGuest() {
        auto plain = [this](std::string method, std::string route, const Json& body = Json()) {
            HTTPRequest r = request(std::move(method), "/plain" + std::move(route), body);
            r.query["t"] = hub->plainGuestsController().plainToken();
            r.headers["x-vellora-controller"] = credentialB;
            return r;
        };
        keep("plain join", reply(handled(plain("POST", "/api/join",
                                               {{"client", "guest"}, {"credential", credentialB}, {"name", "Cy"}}))));
        hub->participants().approve("guest", clock.now());
        HTTPRequest state = plain("GET", "/api/state");
        state.query["client"] = "guest";
        keep("plain state", reply(handled(state)));
        keep("plain events",
             reply(handled(plain("POST", "/api/events", {{"client", "guest"}, {"events", pen("guest-1", 1)}}))));
    }

    void bluetooth() {
        auto ask = [this](Json request) { return *radio->answerRequest(radioPeer, host->code(), request); };
        const Json pairing{{"client", "ipad"}, {"credential", credentialA}, {"name", "Di"}, {"events", Json::array()}};
        keep("bluetooth pairing", ask(pairing));
        hub->connectionsController().approveController("ipad", ConnectionsController::Remember::never);
        keep("bluetooth state", ask(pairing));
        Json drawing = pairing;
        drawing["events"] = pen("ipad-1", 1);
        keep("bluetooth events", ask(drawing));
        Json current = pairing;
        current["knownRevision"] = hub->model().revision();
        keep("bluetooth current", ask(current));
    }

    void usb() {
        hub->usbController().setUsbPIN("123456");
        hub->usbController().connectUSB();
        auto tick = [this] {
            advance(UsbController::syncInterval, UsbController::syncInterval);
            return bridge->exchanges.back().body;
        };
        keep("usb identifying", tick());
        bridge->answer(200, json::dump(Json{{"session", "S1"},
                                            {"events", pen("tab-1", 1)},
                                            {"transport", "usb"},
                                            {"name", "Tab"},
                                            {"credential", std::string(64, 'd')}}));
        settle();
        keep("usb approved", tick());
        hub->usbController().disconnectUSB();
    }
};

TEST_P(ChannelRepliesTest, EveryChannelRepliesAsItAlwaysHas) {
    build(GetParam());
    canvasWindow();
    network();
    plainGuest();
    bluetooth();
    usb();

    std::string all;
    for (const auto& [name, text] : replies) all += "=== " + name + "\n" + text + "\n";
    const std::string path = std::string(VEL_CHANNEL_REPLIES_DIR) + "/" + nameOf(GetParam()) + ".txt";
    if (std::getenv("VEL_WRITE_CHANNEL_REPLIES")) {
        std::ofstream(path, std::ios::binary) << all;
        GTEST_SKIP() << "written " << path;
    }
    std::ifstream kept(path, std::ios::binary);
    ASSERT_TRUE(kept) << path;
    std::stringstream expected;
    expected << kept.rdbuf();
    // Compared reply by reply, so a failure names the one that changed.
    const std::string was = expected.str();
    for (const auto& [name, text] : replies) {
        const std::string head = "=== " + name + "\n";
        const std::size_t at = was.find(head);
        ASSERT_NE(at, std::string::npos) << name;
        const std::size_t next = was.find("\n=== ", at + head.size());
        const std::string before =
            was.substr(at + head.size(), (next == std::string::npos ? was.size() - 1 : next) - at - head.size());
        EXPECT_EQ(text, before) << name;
    }
    EXPECT_TRUE(all == was) << "replies were added, left out or reordered";
}

INSTANTIATE_TEST_SUITE_P(Rooms, ChannelRepliesTest,
                         ::testing::Values(Room::empty, Room::drawing, Room::library, Room::slides, Room::canvas),
                         [](const ::testing::TestParamInfo<Room>& info) { return nameOf(info.param); });

}  // namespace
}  // namespace vel
