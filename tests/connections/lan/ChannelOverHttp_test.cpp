// The encrypted channel end to end over a real loopback socket: a device
// (LANClient) posts envelopes to the HTTP server, whose handler answers them
// with the channel host, the way the hub routes /api/secure.
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/PollLoop.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANHostStore.h"
#include "connections/lan/LANKeys.h"
#include "support/RawHttpClient.h"

namespace vel {
namespace {

const std::string kToken = "00112233445566778899aabbccddeeff";

struct ChannelOverHttp : ::testing::Test {
    ManualClock clock;
    PollLoop loop{clock};
    MemoryLANHostStore store;
    std::unique_ptr<LANHost> host = std::make_unique<LANHost>(store);
    int handled = 0;
    // Nearby discovery on: pairing needs no token.
    LANHost::PairingRequests pairing = LANHost::PairingRequests::refused;
    HTTPServer server{loop, clock, [this](const HTTPRequest& request) { return route(request); }};

    HTTPResponse route(const HTTPRequest& request) {
        if (request.path != "/api/secure" || request.method != "POST") return HTTPResponse::error(404, "Not found");
        try {
            std::string reply = host->respond(
                std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()), kToken,
                pairing,
                [this](Json inner) {
                    ++handled;
                    return Json{{"echo", inner["body"]}, {"path", inner["path"]}};
                },
                LANHost::Source{request.remoteAddress, clock.uptime()});
            HTTPResponse response;
            response.data = toBytes(reply);
            return response;
        } catch (const LANFailure& failure) {
            if (failure.error() == LANError::capacity) return HTTPResponse::error(503, "capacity");
            if (failure.error() == LANError::newKeysTooFast) return HTTPResponse::error(503, "wait");
            return HTTPResponse::error(403, "out of date");
        }
    }

    void SetUp() override { server.start(0, BindAddress::loopbackOnly); }

    test::Reply post(const std::string& envelope) {
        const std::string bytes =
            "POST /api/secure HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
        auto result = std::async(std::launch::async, [&] {
            test::RawClient client("127.0.0.1", server.port());
            client.send(bytes);
            return client.readAll();
        });
        loop.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
        auto reply = test::parseReply(result.get());
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(test::Reply{});
    }

    Json request(const Json& body) const {
        return {{"method", "POST"}, {"path", "/api/events"}, {"token", kToken}, {"body", body}};
    }
    // What a stranger who knows only the advertised host key can send.
    static Json pairRequest() { return {{"method", "POST"}, {"path", "/api/pair"}}; }
};

TEST_F(ChannelOverHttp, DeviceExchangesSealedRequestsAndReplies) {
    LANClient device(host->publicKey());
    for (int i = 1; i <= 3; ++i) {
        const test::Reply reply = post(device.seal(request({{"n", i}})));
        ASSERT_EQ(reply.status, 200) << reply.body;
        const Json inner = device.open(reply.body, device.sequence());
        EXPECT_EQ(inner["echo"], (Json{{"n", i}}));
        EXPECT_EQ(inner["path"], "/api/events");
    }
    EXPECT_EQ(handled, 3);
}

TEST_F(ChannelOverHttp, ReplaysWrongTokensAndTamperedBoxesAreRefusedOverTheWire) {
    LANClient device(host->publicKey());
    const std::string first = device.seal(request({{"n", 1}}));
    ASSERT_EQ(post(first).status, 200);

    EXPECT_EQ(post(first).status, 403) << "a replayed envelope";

    Json wrongToken = request({});
    wrongToken["token"] = std::string(32, 'f');
    EXPECT_EQ(post(device.seal(wrongToken)).status, 403);

    std::string tampered = device.seal(request({}));
    const auto box = tampered.find("\"box\":\"") + 7;
    tampered[box + 20] = tampered[box + 20] == 'A' ? 'B' : 'A';
    EXPECT_EQ(post(tampered).status, 403);

    EXPECT_EQ(handled, 1) << "no refused request may reach the handler";
    // The device carries on above every number it used, refused ones included.
    EXPECT_EQ(post(device.seal(request({{"n", 2}}))).status, 200);
}

TEST_F(ChannelOverHttp, OrderlyRestartResumesAndAnUncleanOneRefusesTheOldKey) {
    LANClient device(host->publicKey());
    ASSERT_EQ(post(device.seal(request({}))).status, 200);
    ASSERT_EQ(post(device.seal(request({}))).status, 200);

    host->prepareForQuit();
    host = std::make_unique<LANHost>(store);
    const std::string stale =
        LANKeys::seal(request({}).dump(), device.keys().client, device.publicKey(), 2, LANDirection::client);
    EXPECT_EQ(post(stale).status, 403) << "numbers at or below the mark stay used up";
    EXPECT_EQ(post(device.seal(request({}))).status, 200) << "the device resumes above its mark";

    // A crash writes no marks: after it the key of this run is retired.
    host = std::make_unique<LANHost>(store);
    EXPECT_EQ(post(device.seal(request({}))).status, 403);
    LANClient fresh(host->publicKey());
    EXPECT_EQ(post(fresh.seal(request({}))).status, 200);
}

TEST_F(ChannelOverHttp, FreshKeysCannotLockOutTheNextDevice) {
    pairing = LANHost::PairingRequests::allowed;
    // More keys than the table holds, with the token of a code scanned once
    // or without, each let in by the per-address limit.
    for (std::size_t i = 0; i < LANHost::peerLimit + 12; ++i) {
        LANClient stranger(host->publicKey());
        ASSERT_EQ(post(stranger.seal(i % 2 ? pairRequest() : request({}))).status, 200) << i;
        clock.setUptime(clock.uptime() + LANHost::newKeyInterval);
    }
    ASSERT_EQ(host->peerCount(), LANHost::peerLimit);

    // The presenter's own device, with the token of the link, and a new one
    // that pairs: both get a place.
    LANClient presenter(host->publicKey());
    const test::Reply reply = post(presenter.seal(request({{"n", 1}})));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(presenter.open(reply.body, presenter.sequence())["echo"], (Json{{"n", 1}}));
    clock.setUptime(clock.uptime() + LANHost::newKeyInterval);
    LANClient newcomer(host->publicKey());
    EXPECT_EQ(post(newcomer.seal(pairRequest())).status, 200);
}

TEST_F(ChannelOverHttp, OneAddressBringsInOnlySoManyNewKeys) {
    pairing = LANHost::PairingRequests::allowed;
    for (int i = 0; i < static_cast<int>(LANHost::newKeyBurst); ++i) {
        LANClient stranger(host->publicKey());
        ASSERT_EQ(post(stranger.seal(i % 2 ? pairRequest() : request({}))).status, 200) << i;
    }
    LANClient refused(host->publicKey());
    EXPECT_EQ(post(refused.seal(pairRequest())).status, 503);
    LANClient withToken(host->publicKey());
    EXPECT_EQ(post(withToken.seal(request({}))).status, 503) << "the token of a code scanned once is no exception";

    // The refused keys used up nothing and get in once the allowance grew.
    clock.setUptime(clock.uptime() + LANHost::newKeyInterval);
    EXPECT_EQ(post(refused.seal(pairRequest())).status, 200);
    clock.setUptime(clock.uptime() + LANHost::newKeyInterval);
    EXPECT_EQ(post(withToken.seal(request({}))).status, 200);
}

TEST_F(ChannelOverHttp, ABodyOfManySmallValuesIsNoEnvelope) {
    LANClient device(host->publicKey());
    // A real envelope with a few members of a later version is read; with
    // thousands of small values beside it, it is not.
    for (const auto& [extra, status] : std::vector<std::pair<std::size_t, int>>{{4, 200}, {100'000, 403}}) {
        SCOPED_TRACE(extra);
        Json envelope = Json::parse(device.seal(request({})));
        envelope["padding"] = Json(std::vector<int>(extra, 0));
        EXPECT_EQ(post(envelope.dump()).status, status);
    }
    EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace vel
