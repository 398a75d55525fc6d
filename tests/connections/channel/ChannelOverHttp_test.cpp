// The encrypted channel end to end over a real loopback socket: a device
// (LANClient) posts envelopes to the HTTP server, whose handler answers them
// with the channel host, the way the hub routes /api/secure.
#include <future>
#include <string>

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
    HTTPServer server{loop, [this](const HTTPRequest& request) { return route(request); }};

    HTTPResponse route(const HTTPRequest& request) {
        if (request.path != "/api/secure" || request.method != "POST") return HTTPResponse::error(404, "Not found");
        try {
            std::string reply =
                host->respond(std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
                              kToken, LANHost::PairingRequests::refused, [this](Json inner) {
                                  ++handled;
                                  return Json{{"echo", inner["body"]}, {"path", inner["path"]}};
                              });
            HTTPResponse response;
            response.data = toBytes(reply);
            return response;
        } catch (const LANFailure& failure) {
            if (failure.error() == LANError::capacity) return HTTPResponse::error(503, "capacity");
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

}  // namespace
}  // namespace vel
