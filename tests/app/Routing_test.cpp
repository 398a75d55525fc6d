#include <algorithm>
#include <filesystem>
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
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/StaticFiles.h"
#include "app/transports/local/LocalWindowController.h"
#include "base/SerialQueue.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANPairing.h"
#include "connections/participants/Credential.h"
#include "connections/participants/RememberedDevices.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"
#include "support/TempDir.h"

namespace vel {
namespace {

using test::admissionOf;
using test::bodyOf;
using test::errorOf;
using test::HubFixture;
using test::text;

using test::staleCode;
constexpr std::string_view notFromThisComputer = "Scan the code in Vellora → Connections on the computer.";
constexpr std::string_view ownerRequired = "Vellora Canvas authentication required";
constexpr std::string_view canvasClosed = "Vellora Canvas closed. Reopen it to connect.";
constexpr std::string_view channelFull =
    "Too many devices have connected. Quit Vellora on the computer and open it again, then scan the new code.";
constexpr std::string_view thisComputerHost = "127.0.0.1:49217";

using test::credentialA;
using test::credentialB;

HTTPRequest request(std::string method, std::string path, bool loopback = true) {
    HTTPRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.loopback = loopback;
    if (loopback) r.headers["host"] = std::string(thisComputerHost);
    return r;
}

HTTPRequest withBody(HTTPRequest r, const Json& body) {
    r.body = toBytes(body.dump());
    return r;
}

const std::map<std::string, std::string> corsHeaders(const std::string& origin) {
    return {
        {"Access-Control-Allow-Origin", origin},
        {"Access-Control-Allow-Methods", "POST, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type"},
        {"Access-Control-Allow-Private-Network", "true"},
        {"Vary", "Origin"},
    };
}

class RoutingTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<Hub> hub = makeHub();

    // A request of the device API as the trusted API sees it: from a device
    // on the network (the channel or the plain routes) with the hub's token.
    HTTPRequest guestRequest(std::string method, std::string path) {
        HTTPRequest r = request(std::move(method), std::move(path), false);
        r.headers["x-vellora-token"] = hub->accessToken();
        return r;
    }
    // The computer's own canvas window, its session open.
    HTTPRequest ownerRequest(std::string method, std::string path) {
        if (!hub->localWindowController().localControllerActive())
            hub->localWindowController().beginLocalControllerSession();
        HTTPRequest r = request(std::move(method), std::move(path));
        r.query["token"] = hub->accessToken();
        r.headers["x-vellora-owner"] = hub->localWindowController().ownerKey();
        return r;
    }

    // The trusted routes' answer, which a hub without an image queue gives
    // at once.
    HTTPResponse trusted(const HTTPRequest& r) {
        auto answered = std::make_shared<std::optional<HTTPResponse>>();
        hub->localWindowController().handleTrusted(r, [answered](HTTPResponse response) { *answered = response; });
        EXPECT_TRUE(*answered) << "answered later";
        HTTPResponse response = answered->value_or(HTTPResponse{});
        // The whole body in `data`, as the tests read it.
        response.data = response.body();
        response.shared.clear();
        return response;
    }
    Json guestJoin(const std::string& client, const std::string& credential, std::string name = "Ada") {
        return bodyOf(trusted(withBody(guestRequest("POST", "/api/join"),
                                       Json{{"client", client}, {"credential", credential}, {"name", name}})));
    }
    void approve(const std::string& client) { hub->participants().approve(client, clock.now()); }

    // One request through the encrypted channel as a device sends it.
    HTTPResponse secure(const std::string& envelope, std::optional<std::string> origin = std::nullopt,
                        std::string from = {}) {
        HTTPRequest r = request("POST", "/api/secure", false);
        r.body = toBytes(envelope);
        r.remoteAddress = std::move(from);
        if (origin) r.headers["origin"] = *origin;
        return hub->handle(r);
    }
    // Seals `inner`, sends it and opens the reply; nullopt when the channel
    // refused it (then `refusal` holds the outer answer).
    std::optional<Json> viaChannel(LANClient& device, const Json& inner, HTTPResponse* refusal = nullptr) {
        const std::string envelope = device.seal(inner);
        HTTPResponse response = secure(envelope);
        if (response.status != 200) {
            if (refusal) *refusal = response;
            return std::nullopt;
        }
        return device.open(text(response.data), device.sequence());
    }
    // Devices the presenter let in, each on a key of its own that it used.
    std::vector<LANClient> letIn(std::size_t count) {
        std::vector<LANClient> keys;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = "device-" + std::to_string(i);
            hub->participants().registerDevice(id, credentialA, "Ada", "iPhone", Channel::network, Trust::alwaysAllowed,
                                               "", Rejoin::fresh, clock.now());
            keys.emplace_back(hub->secureLAN().publicKey());
            const auto reply = viaChannel(keys.back(), apiRequest("GET", "/api/state?client=" + id));
            EXPECT_TRUE(reply && (*reply)["body"].contains("strokes")) << id;
        }
        return keys;
    }
    // A device remembered from an earlier run comes back on a new key with
    // the token of its link, and a new phone pairs: the one is let in, the
    // other waits for the presenter.
    void rememberedDeviceAndNewPhoneGetIn() {
        hub->rememberedDevices()->remember("remembered", credential::hash(credentialA), "Bo", "iPad", clock.now());
        hub->connectionsController().rememberedChanged();
        LANClient returning(hub->secureLAN().publicKey());
        const auto joined = viaChannel(
            returning,
            apiRequest("POST", "/api/join", {{"client", "remembered"}, {"credential", credentialA}, {"name", "Bo"}}));
        ASSERT_TRUE(joined);
        EXPECT_EQ(admissionOf((*joined)["body"]), "approved");
        LANClient phone(hub->secureLAN().publicKey());
        const auto paired = viaChannel(phone, pairRequest("new-phone"));
        ASSERT_TRUE(paired);
        EXPECT_EQ(admissionOf((*paired)["body"]), "pending");
    }
    Json pairRequest(const std::string& client, Json extra = Json::object()) {
        Json body{{"client", client}, {"name", "Ada's phone"}};
        body.update(extra);
        return Json{{"method", "POST"}, {"path", "/api/pair"}, {"credential", credentialA}, {"body", body}};
    }
    Json apiRequest(std::string method, std::string path, Json body = nullptr) {
        Json inner{{"method", std::move(method)},
                   {"path", std::move(path)},
                   {"token", hub->accessToken()},
                   {"credential", credentialA}};
        if (!body.is_null()) inner["body"] = std::move(body);
        return inner;
    }
};

// ---- Router ---------------------------------------------------------------------

TEST_F(RoutingTest, RouterGatesDecideInTheirFixedOrder) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        bool loopback;
        std::optional<std::string> host;
        // "owner": the hub's key; anything else is sent as it is.
        std::optional<std::string> owner;
        int status;
        std::string_view error;  // empty: not an error reply
    };
    const std::vector<Case> cases = {
        {"a file from the network", "GET", "/controller.js", false, std::nullopt, std::nullopt, 403,
         notFromThisComputer},
        {"a file from this computer", "GET", "/controller.js", true, "127.0.0.1:49217", std::nullopt, 200, ""},
        {"localhost by name", "GET", "/controller.js", true, "localhost:49217", std::nullopt, 200, ""},
        {"host names ignore case", "GET", "/tokens.css", true, "LocalHost:49217", std::nullopt, 200, ""},
        {"rebound foreign name", "GET", "/controller.js", true, "attacker.example:49217", std::nullopt, 403,
         notFromThisComputer},
        {"rebound name with our port only", "GET", "/", true, "attacker.example", std::nullopt, 403,
         notFromThisComputer},
        {"address without port", "GET", "/controller.js", true, "127.0.0.1", std::nullopt, 403, notFromThisComputer},
        {"another port", "GET", "/controller.js", true, "127.0.0.1:8080", std::nullopt, 403, notFromThisComputer},
        {"no Host at all", "GET", "/controller.js", true, std::nullopt, std::nullopt, 403, notFromThisComputer},
        {"api without owner key", "POST", "/api/events", true, "127.0.0.1:49217", std::nullopt, 403, ownerRequired},
        {"api with a wrong owner key", "GET", "/api/state", true, "127.0.0.1:49217", std::string(64, 'F'), 403,
         ownerRequired},
        {"api with an empty owner key", "GET", "/api/state", true, "127.0.0.1:49217", "", 403, ownerRequired},
        {"api from the network even with the key", "GET", "/api/state", false, "127.0.0.1:49217", "owner", 403,
         notFromThisComputer},
        {"api with the owner key reaches the token gate", "GET", "/api/state", true, "127.0.0.1:49217", "owner", 403,
         staleCode},
        {"page without owner key reaches the token gate", "GET", "/", true, "127.0.0.1:49217", std::nullopt, 403,
         staleCode},
        {"secure path is exact: trailing slash", "POST", "/api/secure/", false, std::nullopt, std::nullopt, 403,
         notFromThisComputer},
        {"secure path is exact: letter case", "POST", "/API/secure", false, std::nullopt, std::nullopt, 403,
         notFromThisComputer},
        {"action from the network", "GET", "/action/clear", false, std::nullopt, std::nullopt, 403,
         notFromThisComputer},
        {"action under a rebound name", "GET", "/action/clear", true, "attacker.example:49217", std::nullopt, 403,
         notFromThisComputer},
        {"empty path", "GET", "", false, std::nullopt, std::nullopt, 403, notFromThisComputer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest r = request(c.method, c.path, c.loopback);
        r.headers.erase("host");
        if (c.host) r.headers["host"] = *c.host;
        if (c.owner)
            r.headers["x-vellora-owner"] = *c.owner == "owner" ? hub->localWindowController().ownerKey() : *c.owner;
        const HTTPResponse response = hub->handle(r);
        EXPECT_EQ(response.status, c.status);
        if (!c.error.empty()) {
            EXPECT_EQ(bodyOf(response), (Json{{"error", c.error}}));
            EXPECT_EQ(response.type, "application/json");
        }
        EXPECT_TRUE(response.headers.empty());
    }
}

TEST_F(RoutingTest, ActionLinksAndPlainRoutesGoToTheirOwnHandlers) {
    // Action links answer {"ok", "message"}, never the router's {"error"}.
    const HTTPResponse action = hub->handle(request("GET", "/action/clear"));
    Json actionBody = bodyOf(action);
    ASSERT_TRUE(actionBody.is_object());
    EXPECT_EQ(actionBody.value("ok", true), false);
    EXPECT_TRUE(actionBody.contains("message"));

    // Plain routes are answered for any peer, loopback or not, by the plain
    // handler (switched off here).
    for (const char* path : {"/plain", "/plain/", "/plain/api/join", "/plain/controller.js"}) {
        SCOPED_TRACE(path);
        const HTTPResponse plain = hub->handle(request("GET", path, false));
        EXPECT_NE(errorOf(plain), notFromThisComputer);
    }
    // "/plainly" is not under "/plain/".
    EXPECT_EQ(errorOf(hub->handle(request("GET", "/plainly", false))), notFromThisComputer);
}

TEST_F(RoutingTest, HostCheckFollowsTheListeningPort) {
    hub->startServer();
    ASSERT_TRUE(hub->server().listening());
    const std::string port = std::to_string(hub->server().port());
    HTTPRequest r = request("GET", "/controller.js");
    r.headers["host"] = "127.0.0.1:" + port;
    EXPECT_EQ(hub->handle(r).status, 200);
    if (port != "49217") {
        r.headers["host"] = std::string(thisComputerHost);
        EXPECT_EQ(hub->handle(r).status, 403);
    }
}

// ---- Encrypted channel: the outer answer ----------------------------------------

TEST_F(RoutingTest, SecureChannelAnswersByOriginAndMethod) {
    const std::string allowed = LANPairing::controllerOrigins().controller;
    const std::string alsoAllowed = LANPairing::controllerOrigins().other;
    struct Case {
        const char* method;
        std::optional<std::string> origin;
        int status;
        std::string_view error;
        bool cors;
    };
    const std::vector<Case> cases = {
        {"OPTIONS", std::nullopt, 204, "", false},
        {"OPTIONS", allowed, 204, "", true},
        {"OPTIONS", alsoAllowed, 204, "", true},
        {"OPTIONS", "https://attacker.example", 403, "Origin not allowed", false},
        {"OPTIONS", "null", 403, "Origin not allowed", false},
        {"OPTIONS", allowed + "/", 403, "Origin not allowed", false},
        {"POST", "https://attacker.example", 403, "Origin not allowed", false},
        {"POST", std::nullopt, 403, staleCode, false},
        {"POST", allowed, 403, staleCode, true},
        {"GET", std::nullopt, 405, "Method not allowed", false},
        {"GET", allowed, 405, "Method not allowed", true},
        {"post", std::nullopt, 405, "Method not allowed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " from " + c.origin.value_or("no origin"));
        HTTPRequest r = request(c.method, "/api/secure", false);
        r.body = toBytes("not an envelope");
        if (c.origin) r.headers["origin"] = *c.origin;
        const HTTPResponse response = hub->handle(r);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.type, "application/json");
        if (c.error.empty()) {
            EXPECT_TRUE(response.data.empty());
        } else {
            EXPECT_EQ(bodyOf(response), (Json{{"error", c.error}}));
        }
        const std::map<std::string, std::string> none;
        EXPECT_EQ(response.headers, c.cors ? corsHeaders(*c.origin) : none);
    }
}

// With a reply queue, the server's request is sealed away from the main
// thread: handle() returns unanswered, the main thread is free, and the sealed
// reply comes back through the main loop to be sent. It opens to the same
// inner reply as one sealed on the spot, which a caller that needs the
// answer at once still gets from the same hub.
TEST_F(RoutingTest, AReplySealedOnTheReplyQueueComesBackThroughTheMainLoop) {
    HubServices s = services();
    s.replyQueue = std::make_shared<ThreadSerialQueue>("test.replies");
    std::shared_ptr<Hub> away = Hub::create(std::move(s));
    for (int i = 0; i < 40; ++i) {
        const std::string id = "stroke-" + std::to_string(i);
        away->model().apply(
            test::ink::begin(test::ink::stroke(id, "pen", "#FF3B30", 4, {{0.1, 0.1, 0.5}, {0.9, 0.9, 0.5}})),
            "presenter");
        away->model().apply(test::ink::end(id), "presenter");
    }
    away->participants().registerDevice("phone", credentialA, "Ada", "iPhone", Channel::network, Trust::alwaysAllowed,
                                        "", Rejoin::fresh, clock.now());
    LANClient device(away->secureLAN().publicKey());
    Json inner = apiRequest("GET", "/api/state?client=phone");
    inner["token"] = away->accessToken();
    auto send = [&](const std::string& envelope) {
        HTTPRequest r = request("POST", "/api/secure", false);
        r.body = toBytes(envelope);
        return r;
    };

    std::optional<HTTPResponse> answered;
    away->handle(send(device.seal(inner)), [&answered](HTTPResponse response) { answered = std::move(response); });
    const std::uint64_t awaySequence = device.sequence();
    EXPECT_FALSE(answered) << "sealed on the main thread";
    ASSERT_TRUE(loop.runUntil([&] { return answered.has_value(); }, 20));
    ASSERT_EQ(answered->status, 200);
    const Bytes sealedAway = answered->body();
    const Json fromQueue = device.open(std::string(sealedAway.begin(), sealedAway.end()), awaySequence);

    const HTTPResponse here = away->handle(send(device.seal(inner)));
    ASSERT_EQ(here.status, 200);
    const Json onTheSpot = device.open(text(here.data), device.sequence());
    EXPECT_EQ(fromQueue["status"], 200);
    EXPECT_EQ(fromQueue["body"]["strokes"].size(), 40u);
    EXPECT_EQ(fromQueue, onTheSpot);
}

TEST_F(RoutingTest, RefusedOriginNeverReachesTheChannel) {
    LANClient device(hub->secureLAN().publicKey());
    const std::string envelope = device.seal(pairRequest("phone-1"));

    EXPECT_EQ(errorOf(secure(envelope, "https://attacker.example")), "Origin not allowed");
    EXPECT_EQ(hub->secureLAN().peerCount(), 0u);
    EXPECT_EQ(hub->participants().size(), 0u);

    // The sequence number was not used up, so the very same envelope works.
    const HTTPResponse accepted = secure(envelope, LANPairing::controllerOrigins().controller);
    ASSERT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.headers, corsHeaders(LANPairing::controllerOrigins().controller));
    Json reply = device.open(text(accepted.data), device.sequence());
    EXPECT_EQ(reply["status"], 200);
    EXPECT_EQ(admissionOf(reply["body"]), "pending");
}

TEST_F(RoutingTest, ReplayedAndStaleEnvelopesAreRefusedAsOutOfDate) {
    LANClient device(hub->secureLAN().publicKey());
    const std::string first = device.seal(apiRequest("GET", "/api/state?client=phone-1"));
    const std::string second = device.seal(apiRequest("GET", "/api/state?client=phone-1"));

    ASSERT_EQ(secure(second).status, 200);
    // The same envelope again, and an older number after a newer one.
    for (const std::string& envelope : {second, first}) {
        const HTTPResponse replayed = secure(envelope, LANPairing::controllerOrigins().other);
        EXPECT_EQ(replayed.status, 403);
        EXPECT_EQ(errorOf(replayed), staleCode);
        EXPECT_EQ(replayed.headers, corsHeaders(LANPairing::controllerOrigins().other));
    }
    // A wrong token is the same refusal.
    LANClient stranger(hub->secureLAN().publicKey());
    Json wrongToken = apiRequest("GET", "/api/state?client=phone-2");
    wrongToken["token"] = std::string(32, '0');
    EXPECT_EQ(errorOf(secure(stranger.seal(wrongToken))), staleCode);
}

TEST_F(RoutingTest, FullChannelAnswersServiceUnavailableWithItsSentence) {
    const std::vector<LANClient> keys = letIn(LANHost::peerLimit);
    LANClient late(hub->secureLAN().publicKey());
    const HTTPResponse full =
        secure(late.seal(apiRequest("GET", "/api/state")), LANPairing::controllerOrigins().controller);
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(bodyOf(full), (Json{{"error", channelFull}}));
    EXPECT_EQ(full.headers, corsHeaders(LANPairing::controllerOrigins().controller));
}

TEST_F(RoutingTest, NewKeysFromOneAddressComeOnlySoFast) {
    for (int i = 0; i < static_cast<int>(LANHost::newKeyBurst); ++i) {
        LANClient device(hub->secureLAN().publicKey());
        ASSERT_EQ(secure(device.seal(apiRequest("GET", "/api/state")), std::nullopt, "192.168.1.77").status, 200);
    }
    LANClient next(hub->secureLAN().publicKey());
    const std::string envelope = next.seal(apiRequest("GET", "/api/state"));
    const HTTPResponse refused = secure(envelope, std::nullopt, "192.168.1.77");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(errorOf(refused),
              "Too many devices have connected from this address just now. Wait a minute, then try again.");
    EXPECT_EQ(secure(envelope, std::nullopt, "192.168.1.78").status, 200) << "another address";
    // The sentence's advice works: a little later the same address may.
    LANClient later(hub->secureLAN().publicKey());
    advance(LANHost::newKeyInterval);
    EXPECT_EQ(secure(later.seal(apiRequest("GET", "/api/state")), std::nullopt, "192.168.1.77").status, 200);
}

// Someone who scanned the code once holds the token, and keys cost nothing to
// make: the keys that serve no device the presenter let in make way.
TEST_F(RoutingTest, KeysThatServeNoDeviceLetInMakeWay) {
    for (std::size_t i = 0; i < LANHost::peerLimit; ++i) {
        LANClient holder(hub->secureLAN().publicKey());
        ASSERT_EQ(secure(holder.seal(apiRequest("GET", "/api/state?client=someone"))).status, 200) << i;
    }
    // A remembered device on a new key, and a new phone: both get in.
    rememberedDeviceAndNewPhoneGetIn();
}

// A page loaded again makes a new key; the device's earlier key then serves
// it no longer and makes way when the table is full.
TEST_F(RoutingTest, ADeviceOnANewKeyLeavesItsEarlierOneToOthers) {
    std::vector<LANClient> keys = letIn(LANHost::peerLimit - 1);
    LANClient reloaded(hub->secureLAN().publicKey());
    ASSERT_TRUE(viaChannel(reloaded, apiRequest("GET", "/api/state?client=device-0")));
    ASSERT_EQ(hub->secureLAN().peerCount(), LANHost::peerLimit);

    LANClient phone(hub->secureLAN().publicKey());
    const auto paired = viaChannel(phone, pairRequest("new-phone"));
    ASSERT_TRUE(paired);
    EXPECT_EQ(admissionOf((*paired)["body"]), "pending");
    HTTPResponse refusal;
    EXPECT_FALSE(viaChannel(keys[0], apiRequest("GET", "/api/state?client=device-0"), &refusal));
    EXPECT_EQ(errorOf(refusal), staleCode) << "the earlier key made way";
    EXPECT_TRUE(viaChannel(reloaded, apiRequest("GET", "/api/state?client=device-0")));
    EXPECT_TRUE(viaChannel(keys[1], apiRequest("GET", "/api/state?client=device-1")));
}

// A stranger with one key and no token pairs made-up ids and asks again and
// again: it keeps one of them waiting, and a remembered device never waits.
TEST_F(RoutingTest, AStrangersKeyKeepsOneIdWaitingAndNobodyOut) {
    LANClient stranger(hub->secureLAN().publicKey());
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 8; ++i) {
            const auto reply = viaChannel(stranger, pairRequest("made-up-" + std::to_string(i)));
            ASSERT_TRUE(reply);
            EXPECT_EQ(admissionOf((*reply)["body"]), "pending");
        }
        advance(5);
    }
    EXPECT_EQ(hub->participants().pending(clock.now()).size(), 1u);

    rememberedDeviceAndNewPhoneGetIn();
}

// ---- Encrypted channel: pairing -------------------------------------------------

TEST_F(RoutingTest, PairingRegistersThenHandsOutTheTokenOnceApproved) {
    LANClient device(hub->secureLAN().publicKey());
    auto pending = viaChannel(device, pairRequest("phone-1", {{"device", "iPhone"}}));
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (Json{{"status", 200},
                              {"body",
                               {{"admission", "pending"},
                                {"instance", hub->instance},
                                {"ack", 0},
                                {"hostName", hub->pairingController().nearbyName.get()}}}}));
    const ControllerParticipant* entry = hub->participants().find("phone-1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->channel, Channel::network);
    EXPECT_EQ(entry->device, "iPhone");
    EXPECT_EQ(entry->pairingCode, device.pairingCode());

    approve("phone-1");
    auto approved = viaChannel(device, pairRequest("phone-1"));
    ASSERT_TRUE(approved);
    EXPECT_EQ(admissionOf((*approved)["body"]), "approved");
    EXPECT_EQ((*approved)["body"].value("token", ""), hub->accessToken());

    auto left = viaChannel(device, pairRequest("phone-1", {{"leave", true}}));
    ASSERT_TRUE(left);
    EXPECT_EQ(admissionOf((*left)["body"]), "disconnected");
    EXPECT_FALSE((*left)["body"].contains("token"));
    auto leftAgain = viaChannel(device, pairRequest("unknown", {{"leave", true}}));
    ASSERT_TRUE(leftAgain);
    EXPECT_EQ(admissionOf((*leftAgain)["body"]), "denied");
}

TEST_F(RoutingTest, PairingIsRefusedInsideTheChannelWhenSwitchedOffOrIncomplete) {
    struct Case {
        const char* name;
        bool nearby;
        std::function<void(Json&)> change;
    };
    const std::vector<Case> cases = {
        {"new connections off", false, [](Json&) {}},
        {"new connections off, leaving", false, [](Json& r) { r["body"]["leave"] = true; }},
        {"body not an object", true, [](Json& r) { r["body"] = Json::array({"phone-1"}); }},
        {"no body", true, [](Json& r) { r.erase("body"); }},
        {"client not a string", true, [](Json& r) { r["body"]["client"] = 7; }},
        {"no credential", true, [](Json& r) { r.erase("credential"); }},
        {"credential not a string", true, [](Json& r) { r["credential"] = Json::object(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->pairingController().setNearbyEnabled(c.nearby);
        LANClient device(hub->secureLAN().publicKey());
        Json inner = pairRequest("phone-1");
        // With the token the channel lets it through, so the refusal is the
        // hub's own.
        inner["token"] = hub->accessToken();
        c.change(inner);
        auto reply = viaChannel(device, inner);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (Json{{"status", 403}, {"body", Json::object()}}));
        EXPECT_EQ(hub->participants().size(), 0u);
    }

    // Without the token the channel itself refuses a pairing while it is off.
    hub->pairingController().setNearbyEnabled(false);
    LANClient device(hub->secureLAN().publicKey());
    HTTPResponse refusal;
    EXPECT_FALSE(viaChannel(device, pairRequest("phone-1"), &refusal));
    EXPECT_EQ(refusal.status, 403);
    EXPECT_EQ(errorOf(refusal), staleCode);
}

// ---- Encrypted channel: forwarded API requests ------------------------------------

TEST_F(RoutingTest, InnerPathsMustBeOneOfTheFourRoutesWithoutSchemeOrHost) {
    struct Case {
        Json method;
        Json path;
        int status;
    };
    const std::vector<Case> cases = {
        {"GET", "http://127.0.0.1:49217/api/state", 400},
        {"GET", "https://controller.vellora.example/api/state", 400},
        {"GET", "//127.0.0.1/api/state", 400},
        {"GET", "api/state", 400},
        {"GET", "/api/other", 400},
        {"GET", "/api/state/", 400},
        {"GET", "/API/state", 400},
        {"GET", "/api/pair", 400},
        {"PUT", "/api/pair", 400},
        {"GET", "/controller.js", 400},
        {"GET", "/api/sta te", 400},
        {"GET", "/api/state%ZZ", 400},
        {nullptr, "/api/state", 400},
        {"GET", 7, 400},
        {"GET", "/api/state", 200},
        {"GET", "/api/%73tate", 200},
        {"GET", "/api/state#fragment", 200},
        {"DELETE", "/api/state", 404},
    };
    LANClient device(hub->secureLAN().publicKey());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.dump() + " " + c.path.dump());
        Json inner = apiRequest("GET", "/");
        inner["method"] = c.method;
        inner["path"] = c.path;
        auto reply = viaChannel(device, inner);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["status"], c.status);
        if (c.status == 400) {
            EXPECT_EQ((*reply)["body"], (Json{{"error", "Bad request"}}));
        }
        if (c.status == 200) {
            EXPECT_EQ(admissionOf((*reply)["body"]), "nameRequired");
        }
    }
}

TEST_F(RoutingTest, InnerBodiesThatAreNotDocumentsAreForwardedEmpty) {
    LANClient device(hub->secureLAN().publicKey());
    for (const Json& body : {Json("a bare string"), Json(12), Json(true), Json(nullptr)}) {
        SCOPED_TRACE(body.dump());
        Json inner = apiRequest("POST", "/api/join");
        inner["body"] = body;
        auto reply = viaChannel(device, inner);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (Json{{"status", 404}, {"body", {{"error", "Not found"}}}}));
    }
    // Absent, the body is an empty object: still not a join.
    auto reply = viaChannel(device, apiRequest("POST", "/api/join"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["status"], 404);
    EXPECT_EQ(hub->participants().size(), 0u);
}

TEST_F(RoutingTest, DeviceJoinsDrawsAndReadsStateThroughTheChannel) {
    LANClient device(hub->secureLAN().publicKey());
    auto joined = viaChannel(
        device, apiRequest("POST", "/api/join", {{"client", "phone-1"}, {"credential", credentialA}, {"name", "Ada"}}));
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["status"], 200);
    EXPECT_EQ(admissionOf((*joined)["body"]), "pending");
    EXPECT_TRUE(hub->deviceApi().browserGuests().contains("phone-1"));

    // Not yet approved: the registry's verdict, nothing applied.
    const Json batch = Json::array({{{"id", 1}, {"kind", "undo"}}});
    auto early = viaChannel(device, apiRequest("POST", "/api/events", {{"client", "phone-1"}, {"events", batch}}));
    ASSERT_TRUE(early);
    EXPECT_EQ(admissionOf((*early)["body"]), "pending");
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("phone-1"));

    approve("phone-1");
    auto state = viaChannel(device, apiRequest("GET", "/api/state?client=phone-1&knownPreview=3&client=phone-1"));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["status"], 200);
    EXPECT_EQ(admissionOf((*state)["body"]), "approved");
    EXPECT_EQ((*state)["body"].value("instance", ""), hub->instance);
    EXPECT_EQ(hub->connectionsController().contacts().at("phone-1").channel, Channel::network);

    const Json stroke = Json::array({
        toJson(test::ink::begin(test::ink::stroke("s1", "pen", "#ff0000", 4, {InkPoint{0.1, 0.1}}), 1)),
        toJson(test::ink::points("s1", {InkPoint{0.1, 0.1}}, 2)),
    });
    auto drawn = viaChannel(
        device,
        apiRequest("POST", "/api/events", {{"client", "phone-1"}, {"events", stroke}, {"instance", hub->instance}}));
    ASSERT_TRUE(drawn);
    EXPECT_EQ((*drawn)["status"], 200);
    EXPECT_EQ(admissionOf((*drawn)["body"]), "approved");
    EXPECT_EQ((*drawn)["body"].value("ack", -1), 2);
    EXPECT_TRUE(hub->model().drafts().contains("phone-1"));
    EXPECT_EQ((*drawn)["body"].value("hostName", ""), hub->pairingController().nearbyName.get());

    // Another device cannot speak for this one without its credential.
    LANClient other(hub->secureLAN().publicKey());
    Json forged = apiRequest("GET", "/api/state?client=phone-1");
    forged["credential"] = credentialB;
    auto refused = viaChannel(other, forged);
    ASSERT_TRUE(refused);
    EXPECT_EQ(admissionOf((*refused)["body"]), "denied");
}

// ---- Reserved client ids --------------------------------------------------------

TEST_F(RoutingTest, DevicesCannotTakeTheIdsOfTheComputerOrTheCable) {
    // The cable's participant, as the USB exchange registers it.
    ASSERT_EQ(hub->participants().registerDevice("tablet-S1", credentialA, "iPad", "iPad", Channel::usb,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);

    for (const std::string client : {"local", "mac-mouse", "tablet-", "tablet-S1", "tablet-new"}) {
        SCOPED_TRACE(client);
        const std::size_t before = hub->participants().size();

        LANClient device(hub->secureLAN().publicKey());
        auto paired = viaChannel(device, pairRequest(client));
        ASSERT_TRUE(paired);
        EXPECT_EQ(admissionOf((*paired)["body"]), "nameRequired");
        auto pairLeft = viaChannel(device, pairRequest(client, {{"leave", true}}));
        ASSERT_TRUE(pairLeft);
        EXPECT_EQ(admissionOf((*pairLeft)["body"]), "denied");

        EXPECT_EQ(admissionOf(guestJoin(client, credentialA)), "nameRequired");
        EXPECT_FALSE(hub->deviceApi().browserGuests().contains(client));

        HTTPRequest state = guestRequest("GET", "/api/state");
        state.query["client"] = client;
        state.headers["x-vellora-controller"] = credentialA;
        EXPECT_EQ(admissionOf(bodyOf(trusted(state))), "nameRequired");

        const Json undo = Json::array({{{"id", 1}, {"kind", "undo"}}});
        HTTPRequest events =
            withBody(guestRequest("POST", "/api/events"),
                     {{"client", client}, {"credential", credentialA}, {"name", "Mallory"}, {"events", undo}});
        EXPECT_EQ(admissionOf(bodyOf(trusted(events))), "nameRequired");

        HTTPRequest leave = withBody(guestRequest("POST", "/api/leave"), {{"client", client}});
        leave.headers["x-vellora-controller"] = credentialA;
        EXPECT_EQ(admissionOf(bodyOf(trusted(leave))), "denied");

        EXPECT_EQ(hub->participants().size(), before);
        EXPECT_FALSE(hub->deviceApi().lastIDs().contains(client));
    }
    // The cable's participant is untouched: still on USB, still connected.
    const ControllerParticipant* cable = hub->participants().find("tablet-S1");
    ASSERT_NE(cable, nullptr);
    EXPECT_EQ(cable->channel, Channel::usb);
    EXPECT_FALSE(cable->paused);
    EXPECT_FALSE(hub->connectionsController().contacts().contains("tablet-S1"));
}

// ---- Static files ---------------------------------------------------------------

TEST_F(RoutingTest, EveryListedFileIsServedWithoutTokenAndWithItsType) {
    struct Case {
        const char* path;
        const char* resource;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"/secure-lan.js", "secure-lan.js", "text/javascript; charset=utf-8"},
        {"/native-controls.js", "native-controls.js", "text/javascript; charset=utf-8"},
        {"/controller.js", "controller.js", "text/javascript; charset=utf-8"},
        {"/controller.css", "controller.css", "text/css; charset=utf-8"},
        {"/tokens.css", "tokens.css", "text/css; charset=utf-8"},
        {"/Branding/vellora-logo-light.svg", "Branding/vellora-logo-light.svg", "image/svg+xml"},
        {"/Branding/vellora-logo-dark.svg", "Branding/vellora-logo-dark.svg", "image/svg+xml"},
        {"/Branding/vellora-icon-light.svg", "Branding/vellora-icon-light.svg", "image/svg+xml"},
        {"/Branding/vellora-icon-dark.svg", "Branding/vellora-icon-dark.svg", "image/svg+xml"},
        {"/Branding/favicon.svg", "Branding/favicon.svg", "image/svg+xml"},
        {"/Branding/apple-touch-icon.png", "Branding/apple-touch-icon.png", "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HTTPResponse response = hub->handle(request("GET", c.path));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.type, c.type);
        EXPECT_EQ(text(response.data), vel::test::readFile(vel::test::sourceDir() / "resources" / c.resource));
        EXPECT_TRUE(response.headers.empty());
        // Only GET reads files; anything else meets the API's gates.
        HTTPRequest post = request("POST", c.path);
        post.query["token"] = hub->accessToken();
        EXPECT_EQ(errorOf(hub->handle(post)), "Not found");
    }

    // Every script and style sheet of the page's folder is listed, or the
    // page would fail to load a module on every way in.
    for (const auto& entry : std::filesystem::directory_iterator(vel::test::sourceDir() / "resources")) {
        const std::string name = entry.path().filename().string();
        const bool script = name.ends_with(".js");
        if (!script && !name.ends_with(".css")) continue;
        SCOPED_TRACE(name);
        const HTTPResponse response = hub->handle(request("GET", "/" + name));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.type, script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8");
        EXPECT_EQ(text(response.data), vel::test::readFile(entry.path()));
    }

    // The page itself needs the token; a stray owner header does not matter.
    HTTPRequest page = request("GET", "/");
    EXPECT_EQ(errorOf(hub->handle(page)), staleCode);
    page.query["token"] = hub->accessToken();
    page.headers["x-vellora-owner"] = "unrelated";
    const HTTPResponse served = hub->handle(page);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.type, "text/html; charset=utf-8");
    EXPECT_EQ(text(served.data), vel::test::readFile(vel::test::sourceDir() / "resources" / "controller.html"));
}

TEST_F(RoutingTest, PathsOutsideTheTableNeverReachAFile) {
    const std::vector<std::string> paths = {
        "/../controller.js",
        "/./controller.js",
        "/Branding/../controller.js",
        "/Branding/../../resources/controller.js",
        "/controller.js/",
        "/controller.JS",
        "//controller.js",
        std::string("/controller.js\0", 15),
        std::string("/Branding/favicon.svg\0.png", 26),
        "/Branding/",
        "/Branding",
        "/Branding/favicon",
        "/branding/favicon.svg",
        "/Branding//favicon.svg",
        "/Branding/Favicon.svg",
        "/Branding/controller.html",
        "/controller.html",
        "/resources/controller.js",
        "/etc/passwd",
        "/index.html",
        "/%2e%2e/controller.js",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(::testing::PrintToString(path));
        HTTPRequest r = request("GET", path);
        EXPECT_EQ(errorOf(hub->handle(r)), staleCode);
        r.query["token"] = hub->accessToken();
        EXPECT_EQ(errorOf(hub->handle(r)), "Not found");
    }
}

TEST_F(RoutingTest, ListedFilesMissingFromTheResourcesAreAnsweredAsUnlisted) {
    static const unsigned char script[] = "// only this";
    static const EmbeddedResource only[] = {{"controller.js", {script, sizeof script - 1}}};
    static const StaticFiles partial(only);
    HubServices s = services();
    s.staticFiles = &partial;
    hub = Hub::create(std::move(s));

    EXPECT_EQ(text(hub->handle(request("GET", "/controller.js")).data), "// only this");
    for (const char* path : {"/controller.css", "/Branding/favicon.svg"}) {
        SCOPED_TRACE(path);
        HTTPRequest r = request("GET", path);
        EXPECT_EQ(errorOf(hub->handle(r)), staleCode);
        r.query["token"] = hub->accessToken();
        EXPECT_EQ(errorOf(hub->handle(r)), "Not found");
    }
    // Without its page the controller still answers, empty.
    HTTPRequest page = request("GET", "/");
    page.query["token"] = hub->accessToken();
    const HTTPResponse empty = hub->handle(page);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.type, "text/html; charset=utf-8");
    EXPECT_TRUE(empty.data.empty());
}

// ---- Trusted API: gates ---------------------------------------------------------

TEST_F(RoutingTest, TokenAndOwnerGatesOfTheTrustedApi) {
    const std::string wrong(32, '0');
    struct Case {
        const char* name;
        std::optional<std::string> queryToken;
        std::optional<std::string> headerToken;
        bool canvasOpen;
        // "owner": the hub's key.
        std::optional<std::string> owner;
        std::string expected;  // error text, or an admission status
    };
    const std::vector<Case> cases = {
        {"no token", std::nullopt, std::nullopt, false, std::nullopt, std::string(staleCode)},
        {"wrong token", wrong, std::nullopt, false, std::nullopt, std::string(staleCode)},
        {"token of the wrong length", "abc", std::nullopt, false, std::nullopt, std::string(staleCode)},
        {"empty token", "", std::nullopt, false, std::nullopt, std::string(staleCode)},
        {"token in the header", std::nullopt, "token", false, std::nullopt, "nameRequired"},
        {"token in the query", "token", std::nullopt, false, std::nullopt, "nameRequired"},
        {"a wrong query token is not saved by the header", wrong, "token", false, std::nullopt, std::string(staleCode)},
        {"owner header while the canvas is closed", "token", std::nullopt, false, "owner", std::string(canvasClosed)},
        {"wrong owner header while open", "token", std::nullopt, true, std::string(64, '0'), std::string(canvasClosed)},
        {"empty owner header while open", "token", std::nullopt, true, "", std::string(canvasClosed)},
        {"right owner header while open", "token", std::nullopt, true, "owner", "nameRequired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.canvasOpen) {
            hub->localWindowController().closeController();
        } else if (!hub->localWindowController().localControllerActive()) {
            hub->localWindowController().beginLocalControllerSession();
        }
        HTTPRequest r = request("GET", "/api/state", false);
        auto resolve = [&](const std::string& v) { return v == "token" ? hub->accessToken() : v; };
        if (c.queryToken) r.query["token"] = resolve(*c.queryToken);
        if (c.headerToken) r.headers["x-vellora-token"] = resolve(*c.headerToken);
        if (c.owner)
            r.headers["x-vellora-owner"] = *c.owner == "owner" ? hub->localWindowController().ownerKey() : *c.owner;
        const HTTPResponse response = trusted(r);
        const Json body = bodyOf(response);
        if (c.expected == "nameRequired") {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(admissionOf(body), c.expected);
        } else {
            EXPECT_EQ(response.status, 403);
            EXPECT_EQ(body, (Json{{"error", c.expected}}));
        }
    }
}

TEST_F(RoutingTest, UnlistedRoutesMethodsAndMalformedBodiesAreNotFound) {
    const std::string longClient(81, 'x');
    const Json undo = Json::array({{{"id", 1}, {"kind", "undo"}}});
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"GET join", "GET", "/api/join", ""},
        {"POST state", "POST", "/api/state", ""},
        {"GET events", "GET", "/api/events", ""},
        {"unknown route", "POST", "/api/pair", ""},
        {"join: not JSON", "POST", "/api/join", "{"},
        {"join: not an object", "POST", "/api/join", "[]"},
        {"join: no credential", "POST", "/api/join", Json{{"client", "c"}}.dump()},
        {"join: client a number", "POST", "/api/join", Json{{"client", 1}, {"credential", credentialA}}.dump()},
        {"leave: no client", "POST", "/api/leave", "{}"},
        {"events: no events", "POST", "/api/events", Json{{"client", "c"}}.dump()},
        {"events: events not a list", "POST", "/api/events", Json{{"client", "c"}, {"events", {{"id", 1}}}}.dump()},
        {"events: a malformed command", "POST", "/api/events",
         Json{{"client", "c"},
              {"events", Json::array({{{"id", 1}, {"kind", "undo"}}, {{"id", 1.5}, {"kind", "undo"}}})}}
             .dump()},
        {"events: client too long", "POST", "/api/events", Json{{"client", longClient}, {"events", undo}}.dump()},
        {"events: an overflowing number", "POST", "/api/events",
         R"({"client":"c","events":[{"id":1e999,"kind":"undo"}]})"},
        {"events: deep nesting", "POST", "/api/events", std::string(600, '[') + std::string(600, ']')},
        {"events: not UTF-8", "POST", "/api/events", "{\"client\":\"\xff\",\"events\":[]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest r = guestRequest(c.method, c.path);
        r.body = toBytes(c.body);
        const HTTPResponse response = trusted(r);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(bodyOf(response), (Json{{"error", "Not found"}}));
    }
    EXPECT_EQ(hub->participants().size(), 0u);
}

// ---- Trusted API: join and leave ------------------------------------------------

TEST_F(RoutingTest, OwnerAndGuestJoinsRegisterUnderTheirOwnChannel) {
    const Json ownerBody{{"client", "canvas"}, {"credential", credentialA}, {"name", "Eve"}, {"device", "Phone"}};
    const HTTPResponse owner = hub->handle(withBody(ownerRequest("POST", "/api/join"), ownerBody));
    EXPECT_EQ(bodyOf(owner), hub->deviceApi().admission("approved"));
    const ControllerParticipant* entry = hub->participants().find("canvas");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "You");
    EXPECT_EQ(entry->device, "Computer");
    EXPECT_EQ(entry->channel, Channel::local);
    EXPECT_FALSE(hub->deviceApi().browserGuests().contains("canvas"));

    // The same id joining as a guest becomes a browser guest, and the owner
    // joining again takes it back.
    EXPECT_EQ(admissionOf(guestJoin("canvas", credentialA)), "approved");
    EXPECT_TRUE(hub->deviceApi().browserGuests().contains("canvas"));
    hub->handle(withBody(ownerRequest("POST", "/api/join"), ownerBody));
    EXPECT_FALSE(hub->deviceApi().browserGuests().contains("canvas"));

    // A guest's own defaults.
    trusted(withBody(guestRequest("POST", "/api/join"),
                     {{"client", "laptop"}, {"credential", credentialB}, {"name", "Bo"}}));
    entry = hub->participants().find("laptop");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->device, "Browser");
    EXPECT_EQ(entry->channel, Channel::network);
    EXPECT_EQ(entry->status, ParticipantStatus::pending);

    // A guest turned away by the registry is not kept as a browser guest.
    EXPECT_EQ(admissionOf(guestJoin("nameless", credentialA, "")), "nameRequired");
    EXPECT_FALSE(hub->deviceApi().browserGuests().contains("nameless"));
}

TEST_F(RoutingTest, GuestJoinWhileNewDevicesAreOffNeedsAKnownOrRememberedDevice) {
    ASSERT_EQ(admissionOf(guestJoin("known", credentialA)), "pending");
    hub->rememberedDevices()->rememberCredential("friend", credentialB, "Friend", "iPad");
    hub->pairingController().setNearbyEnabled(false);

    const HTTPResponse stranger = trusted(withBody(
        guestRequest("POST", "/api/join"), {{"client", "stranger"}, {"credential", credentialA}, {"name", "S"}}));
    EXPECT_EQ(stranger.status, 403);
    EXPECT_EQ(bodyOf(stranger),
              (Json{{"error",
                     "The person presenting has switched off new devices. Ask them to turn on Allow new Wi-Fi "
                     "connections in Vellora → Settings → Connections."},
                    {"code", "closed"}}));
    EXPECT_EQ(hub->participants().find("stranger"), nullptr);

    EXPECT_EQ(admissionOf(guestJoin("known", credentialA)), "pending");
    // Remembered: trusted, so approved at once.
    EXPECT_EQ(admissionOf(guestJoin("friend", credentialB)), "approved");
    // The remembered id with another credential is a stranger.
    const HTTPResponse impostor = trusted(withBody(
        guestRequest("POST", "/api/join"), {{"client", "friend2"}, {"credential", credentialB}, {"name", "F"}}));
    EXPECT_EQ(impostor.status, 403);
}

TEST_F(RoutingTest, LeaveNeedsTheCredentialAndEndsTheStrokeInProgress) {
    guestJoin("phone", credentialA);
    approve("phone");
    hub->connectionsController().recordContact("phone", Channel::network);
    hub->deviceApi().applyRemote(
        {test::ink::begin(test::ink::stroke("s1", "pen", "#000000", 3, {InkPoint{.x = 0.5, .y = 0.5, .pressure = 1}}),
                          1)},
        "phone", Channel::network);
    ASSERT_TRUE(hub->model().drafts().contains("phone"));
    ASSERT_TRUE(hub->deviceApi().inputTimes().contains("phone"));

    HTTPRequest leave = withBody(guestRequest("POST", "/api/leave"), {{"client", "phone"}});
    leave.headers["x-vellora-controller"] = credentialB;
    EXPECT_EQ(bodyOf(trusted(leave)), hub->deviceApi().admission("denied"));
    EXPECT_TRUE(hub->connectionsController().contacts().contains("phone"));
    EXPECT_FALSE(hub->participants().find("phone")->paused);

    leave.headers.erase("x-vellora-controller");
    EXPECT_EQ(admissionOf(bodyOf(trusted(leave))), "denied");

    leave.headers["x-vellora-controller"] = credentialA;
    EXPECT_EQ(bodyOf(trusted(leave)), hub->deviceApi().admission("disconnected"));
    EXPECT_TRUE(hub->participants().find("phone")->paused);
    EXPECT_FALSE(hub->connectionsController().contacts().contains("phone"));
    EXPECT_FALSE(hub->deviceApi().inputTimes().contains("phone"));
    EXPECT_FALSE(hub->model().drafts().contains("phone"));
}

// ---- Trusted API: state and events ----------------------------------------------

TEST_F(RoutingTest, StateAnswersTheRegistryVerdictUntilAdmitted) {
    HTTPRequest state = guestRequest("GET", "/api/state");
    EXPECT_EQ(bodyOf(trusted(state)), hub->deviceApi().admission("nameRequired"));

    state.query["client"] = "phone";
    state.headers["x-vellora-controller"] = credentialA;
    EXPECT_EQ(admissionOf(bodyOf(trusted(state))), "nameRequired");
    guestJoin("phone", credentialA);
    EXPECT_EQ(admissionOf(bodyOf(trusted(state))), "pending");
    approve("phone");

    for (const char* knownPreview : {"7", "-1", "+2", "seven", "", "1e3", "99999999999999999999"}) {
        SCOPED_TRACE(knownPreview);
        state.query["knownPreview"] = knownPreview;
        const HTTPResponse response = trusted(state);
        const Json document = bodyOf(response);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(admissionOf(document), "approved");
        EXPECT_EQ(document.value("instance", ""), hub->instance);
    }
    EXPECT_EQ(hub->connectionsController().contacts().at("phone").channel, Channel::network);

    state.headers["x-vellora-controller"] = credentialB;
    EXPECT_EQ(admissionOf(bodyOf(trusted(state))), "denied");
}

TEST_F(RoutingTest, EventBatchesAreBoundedAndAppliedOnlyForTheCurrentRun) {
    guestJoin("phone", credentialA);
    approve("phone");
    auto batch = [](std::int64_t count, std::int64_t firstID) {
        Json events = Json::array();
        for (std::int64_t i = 0; i < count; ++i) events.push_back({{"id", firstID + i}, {"kind", "undo"}});
        return events;
    };
    auto post = [&](Json body) {
        HTTPRequest r = withBody(guestRequest("POST", "/api/events"), body);
        r.headers["x-vellora-controller"] = credentialA;
        return trusted(r);
    };

    const HTTPResponse tooMany = post({{"client", "phone"}, {"events", batch(257, 1)}});
    EXPECT_EQ(tooMany.status, 404);
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("phone"));

    // A restarted computer: nothing applied, the device told to start over.
    const Json reset = bodyOf(post({{"client", "phone"}, {"events", batch(3, 1)}, {"instance", "an-old-run"}}));
    EXPECT_EQ(reset.value("resetInput", false), true);
    EXPECT_EQ(reset.value("ack", -1), 0);
    EXPECT_EQ(admissionOf(reset), "approved");
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("phone"));

    for (const Json& instance : {Json(""), Json(hub->instance), Json(nullptr), Json(5)}) {
        SCOPED_TRACE(instance.dump());
        const std::int64_t first =
            hub->deviceApi().lastIDs().count("phone") ? hub->deviceApi().lastIDs().at("phone") + 1 : 1;
        Json body{{"client", "phone"}, {"events", batch(256, first)}};
        if (!instance.is_null()) body["instance"] = instance;
        const Json answer = bodyOf(post(body));
        EXPECT_EQ(admissionOf(answer), "approved");
        EXPECT_FALSE(answer.contains("resetInput"));
        ASSERT_TRUE(hub->deviceApi().lastIDs().contains("phone"));
        EXPECT_EQ(answer.value("ack", -1), hub->deviceApi().lastIDs().at("phone"));
        EXPECT_EQ(answer.value("hostName", ""), hub->pairingController().nearbyName.get());
    }
}

TEST_F(RoutingTest, EventsWithANameRegisterOnTheFlyWithoutApplying) {
    HTTPRequest r =
        withBody(guestRequest("POST", "/api/events"), {{"client", "newcomer"},
                                                       {"credential", credentialA},
                                                       {"name", "Newcomer"},
                                                       {"events", Json::array({{{"id", 1}, {"kind", "undo"}}})}});
    EXPECT_EQ(bodyOf(trusted(r)), hub->deviceApi().admission("pending"));
    const ControllerParticipant* entry = hub->participants().find("newcomer");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->device, "Controller");
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("newcomer"));

    // The header's credential wins over the body's.
    approve("newcomer");
    r.headers["x-vellora-controller"] = credentialB;
    EXPECT_EQ(admissionOf(bodyOf(trusted(r))), "denied");
}

TEST_F(RoutingTest, GuestsLoseTheScreenshotFeatureAndTheOwnerKeepsIt) {
    Json document{{"features", {"screenshot", "slides", "screenshot"}}, {"other", 1}};
    Json unchanged = document;
    hub->deviceApi().documents().guestFeatures(document, "guest");
    EXPECT_EQ(document, unchanged);

    ASSERT_EQ(admissionOf(guestJoin("guest", credentialA)), "pending");
    ASSERT_TRUE(hub->deviceApi().browserGuests().contains("guest"));
    hub->deviceApi().documents().guestFeatures(document, "guest");
    EXPECT_EQ(document, (Json{{"features", {"slides"}}, {"other", 1}}));

    // A list that is not all strings is left alone.
    Json mixed{{"features", {"screenshot", 3}}};
    hub->deviceApi().documents().guestFeatures(mixed, "guest");
    EXPECT_EQ(mixed, (Json{{"features", {"screenshot", 3}}}));
}

// ---- Over a real socket ------------------------------------------------------------

class RoutingSocketTest : public RoutingTest {
protected:
    void SetUp() override {
        hub->startServer();
        ASSERT_TRUE(hub->server().listening());
        port = hub->server().port();
        host = "127.0.0.1:" + std::to_string(port);
    }
    std::optional<test::RawReply> get(const std::string& target, const std::string& hostHeader) {
        return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n\r\n");
    }
    std::optional<Json> secureExchange(LANClient& device, const Json& inner, int* status = nullptr) {
        const std::string envelope = device.seal(inner);
        auto reply = exchange(port,
                              "POST /api/secure HTTP/1.1\r\nHost: 192.168.1.20:49217\r\nContent-Type: "
                              "application/json\r\nContent-Length: " +
                                  std::to_string(envelope.size()) + "\r\n\r\n" + envelope);
        if (!reply) return std::nullopt;
        if (status) *status = reply->status;
        if (reply->status != 200) return std::nullopt;
        return device.open(reply->body, device.sequence());
    }

    std::uint16_t port = 0;
    std::string host;
};

TEST_F(RoutingSocketTest, DevicePairsJoinsDrawsAndIsRefusedAReplay) {
    LANClient device(hub->secureLAN().publicKey());
    auto paired = secureExchange(device, pairRequest("phone-1"));
    ASSERT_TRUE(paired);
    EXPECT_EQ(admissionOf((*paired)["body"]), "pending");
    approve("phone-1");
    auto approved = secureExchange(device, pairRequest("phone-1"));
    ASSERT_TRUE(approved);
    ASSERT_EQ((*approved)["body"].value("token", ""), hub->accessToken());

    const Json stroke = Json::array({
        {{"id", 1},
         {"kind", "begin"},
         {"stroke",
          {{"id", "s1"}, {"tool", "pen"}, {"color", "#ff0000"}, {"width", 4}, {"points", {{{"x", 0.2}, {"y", 0.2}}}}}}},
        {{"id", 2}, {"kind", "end"}, {"strokeID", "s1"}},
    });
    // The device now speaks with the token it learned.
    Json events{{"method", "POST"},
                {"path", "/api/events"},
                {"token", (*approved)["body"]["token"]},
                {"credential", credentialA},
                {"body", {{"client", "phone-1"}, {"events", stroke}}}};
    const std::string envelope = device.seal(events);
    const std::string raw = "POST /api/secure HTTP/1.1\r\nHost: 192.168.1.20:49217\r\nOrigin: " +
                            LANPairing::controllerOrigins().controller +
                            "\r\nContent-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
    auto reply = exchange(port, raw);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    EXPECT_NE(reply->head.find("Access-Control-Allow-Origin: " + LANPairing::controllerOrigins().controller),
              std::string::npos);
    EXPECT_NE(reply->head.find("Vary: Origin"), std::string::npos);
    Json answer = device.open(reply->body, device.sequence());
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(admissionOf(answer["body"]), "approved");
    EXPECT_EQ(answer["body"].value("ack", -1), 2);
    EXPECT_EQ(hub->deviceApi().lastIDs().at("phone-1"), 2);

    // The captured request sent again is refused without being applied.
    const auto applied = hub->deviceApi().lastIDs();
    auto replay = exchange(port, raw);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 403);
    EXPECT_EQ(json::parse(replay->body), (Json{{"error", staleCode}}));
    EXPECT_EQ(hub->deviceApi().lastIDs(), applied);
}

TEST_F(RoutingSocketTest, AStrangersFreshKeysLockOutNeitherThePresenterNorAnApprovedDevice) {
    // A device found nearby pairs without the token and is let in; it has
    // not spoken with the token yet.
    LANClient approved(hub->secureLAN().publicKey());
    ASSERT_TRUE(secureExchange(approved, pairRequest("phone-1")));
    approve("phone-1");
    clock.setUptime(clock.uptime() + LANHost::newKeyBurst * LANHost::newKeyInterval);

    // A stranger who knows only the advertised host key: one address gets
    // a handful of keys at once ...
    int status = 0;
    for (int i = 0; i <= static_cast<int>(LANHost::newKeyBurst); ++i) {
        LANClient stranger(hub->secureLAN().publicKey());
        secureExchange(stranger, pairRequest("stranger-" + std::to_string(i)), &status);
        EXPECT_EQ(status, i < static_cast<int>(LANHost::newKeyBurst) ? 200 : 503) << i;
    }
    // ... and, taking its time, more keys than the channel holds.
    for (std::size_t i = 0; i < LANHost::peerLimit; ++i) {
        clock.setUptime(clock.uptime() + LANHost::newKeyInterval);
        LANClient stranger(hub->secureLAN().publicKey());
        ASSERT_TRUE(secureExchange(stranger, pairRequest("patient-" + std::to_string(i)), &status)) << i;
    }
    ASSERT_EQ(hub->secureLAN().peerCount(), LANHost::peerLimit);

    auto again = secureExchange(approved, pairRequest("phone-1"), &status);
    ASSERT_TRUE(again) << status;
    EXPECT_EQ((*again)["body"].value("token", ""), hub->accessToken());
    // Every connection here comes from 127.0.0.1, the stranger's address
    // too, whose allowance for new keys the stranger has just used up.
    clock.setUptime(clock.uptime() + LANHost::newKeyInterval);
    LANClient presenter(hub->secureLAN().publicKey());
    auto state = secureExchange(presenter, apiRequest("GET", "/api/state?client=laptop"), &status);
    ASSERT_TRUE(state) << status;
    EXPECT_EQ((*state)["status"], 200);
}

TEST_F(RoutingSocketTest, MegabytesOfCombiningMarksInAPairingRequestAreRefusedUnread) {
    std::string marks = "x";
    while (marks.size() < 3'400'000) marks += "\u0301";
    struct Case {
        const char* what;
        std::string client;
        std::string name;
    };
    const Case cases[] = {{"client id", marks, "Ada"}, {"name", "phone-1", marks}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the token the request reaches the registry, which refuses it
        // by its bytes before any Unicode work.
        LANClient device(hub->secureLAN().publicKey());
        Json inner = pairRequest(c.client, {{"name", c.name}});
        inner["token"] = hub->accessToken();
        auto reply = secureExchange(device, inner);
        ASSERT_TRUE(reply);
        EXPECT_EQ(admissionOf((*reply)["body"]), "nameRequired");
        // Without it the channel turns away a text that long unparsed.
        LANClient stranger(hub->secureLAN().publicKey());
        int status = 0;
        EXPECT_FALSE(secureExchange(stranger, pairRequest(c.client, {{"name", c.name}}), &status));
        EXPECT_EQ(status, 403);
    }
    EXPECT_EQ(hub->participants().size(), 0u);
}

// A stranger's key that holds the token registers made-up ids on every
// route a device registers on: the page's own join, events carrying a name,
// pairing. It keeps one id waiting, its newest, so the presenter has one
// request of it to answer and an honest phone on its own key still gets in
// line; the page's own join of its id goes on working as before.
TEST_F(RoutingSocketTest, OneKeyKeepsOneIdWaitingOnEveryRouteAndNobodyOut) {
    const auto admission = [&](LANClient& key, const Json& inner) {
        const auto reply = secureExchange(key, inner);
        return reply ? admissionOf((*reply)["body"]) : std::string("<refused>");
    };
    const auto join = [&](const std::string& id) {
        return apiRequest("POST", "/api/join", {{"client", id}, {"credential", credentialA}, {"name", "Ada"}});
    };
    const auto waiting = [&] {
        std::vector<std::string> ids;
        for (const ControllerParticipant& entry : hub->participants().pending(clock.now())) ids.push_back(entry.id);
        return ids;
    };

    LANClient phone(hub->secureLAN().publicKey());
    ASSERT_EQ(admission(phone, pairRequest("phone-1")), "pending");

    LANClient stranger(hub->secureLAN().publicKey());
    const std::vector<std::function<Json(const std::string&)>> routes = {
        join,
        [&](const std::string& id) {
            return apiRequest("POST", "/api/events", {{"client", id}, {"name", "Eve"}, {"events", Json::array()}});
        },
        [&](const std::string& id) { return pairRequest(id); },
    };
    int made = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& route : routes) {
            for (int i = 0; i < 10; ++i) {
                const std::string id = "made-up-" + std::to_string(made++);
                EXPECT_EQ(admission(stranger, route(id)), "pending") << id;
                EXPECT_EQ(waiting(), (std::vector<std::string>{id, "phone-1"})) << "the newest id replaces the last";
            }
        }
        advance(5);
    }
    EXPECT_EQ(hub->connectionsController().waitingPeople->size(), 2u);

    // The phone's page joins on its key as it asks again, and is answered
    // as its pairing was; a second honest key gets in line too.
    EXPECT_EQ(admission(phone, join("phone-1")), "pending");
    LANClient watch(hub->secureLAN().publicKey());
    EXPECT_EQ(admission(watch, join("watch-1")), "pending");
    EXPECT_EQ(waiting().size(), 3u);
    // The stranger asking again about its waiting id keeps it, and only it.
    const std::string last = "made-up-" + std::to_string(made - 1);
    EXPECT_EQ(admission(stranger, join(last)), "pending");
    EXPECT_EQ(waiting(), (std::vector<std::string>{last, "phone-1", "watch-1"}));

    approve("phone-1");
    EXPECT_EQ(admission(phone, join("phone-1")), "approved");
    // A page loaded again makes a new key, and its join is let in as before.
    LANClient reloaded(hub->secureLAN().publicKey());
    EXPECT_EQ(admission(reloaded, join("phone-1")), "approved");
    const auto state = secureExchange(phone, apiRequest("GET", "/api/state?client=phone-1"));
    ASSERT_TRUE(state);
    EXPECT_TRUE((*state)["body"].contains("strokes"));
    // Let in, its id waits no more: the key's next id takes nothing from it.
    EXPECT_EQ(admission(phone, join("phone-2")), "pending");
    EXPECT_EQ(admission(phone, join("phone-1")), "approved");
}

// An envelope is JSON: white space between its tokens is no reason to turn
// it away while the body keeps to its limit. What is really too large gets
// the size answer; only what a fresh code mends is called out of date.
TEST_F(RoutingSocketTest, AnEnvelopeIsReadAsJsonAndOnlyWhatANewCodeMendsIsOutOfDate) {
    const std::string tooLarge(userText(DeviceRefusal::tooLarge));
    const auto post = [&](const std::string& envelope) {
        return exchange(port,
                        "POST /api/secure HTTP/1.1\r\nHost: 192.168.1.20:49217\r\nContent-Length: " +
                            std::to_string(envelope.size()) + "\r\n\r\n" + envelope,
                        60);
    };
    // JSON white space of every kind, `size` bytes of it.
    const auto blank = [](std::size_t size) {
        std::string out;
        out.reserve(size);
        for (std::size_t i = 0; i < size; ++i) out.push_back(" \t\r\n"[i % 4]);
        return out;
    };
    // The envelope with white space after its opening brace and before its
    // closing one, `size` bytes in all.
    const auto padded = [&](std::string envelope, std::size_t size) {
        const std::size_t room = size - envelope.size();
        envelope.insert(envelope.size() - 1, blank(room / 2));
        envelope.insert(1, blank(room - room / 2));
        return envelope;
    };
    const Json state = apiRequest("GET", "/api/state?client=laptop");
    // A state request large enough to need a box near the largest.
    Json large = state;
    large["note"] = std::string(5'000'000, 'x');

    struct Case {
        const char* name;
        std::function<std::string(LANClient&)> envelope;
        int status;  // 200: answered, and the reply opens
        std::string error;
    };
    const std::vector<Case> cases = {
        {"white space filling the body", [&](LANClient& d) { return padded(d.seal(state), LANHost::maximumBody); }, 200,
         ""},
        {"white space beside a box near the largest",
         [&](LANClient& d) { return padded(d.seal(large), LANHost::maximumBody); }, 200, ""},
        {"a byte over the body's limit", [&](LANClient& d) { return padded(d.seal(state), LANHost::maximumBody + 1); },
         413, tooLarge},
        {"a member beside the box of 300 KB",
         [&](LANClient& d) { return d.seal(state).insert(1, R"("note":")" + std::string(300'000, 'x') + "\","); }, 413,
         tooLarge},
        {"the same envelope again",
         [&](LANClient& d) {
             const std::string envelope = d.seal(state);
             const auto first = post(envelope);
             EXPECT_TRUE(first && first->status == 200);
             return envelope;
         },
         403, std::string(staleCode)},
        {"a box sealed for another computer's key",
         [&](LANClient&) { return LANClient(LANHost().publicKey()).seal(state); }, 403, std::string(staleCode)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a new key; the address may bring in that many.
        clock.setUptime(clock.uptime() + LANHost::newKeyBurst * LANHost::newKeyInterval);
        LANClient device(hub->secureLAN().publicKey());
        const auto reply = post(c.envelope(device));
        // A lambda, so a case that fails ends itself and not the others.
        [&] {
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, c.status) << reply->body;
            if (c.status != 200) {
                EXPECT_EQ(json::parse(reply->body), (Json{{"error", c.error}}));
                return;
            }
            const Json inner = device.open(reply->body, device.sequence());
            EXPECT_EQ(inner["status"], 200);
            EXPECT_EQ(admissionOf(inner["body"]), "nameRequired") << "the hub read the request";
        }();
    }
}

TEST_F(RoutingSocketTest, TheComputersOwnCanvasLoadsItsPageAndJoinsWithTheOwnerKey) {
    hub->localWindowController().beginLocalControllerSession();
    auto page = get("/?token=" + hub->accessToken(), host);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);

    const std::string join = Json{{"client", "canvas"}, {"credential", credentialA}}.dump();
    auto post = [&](const std::string& ownerLine) {
        return exchange(port, "POST /api/join?token=" + hub->accessToken() + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                                  ownerLine + "Content-Length: " + std::to_string(join.size()) + "\r\n\r\n" + join);
    };
    auto anonymous = post("");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 403);
    EXPECT_EQ(json::parse(anonymous->body), (Json{{"error", ownerRequired}}));

    auto owner = post("X-Vellora-Owner: " + hub->localWindowController().ownerKey() + "\r\n");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->status, 200);
    EXPECT_EQ(admissionOf(json::parse(owner->body).value_or(Json())), "approved");
    ASSERT_NE(hub->participants().find("canvas"), nullptr);
    EXPECT_EQ(hub->participants().find("canvas")->channel, Channel::local);
}

TEST_F(RoutingSocketTest, EncodedTraversalNeverReachesAnotherFile) {
    auto served = get("/controller.js", host);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_NE(served->head.find("Content-Type: text/javascript; charset=utf-8"), std::string::npos);
    EXPECT_EQ(served->body, vel::test::readFile(vel::test::sourceDir() / "resources" / "controller.js"));

    for (const char* target :
         {"/%2e%2e/controller.js", "/..%2fcontroller.js", "/%2E%2E%2Fresources%2Fcontroller.js", "/controller.js%00",
          "/Branding%2f..%2f..%2fetc%2fpasswd", "/Branding/%2e%2e%2fcontroller.js", "/Branding/favicon.svg%00.png",
          "/%00", "/Branding%5cfavicon.svg"}) {
        SCOPED_TRACE(target);
        auto reply = get(target, host);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 403);
        EXPECT_EQ(json::parse(reply->body), (Json{{"error", staleCode}}));
    }

    // From this machine under a name that is not its own: refused.
    auto rebound = get("/controller.js", "attacker.example:" + std::to_string(port));
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    EXPECT_EQ(json::parse(rebound->body), (Json{{"error", notFromThisComputer}}));
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// Every body a device can send, of every shape, gets an answer of the API's
// own form on every route, whoever sends it.
TEST_F(RoutingTest, OddlyTypedFieldsAreAnsweredOnEveryRoute) {
    guestJoin("phone", credentialA);
    approve("phone");
    const std::vector<Json> oddValues = {
        nullptr, true, -1, 1e300, -0.0, "", Json::array(), Json::object(), "\u202e", std::string(5000, 'x')};
    const std::vector<const char*> fields = {"client", "credential", "name",     "device",     "resume",
                                             "leave",  "events",     "instance", "knownImage", "knownPreview"};
    const Json base{{"client", "phone"},
                    {"credential", credentialA},
                    {"name", "Ada"},
                    {"events", Json::array({{{"id", 1}, {"kind", "undo"}}})}};
    struct Route {
        const char* method;
        const char* path;
    };
    const std::vector<Route> routes = {
        {"POST", "/api/join"}, {"POST", "/api/leave"}, {"POST", "/api/events"}, {"GET", "/api/state"}};

    for (const Route& route : routes) {
        for (const char* field : fields) {
            for (const Json& value : oddValues) {
                SCOPED_TRACE(std::string(route.path) + " " + field + "=" + value.dump().substr(0, 40));
                Json body = base;
                body[field] = value;
                for (bool owner : {false, true}) {
                    HTTPRequest r =
                        owner ? ownerRequest(route.method, route.path) : guestRequest(route.method, route.path);
                    r = withBody(std::move(r), body);
                    if (value.is_string()) r.query[field] = value.get<std::string>();
                    const HTTPResponse response = trusted(r);
                    EXPECT_TRUE(response.status == 200 || response.status == 403 || response.status == 404)
                        << response.status;
                    EXPECT_TRUE(bodyOf(response).is_object());
                }
                Json inner = apiRequest(route.method, route.path, body);
                const Json reply = hub->handleInnerRequest(inner);
                EXPECT_TRUE(reply.at("status").is_number_integer());
                EXPECT_TRUE(reply.at("body").is_object());
                const Json pairing = hub->handleInnerRequest(pairRequest("phone", {{field, value}}));
                EXPECT_TRUE(pairing.at("body").is_object());
            }
        }
    }
    for (const Json& request : {Json(nullptr), Json::array(), Json("GET /api/state"), Json::object()}) {
        EXPECT_EQ(hub->handleInnerRequest(request), (Json{{"status", 400}, {"body", {{"error", "Bad request"}}}}));
    }
}

}  // namespace
}  // namespace vel
