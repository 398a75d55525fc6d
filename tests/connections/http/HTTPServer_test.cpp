#include "connections/http/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/PollLoop.h"
#include "support/HostileClients.h"
#include "support/RawHttpClient.h"

namespace vel {
namespace {

using test::parseReply;
using test::RawClient;
using test::Reply;

struct HTTPServerTest : ::testing::Test {
    ManualClock clock;
    PollLoop loop{clock};
    std::vector<HTTPRequest> seen;
    std::function<HTTPResponse(const HTTPRequest&)> reply = [](const HTTPRequest& request) {
        return HTTPResponse::json(Json{{"path", request.path}, {"size", request.body.size()}});
    };
    HTTPServer server{loop, clock, [this](const HTTPRequest& request) {
                          seen.push_back(request);
                          return reply(request);
                      }};
    std::vector<std::string> statuses;

    void SetUp() override {
        server.onStatus.listen([this](const std::string& status) { statuses.push_back(status); });
    }

    std::uint16_t start(BindAddress bind = BindAddress::loopbackOnly) {
        server.start(0, bind);
        return server.port();
    }

    void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(loop.runUntil(done, 20)); }

    // Sends the bytes from a client thread and reads until the server closes,
    // while this thread turns the loop.
    std::string exchange(const std::string& bytes, const char* host = "127.0.0.1", const char* from = nullptr) {
        auto result = std::async(std::launch::async, [&] {
            RawClient client(host, server.port(), from);
            if (!client.connected()) return std::string("not connected");
            client.send(bytes);
            return client.readAll();
        });
        loop.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
        return result.get();
    }

    Reply exchangeReply(const std::string& bytes) {
        auto reply = parseReply(exchange(bytes));
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(Reply{});
    }
};

TEST_F(HTTPServerTest, AnswersOneRequestWithTheFixedHeadAndCloses) {
    start();
    reply = [](const HTTPRequest&) {
        HTTPResponse r;
        r.status = 404;
        r.type = "text/plain";
        r.data = toBytes("missing");
        r.headers = {{"X-Extra", "1"}, {"X-Split", "a\r\nb"}};
        return r;
    };
    const std::string raw = exchange("GET /a%20b?x=1&x=2&y HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(raw,
              "HTTP/1.1 404 Response\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Length: 7\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Extra: 1\r\n"
              "Connection: close\r\n"
              "\r\n"
              "missing");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/a b");
    EXPECT_EQ(seen[0].query, (std::map<std::string, std::string>{{"x", "2"}}));
    EXPECT_EQ(seen[0].headers, (std::map<std::string, std::string>{{"host", "h"}}));
    EXPECT_EQ(server.connectionCount(), 0u);
    // Neither the watch nor the deadline of the finished connection lingers.
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.watchCount(), 1u);
}

TEST_F(HTTPServerTest, RefusalsAreAnsweredWithoutReachingTheHandler) {
    start();
    struct Case {
        std::string bytes;
        int status;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"GET /\r\n\r\n", 400, "Bad request"},
        {"POST / HTTP/1.1\r\nContent-Length: 7900001\r\n\r\n", 400, "Bad content length"},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "Bad content length"},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400, "Bad content length"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\nx", 400, "Bad content length"},
        {std::string(16385, 'a'), 431, "Header too large"},
        // Answered at once, not left to the deadline.
        {"GET /\xff HTTP/1.1\r\n\r\n", 400, "Bad request"},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx", 400, "Bad content length"},
        {"POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", 400, "Bad content length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        const Reply r = exchangeReply(c.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.head.find("Connection: close\r\n"), std::string::npos);
        EXPECT_EQ(Json::parse(r.body), (Json{{"error", c.text}}));
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(HTTPServerTest, HeaderLimitAtItsBoundaryOverTheSocket) {
    start();
    RawClient client("127.0.0.1", server.port());
    ASSERT_TRUE(client.send(std::string(16383, 'a')));
    ASSERT_TRUE(client.send("a"));
    runUntil([&] { return server.connectionCount() == 1; });
    for (int i = 0; i < 5; ++i) loop.runOnce(0.01);
    // 16,384 bytes without a blank line still wait for more.
    EXPECT_FALSE(client.hasNews());
    ASSERT_TRUE(client.send("a"));
    runUntil([&] { return client.hasNews(); });
    const auto r = parseReply(client.readAll());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 431);
    EXPECT_EQ(Json::parse(r->body), (Json{{"error", "Header too large"}}));
    EXPECT_TRUE(seen.empty());
}

TEST_F(HTTPServerTest, BodyLimitsAtTheirBoundaries) {
    start();
    struct Case {
        std::size_t length;
        int status;
    };
    for (const Case& c : std::vector<Case>{{7'899'999, 200}, {7'900'000, 200}, {7'900'001, 400}}) {
        SCOPED_TRACE(c.length);
        seen.clear();
        std::string request = "POST /up HTTP/1.1\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n";
        request.append(c.length, 'b');
        const Reply r = exchangeReply(request);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].body.size(), c.length);
        }
    }
}

TEST_F(HTTPServerTest, BytesBeyondTheBodyAreIgnoredUpToAndPastTheWholeRequestLimit) {
    start();
    const std::string head = "POST /up HTTP/1.1\r\nContent-Length: 7900000\r\n\r\n";
    std::string body(7'900'000, 'b');
    body.back() = 'L';
    for (std::size_t total : {std::size_t{7'999'999}, std::size_t{8'000'000}, std::size_t{8'000'001}}) {
        SCOPED_TRACE(total);
        seen.clear();
        std::string request = head + body;
        request.append(total - request.size(), 'z');
        ASSERT_EQ(request.size(), total);
        const Reply r = exchangeReply(request);
        EXPECT_EQ(r.status, 200);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(toString(seen[0].body), body);
    }
}

TEST_F(HTTPServerTest, BytesArrivingAfterTheRequestDoNotDestroyTheReply) {
    // Closing a socket with unread input resets the connection, and a reset
    // throws away whatever of the reply the kernel has not yet delivered.
    start();
    RawClient client("127.0.0.1", server.port());
    const std::string page(200'000, 'p');
    reply = [&](const HTTPRequest&) {
        EXPECT_TRUE(client.send(std::string(1000, 'z')));
        HTTPResponse r;
        r.data = toBytes(page);
        return r;
    };
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
    runUntil([&] { return seen.size() == 1 && server.connectionCount() == 0; });
    const auto r = parseReply(client.readAll());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body.size(), page.size());
}

TEST_F(HTTPServerTest, SameAnswerWhenTheRequestArrivesOneByteAtATime) {
    start();
    const std::vector<std::string> requests = {
        "POST /api/secure?a=1 HTTP/1.1\r\nContent-Length: 5\r\nOrigin: x\r\n\r\nhello",
        "GET /\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n",
    };
    for (const std::string& bytes : requests) {
        SCOPED_TRACE(bytes);
        seen.clear();
        const std::string whole = exchange(bytes);
        const auto wholeSeen = seen;
        seen.clear();

        RawClient client("127.0.0.1", server.port());
        ASSERT_TRUE(client.connected());
        for (char c : bytes) {
            ASSERT_TRUE(client.send(std::string(1, c)));
            // One turn takes the byte that is already waiting as its own read.
            loop.runOnce(0.05);
        }
        runUntil([&] { return server.connectionCount() == 0; });
        EXPECT_EQ(client.readAll(), whole);
        ASSERT_EQ(seen.size(), wholeSeen.size());
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].body, wholeSeen[0].body);
            EXPECT_EQ(seen[0].headers, wholeSeen[0].headers);
        }
    }
}

// A head of a request whose body has `sent` of its `length` bytes.
std::string heldBody(std::size_t sent, std::size_t length = 7'000'000) {
    return "POST /held HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(sent, 'b');
}

TEST_F(HTTPServerTest, FullTableMakesRoomByClosingAConnectionStillBeingRead) {
    start();
    struct Case {
        const char* name;
        // What connection i (host 2 + i / 8) sent; "" for nothing.
        std::function<std::string(std::size_t)> sent;
        int closed;  // which one makes room; -1: none, the newcomer is closed
    };
    const auto same = [](std::string bytes) { return [bytes](std::size_t) { return bytes; }; };
    const std::vector<Case> cases = {
        {"silent connections", same(""), 0},
        {"heads cut short", same("GET / HT"), 0},
        {"the oldest already in its body", [](std::size_t i) { return i == 0 ? heldBody(2) : ""; }, 1},
        // Held bodies of complete heads, as from hosts that send a byte a
        // second: the one with the fewest bytes goes, the oldest of equals.
        {"every head read", same(heldBody(2)), 0},
        {"the slowest body", [](std::size_t i) { return heldBody(i == 13 ? 1 : 2); }, 13},
        // A host with fewer places keeps them, however slow: one of a host
        // that holds the most goes.
        {"a host with few places",
         [](std::size_t i) { return i < 8 ? heldBody(i == 3 ? 1 : 5) : heldBody(i == 30 ? 3 : 4); }, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // Four hosts of eight connections each, opened one after the other so
        // that their age is known; in the last case the first host holds
        // four places and the other four hosts seven each.
        const bool uneven = std::string(c.name) == "a host with few places";
        std::vector<std::unique_ptr<RawClient>> held;
        std::size_t bodyBytes = 0;
        for (std::size_t i = 0; i < HTTPServer::maxConnections; ++i) {
            const std::size_t hostIndex = uneven ? (i < 4 ? 0 : 1 + (i - 4) / 7) : i / 8;
            const std::string from = "127.0.0." + std::to_string(2 + hostIndex);
            held.push_back(std::make_unique<RawClient>("127.0.0.1", server.port(), from.c_str()));
            ASSERT_TRUE(held.back()->connected());
            runUntil([&] { return server.connectionCount() == i + 1; });
            const std::string bytes = c.sent(uneven && i >= 4 ? i + 4 : i);
            if (bytes.empty()) continue;
            ASSERT_TRUE(held.back()->send(bytes));
            if (bytes.starts_with("POST /held")) {
                // Its head read whole and its body bytes taken.
                bodyBytes += bytes.size() - heldBody(0).size();
                runUntil([&] { return server.bodyBytesInProgress() == bodyBytes; });
            }
        }

        RawClient newcomer("127.0.0.1", server.port(), "127.0.0.9");
        ASSERT_TRUE(newcomer.connected());
        ASSERT_TRUE(newcomer.send("GET /new HTTP/1.1\r\n\r\n"));
        runUntil([&] { return newcomer.hasNews(); });
        const std::string answer = newcomer.readAll();
        const std::size_t closed =
            uneven && c.closed >= 8 ? static_cast<std::size_t>(c.closed) - 4 : static_cast<std::size_t>(c.closed);
        if (c.closed < 0) {
            EXPECT_EQ(answer, "");
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(server.connectionCount(), HTTPServer::maxConnections);
        } else {
            EXPECT_EQ(parseReply(answer).value_or(Reply{}).status, 200);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].path, "/new");
            RawClient& gone = *held[closed];
            runUntil([&] { return gone.hasNews(); });
            // A body is told why it lost its place; a head has nobody to tell.
            const std::string told = gone.readAll();
            if (c.sent(uneven && closed >= 4 ? closed + 4 : closed).starts_with("POST /held"))
                EXPECT_EQ(parseReply(told).value_or(Reply{}).status, HTTPServer::tooSlowStatus);
            else
                EXPECT_EQ(told, "");
            EXPECT_EQ(server.connectionCount(), HTTPServer::maxConnections - 1);
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (c.closed < 0 || i != closed) {
                EXPECT_FALSE(held[i]->hasNews()) << "connection " << i;
            }
        }
        server.stop();
        start();
    }
}

// A request accepted in the same turn as other newcomers, its head already
// sent but not yet read, is read before anyone is chosen to give way: it is
// answered, never closed as though it had said nothing.
TEST_F(HTTPServerTest, AHeadAlreadySentIsReadBeforeANewcomerChoosesWhoGivesWay) {
    start();
    // Bodies from as many addresses, one each.
    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i < HTTPServer::maxConnections; ++i) {
        const std::string from = "127.0.0." + std::to_string(100 + i);
        held.push_back(std::make_unique<RawClient>("127.0.0.1", server.port(), from.c_str()));
        ASSERT_TRUE(held.back()->send(heldBody(2)));
        runUntil([&] { return server.bodyBytesInProgress() == 2 * (i + 1); });
    }
    // Both wait in the listener's queue when the loop next turns.
    RawClient honest("127.0.0.1", server.port(), "127.0.0.20");
    ASSERT_TRUE(honest.send("GET /honest HTTP/1.1\r\n\r\n"));
    RawClient newcomer("127.0.0.1", server.port(), "127.0.0.21");
    ASSERT_TRUE(newcomer.connected());
    runUntil([&] { return honest.hasNews(); });
    EXPECT_EQ(parseReply(honest.readAll()).value_or(Reply{}).status, 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/honest");
}

// Only complete requests keep their place for sure: a full table of them
// turns a newcomer away.
TEST_F(HTTPServerTest, FullTableOfRequestsBeingAnsweredTurnsANewcomerAway) {
    std::vector<HTTPServer::Reply> waiting;
    HTTPServer later(loop, clock,
                     [&](const HTTPRequest&, HTTPServer::Reply answer) { waiting.push_back(std::move(answer)); });
    later.start(0, BindAddress::loopbackOnly);
    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i < HTTPServer::maxConnections; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i / 8);
        held.push_back(std::make_unique<RawClient>("127.0.0.1", later.port(), from.c_str()));
        ASSERT_TRUE(held.back()->send("GET /wait HTTP/1.1\r\n\r\n"));
        runUntil([&] { return waiting.size() == i + 1; });
    }
    RawClient newcomer("127.0.0.1", later.port(), "127.0.0.9");
    ASSERT_TRUE(newcomer.send("GET /new HTTP/1.1\r\n\r\n"));
    runUntil([&] { return newcomer.hasNews(); });
    EXPECT_EQ(newcomer.readAll(), "");
    EXPECT_EQ(later.connectionCount(), HTTPServer::maxConnections);
    EXPECT_EQ(waiting.size(), HTTPServer::maxConnections);
}

// A reply held only until there is news gives way: when the table is full
// of them, a newcomer has a place and one held request, of the host holding
// the most, hears at once what it would have heard in the end.
TEST_F(HTTPServerTest, AFullTableOfRepliesWaitingForNewsAnswersOneOfThemForANewcomer) {
    std::vector<std::pair<std::string, HTTPServer::Reply>> waiting;
    HTTPServer later(loop, clock, [&](const HTTPRequest& request, HTTPServer::Reply answer) {
        if (request.path != "/wait") return answer(HTTPResponse::json(Json{{"path", request.path}}));
        const std::string from = request.remoteAddress;
        *request.answerNow = [answer, from] { answer(HTTPResponse::json(Json{{"news", "none"}, {"for", from}})); };
        waiting.emplace_back(from, answer);
    });
    later.start(0, BindAddress::loopbackOnly);
    std::vector<std::unique_ptr<RawClient>> held;
    // Three hosts of eight, and one of four and another of four.
    for (std::size_t i = 0; i < HTTPServer::maxConnections; ++i) {
        const std::string from = "127.0.0." + std::to_string(i < 24 ? 2 + i / 8 : 5 + (i - 24) / 4);
        held.push_back(std::make_unique<RawClient>("127.0.0.1", later.port(), from.c_str()));
        ASSERT_TRUE(held.back()->send("GET /wait HTTP/1.1\r\n\r\n"));
        runUntil([&] { return waiting.size() == i + 1; });
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RawClient newcomer("127.0.0.1", later.port(), "127.0.0.9");
        ASSERT_TRUE(newcomer.send("GET /new HTTP/1.1\r\n\r\n"));
        runUntil([&] { return newcomer.hasNews(); });
        EXPECT_EQ(parseReply(newcomer.readAll()).value_or(Reply{}).status, 200);
        // The oldest of a host that holds eight.
        const std::size_t index = static_cast<std::size_t>(round) * 8;
        RawClient& given = *held[index];
        runUntil([&] { return given.hasNews(); });
        EXPECT_EQ(Json::parse(parseReply(given.readAll()).value_or(Reply{}).body),
                  (Json{{"news", "none"}, {"for", "127.0.0." + std::to_string(2 + round)}}));
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (i % 8 != 0 || i > index) EXPECT_FALSE(held[i]->hasNews()) << "connection " << i;
        }
        // The table full again.
        held.push_back(std::make_unique<RawClient>("127.0.0.1", later.port(), "127.0.0.10"));
        ASSERT_TRUE(held.back()->send("GET /wait HTTP/1.1\r\n\r\n"));
        runUntil([&] { return later.connectionCount() == HTTPServer::maxConnections; });
    }
    // A late answer to one already given goes nowhere.
    waiting.front().second(HTTPResponse::json(Json{{"news", "late"}}));
    EXPECT_EQ(later.connectionCount(), HTTPServer::maxConnections);
}

// One host on an IPv6 link can take any address of its /64, so the limit
// per host counts the prefix; IPv4 addresses count whole.
TEST(HTTPServerHosts, AnIPv6HostIsItsSlash64) {
    const auto address = [](const char* text) {
        HTTPServer::Address out{};
        in6_addr v6{};
        in_addr v4{};
        if (::inet_pton(AF_INET6, text, &v6) == 1) {
            std::memcpy(out.data(), &v6, 16);
        } else if (::inet_pton(AF_INET, text, &v4) == 1) {
            out[10] = out[11] = 0xff;
            std::memcpy(out.data() + 12, &v4, 4);
        }
        return out;
    };
    struct Case {
        const char* a;
        const char* b;
        bool sameHost;
    };
    const Case cases[] = {
        {"fd00:1:2:3::1", "fd00:1:2:3:ffff::9", true}, {"fe80::1", "fe80::aaaa:bbbb:cccc:dddd", true},
        {"fd00:1:2:3::1", "fd00:1:2:4::1", false},     {"192.168.1.10", "192.168.1.11", false},
        {"192.168.1.10", "192.168.1.10", true},        {"10.0.0.1", "::a00:1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(HTTPServer::hostOf(address(c.a)) == HTTPServer::hostOf(address(c.b)), c.sameHost);
    }
}

TEST_F(HTTPServerTest, OneAddressHoldsAtMostEightConnections) {
    start(BindAddress::allInterfaces);
    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i < HTTPServer::maxConnectionsPerAddress; ++i) {
        held.push_back(std::make_unique<RawClient>("127.0.0.1", server.port(), "127.0.0.2"));
        runUntil([&] { return server.connectionCount() == i + 1; });
    }

    // The ninth from that address: accepted by the kernel, closed by the
    // server, never answered, though the table has room.
    RawClient ninth("127.0.0.1", server.port(), "127.0.0.2");
    ASSERT_TRUE(ninth.connected());
    ninth.send("GET /ninth HTTP/1.1\r\n\r\n");
    runUntil([&] { return ninth.hasNews(); });
    EXPECT_EQ(ninth.readAll(), "");
    EXPECT_EQ(server.connectionCount(), HTTPServer::maxConnectionsPerAddress);

    // Other addresses, IPv4 and IPv6, are served meanwhile.
    for (const auto& [host, from] :
         std::vector<std::pair<const char*, const char*>>{{"127.0.0.1", "127.0.0.3"}, {"::1", nullptr}}) {
        SCOPED_TRACE(host);
        const auto r = parseReply(exchange("GET /other HTTP/1.1\r\n\r\n", host, from));
        EXPECT_EQ(r.value_or(Reply{}).status, 200);
    }

    // A place the address gave up is its own again.
    held.front()->close();
    runUntil([&] { return server.connectionCount() == HTTPServer::maxConnectionsPerAddress - 1; });
    const auto again = parseReply(exchange("GET /again HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.2"));
    EXPECT_EQ(again.value_or(Reply{}).status, 200);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].path, "/again");
}

TEST_F(HTTPServerTest, HeadMustBeReadWithinTwoSecondsOfAcceptance) {
    start();
    struct Case {
        const char* name;
        std::string bytes;
        bool cut;
    };
    for (const Case& c :
         std::vector<Case>{{"silent", "", true},
                           {"head cut short", "POST / HTTP/1.1\r\nContent-Le", true},
                           {"head whole, body pending", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", false}}) {
        SCOPED_TRACE(c.name);
        seen.clear();
        RawClient client("127.0.0.1", server.port());
        runUntil([&] { return server.connectionCount() == 1; });
        if (c.cut && !c.bytes.empty()) {
            ASSERT_TRUE(client.send(c.bytes));
            // Its deadlines, the head's with them, and no look at a body.
            runUntil([&] { return loop.timerCount() == 2; });
        } else if (!c.cut) {
            ASSERT_TRUE(client.send(c.bytes));
            runUntil([&] { return server.bodyBytesInProgress() == 2; });
        }

        clock.advance(HTTPServer::headTimeout - 0.001);
        loop.runOnce(0);
        EXPECT_EQ(server.connectionCount(), 1u);
        EXPECT_FALSE(client.hasNews());

        clock.advance(0.001);
        loop.runOnce(0);
        if (c.cut) {
            EXPECT_EQ(server.connectionCount(), 0u);
            EXPECT_EQ(client.readAll(), "");
            EXPECT_TRUE(seen.empty());
        } else {
            EXPECT_EQ(server.connectionCount(), 1u);
            ASSERT_TRUE(client.send("cd"));
            runUntil([&] { return server.connectionCount() == 0; });
            EXPECT_EQ(parseReply(client.readAll()).value_or(Reply{}).status, 200);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(toString(seen[0].body), "abcd");
        }
    }
    EXPECT_EQ(loop.timerCount(), 0u);
}

// A head announcing a large body and, sent at once, the most of it.
struct PacedBody {
    static constexpr std::size_t first = 600'000;
    std::string head(std::size_t rest) const { return heldBody(first, first + rest); }
};

// The device learns why, so it can send less at once next time.
TEST_F(HTTPServerTest, ABodyStillArrivingEightSecondsAfterAcceptanceIsAnsweredTooSlow) {
    start();
    RawClient slow("127.0.0.1", server.port());
    auto sent = std::async(std::launch::async, [&] { return slow.send(PacedBody().head(4)); });
    runUntil([&] { return server.bodyBytesInProgress() == PacedBody::first; });
    ASSERT_TRUE(sent.get());

    clock.advance(7.999);
    loop.runOnce(0);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_FALSE(slow.hasNews());

    clock.advance(0.001);
    loop.runOnce(0);
    EXPECT_EQ(server.connectionCount(), 0u);
    const auto r = parseReply(slow.readAll());
    ASSERT_TRUE(r.has_value()) << "cut off without an answer";
    EXPECT_EQ(r->status, HTTPServer::tooSlowStatus);
    EXPECT_EQ(Json::parse(r->body), (Json{{"error", "Request too slow"}}));
    EXPECT_TRUE(seen.empty());
}

TEST_F(HTTPServerTest, RequestFinishedJustBeforeTheDeadlineIsAnswered) {
    start();
    RawClient client("127.0.0.1", server.port());
    auto sent = std::async(std::launch::async, [&] { return client.send(PacedBody().head(4)); });
    runUntil([&] { return server.bodyBytesInProgress() == PacedBody::first; });
    ASSERT_TRUE(sent.get());
    clock.advance(7.999);
    ASSERT_TRUE(client.send("cdef"));
    runUntil([&] { return server.connectionCount() == 0; });
    EXPECT_EQ(parseReply(client.readAll()).value_or(Reply{}).status, 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body.size(), PacedBody::first + 4);
}

// How a body sent at a steady pace ended: answered (with its status) or cut
// off without a word, and when, in seconds of the server's clock after its
// head.
struct PacedOutcome {
    std::optional<int> status;
    double at = 0;
};

// Sends a request of `length` body bytes from `client` at `rate` bytes a
// second of the server's clock, a kibibyte at a time, as a phone on a slow
// link would, until it is answered or cut off.
PacedOutcome sendPaced(HTTPServerTest& t, test::RawClient& client, std::size_t length, double rate) {
    constexpr std::size_t piece = 1024;
    const double started = t.clock.uptime();
    std::size_t sent = std::min(piece, length);
    const std::size_t seenBefore = t.seen.size();
    const auto answered = [&] { return t.seen.size() > seenBefore || client.hasNews(); };
    EXPECT_TRUE(client.send(heldBody(sent, length)));
    EXPECT_TRUE(t.loop.runUntil([&] { return answered() || t.server.bodyBytesInProgress() == sent; }, 20));
    while (!answered()) {
        t.clock.advance(static_cast<double>(std::min(piece, length - sent)) / rate);
        while (t.loop.runOnce(0)) {
        }
        if (answered() || sent == length) break;
        const std::size_t more = std::min(piece, length - sent);
        if (!client.send(std::string(more, 'b'))) break;
        sent += more;
        EXPECT_TRUE(t.loop.runUntil(
            [&] { return answered() || t.server.bodyBytesInProgress() == sent || sent == length; }, 20));
    }
    PacedOutcome outcome;
    outcome.at = t.clock.uptime() - started;
    EXPECT_TRUE(t.loop.runUntil([&] { return client.hasNews(); }, 20));
    if (const auto reply = parseReply(client.readAll())) outcome.status = reply->status;
    return outcome;
}

// A body that comes slower than a fast network is read to its end while
// nobody needs its place; one that cannot end within the lifetime is told so
// rather than cut off without a word, so the device can send less at once.
TEST_F(HTTPServerTest, ASlowBodyKeepsItsPlaceAndIsAnsweredEitherWay) {
    start();
    struct Case {
        std::size_t length;
        double rate;  // bytes a second
        int status;
    };
    const Case cases[] = {
        // A phone's batches on poor Wi-Fi, a few seconds each.
        {268'000, 40 * 1024, 200},
        {79'000, 20 * 1024, 200},
        {150'000, 20 * 1024, 200},
        // More than the lifetime carries at that pace.
        {200'000, 20 * 1024, HTTPServer::tooSlowStatus},
        {7'000'000, 40 * 1024, HTTPServer::tooSlowStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes at " + std::to_string(c.rate) + " bytes/s");
        seen.clear();
        RawClient client("127.0.0.1", server.port());
        const double accepted = clock.uptime();
        const PacedOutcome outcome = sendPaced(*this, client, c.length, c.rate);
        ASSERT_TRUE(outcome.status.has_value()) << "cut off without an answer after " << outcome.at << " s";
        EXPECT_EQ(*outcome.status, c.status);
        if (c.status == 200) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].body.size(), c.length);
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_NEAR(clock.uptime() - accepted, HTTPServer::connectionLifetime, 0.1);
        }
        runUntil([&] { return server.connectionCount() == 0; });
    }
    EXPECT_EQ(loop.timerCount(), 0u);
}

// When the table is full, the bodies held open a byte at a time give up their
// places to newcomers, one each, and hear why; a phone sending at a slow but
// honest pace from a host of its own keeps its place to the end.
TEST_F(HTTPServerTest, WhenPlacesRunOutASlowlorisGivesWayAndASlowPhoneDoesNot) {
    start();
    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i + 1 < HTTPServer::maxConnections; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i / 8);
        held.push_back(std::make_unique<RawClient>("127.0.0.1", server.port(), from.c_str()));
        ASSERT_TRUE(held.back()->send(heldBody(1)));
        runUntil([&] { return server.bodyBytesInProgress() == i + 1; });
    }
    const std::size_t heldBytes = held.size();
    RawClient phone("127.0.0.1", server.port(), "127.0.0.20");
    runUntil([&] { return server.connectionCount() == HTTPServer::maxConnections; });

    // The phone's head and first kibibyte.
    ASSERT_TRUE(phone.send(heldBody(1024, 79'000)));
    runUntil([&] { return server.bodyBytesInProgress() == heldBytes + 1024; });

    // Newcomers arrive while the phone sends, and each slowloris cut off comes
    // back at once, as an attacker's would: every newcomer takes a place,
    // never the phone's.
    std::size_t cut = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RawClient newcomer("127.0.0.1", server.port(), "127.0.0.30");
        ASSERT_TRUE(newcomer.send("GET /new HTTP/1.1\r\n\r\n"));
        runUntil([&] { return newcomer.hasNews(); });
        EXPECT_EQ(parseReply(newcomer.readAll()).value_or(Reply{}).status, 200);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (!held[i]->hasNews()) continue;
            const auto answer = parseReply(held[i]->readAll());
            ASSERT_TRUE(answer.has_value()) << "a slowloris was cut off without an answer";
            EXPECT_EQ(answer->status, HTTPServer::tooSlowStatus);
            ++cut;
            const std::string from = "127.0.0." + std::to_string(2 + i / 8);
            held[i] = std::make_unique<RawClient>("127.0.0.1", server.port(), from.c_str());
            ASSERT_TRUE(held[i]->send(heldBody(1)));
        }
        runUntil([&] { return server.bodyBytesInProgress() == heldBytes + 1024; });
        EXPECT_EQ(server.connectionCount(), HTTPServer::maxConnections);
        EXPECT_EQ(cut, static_cast<std::size_t>(round) + 1);
        EXPECT_FALSE(phone.hasNews());
    }

    // The rest of the phone's body at its pace: it is answered.
    std::size_t sent = 1024;
    while (sent < 79'000) {
        const std::size_t more = std::min<std::size_t>(1024, 79'000 - sent);
        clock.advance(static_cast<double>(more) / (20 * 1024));
        while (loop.runOnce(0)) {
        }
        ASSERT_FALSE(phone.hasNews()) << "the phone was cut off after " << sent << " bytes";
        ASSERT_TRUE(phone.send(std::string(more, 'b')));
        sent += more;
        runUntil([&] { return server.bodyBytesInProgress() == heldBytes + sent || sent == 79'000; });
    }
    runUntil([&] { return phone.hasNews(); });
    EXPECT_EQ(parseReply(phone.readAll()).value_or(Reply{}).status, 200);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().body.size(), 79'000u);
}

// Forty addresses of one machine, each pushing a large body at once and then
// holding it open, come back as soon as they lose their place. An honest
// upload from an address of its own keeps moving at a slow phone's pace and
// is read to its end, and a small request sent now and then is answered
// every time.
TEST_F(HTTPServerTest, ManyAddressesStallingBodiesCutNoHonestRequestThatKeepsMoving) {
    start();
    constexpr std::size_t attackers = 40;
    constexpr std::size_t burst = 3'000'000;
    constexpr std::size_t declared = 7'400'000;
    constexpr std::size_t honestLength = 400'000;
    constexpr double step = 0.1;
    constexpr double rate = 100 * 1024;
    const auto address = [](std::size_t i) { return "127.0.0." + std::to_string(100 + i); };
    std::vector<std::unique_ptr<test::hostile::StallingUpload>> flood(attackers);
    std::size_t cut = 0;
    // Each cut upload comes back at once, as often as it is cut within one
    // moment, so every place of the flood is always fresh.
    const auto renew = [&] {
        for (int round = 0; round < 4; ++round) {
            bool renewed = false;
            for (std::size_t i = 0; i < attackers; ++i) {
                if (flood[i] && !flood[i]->ended()) continue;
                if (flood[i]) ++cut;
                flood[i] =
                    std::make_unique<test::hostile::StallingUpload>(server.port(), address(i).c_str(), burst, declared);
                renewed = true;
            }
            if (!renewed) break;
            // Until every burst is out and read.
            for (int quiet = 0; quiet < 3;) {
                bool moved = false;
                for (auto& upload : flood) moved = upload->push() || moved;
                moved = loop.runOnce(0) || moved;
                quiet = moved ? 0 : quiet + 1;
            }
        }
    };

    // The flood has been going on for a while when the honest peers come.
    for (int i = 0; i < 15; ++i) {
        clock.advance(step);
        renew();
    }
    clock.advance(step / 2);
    RawClient honest("127.0.0.1", server.port(), "127.0.0.20");
    std::size_t sent = 10'240;
    ASSERT_TRUE(honest.send(heldBody(sent, honestLength)));
    runUntil([&] { return server.bodyBytesInProgress() >= sent; });
    std::size_t small = 0;
    std::size_t smallAnswered = 0;
    for (int steps = 0; sent < honestLength; ++steps) {
        // The flood at whole steps, the honest peers between them.
        clock.advance(step / 2);
        renew();
        ASSERT_LE(server.connectionCount(), HTTPServer::maxConnections);
        clock.advance(step / 2);
        ASSERT_FALSE(honest.hasNews()) << "the honest upload was cut off after " << sent << " bytes";
        const std::size_t more = std::min<std::size_t>(static_cast<std::size_t>(rate * step), honestLength - sent);
        ASSERT_TRUE(honest.send(std::string(more, 'b')));
        sent += more;
        runUntil([&] { return server.bodyBytesInProgress() >= sent || honest.hasNews(); });
        if (steps % 2 == 0) {
            ++small;
            RawClient request("127.0.0.1", server.port(), "127.0.0.21");
            ASSERT_TRUE(request.send("GET /small HTTP/1.1\r\n\r\n"));
            runUntil([&] { return request.hasNews(); });
            if (parseReply(request.readAll()).value_or(Reply{}).status == 200) ++smallAnswered;
        }
    }
    runUntil([&] { return honest.hasNews(); });
    const auto reply = parseReply(honest.readAll());
    ASSERT_TRUE(reply.has_value()) << "closed unanswered";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(Json::parse(reply->body).value("size", 0u), honestLength);
    EXPECT_EQ(smallAnswered, small);
    // The flood did need places all along.
    EXPECT_GT(cut, attackers);
}

TEST_F(HTTPServerTest, PeerThatLeavesMidRequestIsDroppedWithoutCallingTheHandler) {
    start();
    struct Case {
        const char* name;
        std::string bytes;
        bool reset;
    };
    for (const Case& c :
         std::vector<Case>{{"mid header, half close", "GET / HTT", false},
                           {"mid body, half close", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n1", false},
                           {"mid body, reset", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n12", true}}) {
        SCOPED_TRACE(c.name);
        RawClient client("127.0.0.1", server.port());
        ASSERT_TRUE(client.send(c.bytes));
        runUntil([&] { return server.connectionCount() == 1; });
        if (c.reset) {
            linger abort{1, 0};
            ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            client.close();
        } else {
            client.shutdownWrite();
        }
        runUntil([&] { return server.connectionCount() == 0; });
        if (!c.reset) {
            EXPECT_EQ(client.readAll(), "");
        }
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(HTTPServerTest, LargeReplyIsDrainedAcrossManyWritesWithinTheDeadline) {
    start();
    std::string big(6'000'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    reply = [&](const HTTPRequest&) {
        HTTPResponse r;
        r.type = "application/octet-stream";
        r.data = toBytes(big);
        return r;
    };
    RawClient client("127.0.0.1", server.port(), nullptr, 65536);
    ASSERT_TRUE(client.send("GET /big HTTP/1.1\r\n\r\n"));
    runUntil([&] { return seen.size() == 1; });
    // The kernel could not take it all: the rest waits for writability.
    EXPECT_EQ(server.connectionCount(), 1u);

    auto got = std::async(std::launch::async, [&] { return client.readAll(); });
    runUntil([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const auto r = parseReply(got.get());
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->head.find("Content-Length: 6000000\r\n"), std::string::npos);
    EXPECT_TRUE(r->body == big);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// A peer on loopback that is not reading yet takes a reply of megabytes in
// one call. Copied there whole, it would hold up a request that another
// device sent meanwhile until the last byte; the request is read and
// answered between pieces instead, and the large reply still arrives whole.
TEST_F(HTTPServerTest, ARequestArrivingWhileALargeReplyIsWrittenIsHandledBeforeTheReplyEnds) {
    start();
    std::string big(2'000'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    // Each request's path with the connections open when it reached the
    // handler.
    std::vector<std::pair<std::string, std::size_t>> handled;
    reply = [&](const HTTPRequest& request) {
        handled.emplace_back(request.path, server.connectionCount());
        if (request.path != "/big") return HTTPResponse::json(Json{{"path", request.path}});
        HTTPResponse r;
        r.type = "application/octet-stream";
        r.data = toBytes(big);
        return r;
    };
    // Both requests are waiting before the loop turns, the large one first.
    RawClient large("127.0.0.1", server.port());
    RawClient small("127.0.0.1", server.port());
    ASSERT_TRUE(large.send("GET /big HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(small.send("GET /small HTTP/1.1\r\n\r\n"));
    runUntil([&] { return handled.size() == 2 && small.hasNews(); });
    ASSERT_EQ(handled[0].first, "/big");
    EXPECT_EQ(handled[1].second, 2u) << "the large reply had ended before the other request was read";
    EXPECT_EQ(parseReply(small.readAll()).value_or(Reply{}).body, R"({"path":"/small"})");

    auto got = std::async(std::launch::async, [&] { return large.readAll(); });
    runUntil([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const auto r = parseReply(got.get());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body.size(), big.size());
    EXPECT_TRUE(r->body == big);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// A body held in pieces (its own text, then runs shared with other replies,
// each followed by text of its own) goes out whole and in order, however the
// kernel splits the writes: a shared run of megabytes that fills the socket,
// more pieces than one write takes, and empty runs among them.
TEST_F(HTTPServerTest, ABodyInSharedRunsIsSentWholeAndInOrder) {
    start();
    auto big = std::make_shared<std::string>(3'000'000, '\0');
    for (std::size_t i = 0; i < big->size(); ++i) (*big)[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* what;
        std::function<HTTPResponse()> make;
        std::string expected;
    };
    std::string many = "[";
    for (int i = 0; i < 150; ++i) {
        if (i % 7 != 0) many += std::to_string(i);
        if (i % 3 != 0) many += ",";
    }
    many += *big + "]";
    const std::vector<Case> cases = {
        {"one large run between own texts",
         [&] {
             HTTPResponse r;
             r.data = toBytes("{\"strokes\":[");
             r.shared.push_back({big, "]}"});
             return r;
         },
         "{\"strokes\":[" + *big + "]}"},
        {"no own text before the run, none after",
         [&] {
             HTTPResponse r;
             r.shared.push_back({big, ""});
             return r;
         },
         *big},
        {"more runs than one write takes, some empty",
         [&] {
             HTTPResponse r;
             r.data = toBytes("[");
             for (int i = 0; i < 150; ++i) {
                 auto run = std::make_shared<const std::string>(i % 7 == 0 ? "" : std::to_string(i));
                 r.shared.push_back({run, i % 3 == 0 ? "" : ","});
             }
             r.shared.push_back({big, "]"});
             return r;
         },
         many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& expected = c.expected;
        reply = [&](const HTTPRequest&) { return c.make(); };
        // A small receive buffer: the kernel takes the reply a little at a time.
        RawClient client("127.0.0.1", server.port(), nullptr, 65536);
        ASSERT_TRUE(client.send("GET /doc HTTP/1.1\r\n\r\n"));
        auto got = std::async(std::launch::async, [&] { return client.readAll(); });
        runUntil([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const auto r = parseReply(got.get());
        ASSERT_TRUE(r.has_value());
        EXPECT_NE(r->head.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
        EXPECT_EQ(r->body.size(), expected.size());
        EXPECT_TRUE(r->body == expected);
        EXPECT_EQ(server.connectionCount(), 0u);
    }
}

TEST_F(HTTPServerTest, ReplyStillDrainingAtTheDeadlineIsCutOff) {
    start();
    reply = [](const HTTPRequest&) {
        HTTPResponse r;
        r.data = Bytes(6'000'000, 'x');
        return r;
    };
    RawClient client("127.0.0.1", server.port(), nullptr, 65536);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
    runUntil([&] { return seen.size() == 1; });
    ASSERT_EQ(server.connectionCount(), 1u);
    clock.advance(8.0);
    loop.runOnce(0);
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_LT(client.readAll().size(), 6'000'000u);
}

// Runs in a child process, which alone loses its descriptors. It ends with
// _exit so that no exit-time checker needs a descriptor or sees the half-run
// fixture.
void acceptWithoutDescriptors(HTTPServerTest& t) {
    t.start();
    t.loop.runOnce(0);
    RawClient client("127.0.0.1", t.server.port());
    if (!client.connected() || !client.send("GET /late HTTP/1.1\r\n\r\n")) ::_exit(3);

    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) ::_exit(4);

    t.loop.runOnce(0.05);  // accept fails for want of a descriptor
    // The listener stays ready, yet the loop must not keep calling it.
    for (int i = 0; i < 3; ++i)
        if (t.loop.runOnce(0)) ::_exit(5);
    if (t.server.connectionCount() != 0) ::_exit(6);

    ::setrlimit(RLIMIT_NOFILE, &old);
    t.clock.advance(0.1);
    if (!t.loop.runUntil([&] { return client.hasNews(); }, 20)) ::_exit(7);
    const auto reply = parseReply(client.readAll());
    ::_exit(reply && reply->status == 200 && t.seen.size() == 1 && t.seen[0].path == "/late" ? 0 : 8);
}

// gcc names AddressSanitizer with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(HTTPServerTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
#if defined(VEL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer runtime opens descriptors of its own while checking memory";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(acceptWithoutDescriptors(*this), ::testing::ExitedWithCode(0), "");
}

TEST_F(HTTPServerTest, LoopbackFlagAndAddressComeFromThePeer) {
    start(BindAddress::allInterfaces);
    reply = [](const HTTPRequest& request) {
        return HTTPResponse::json(Json{{"loopback", request.loopback}, {"address", request.remoteAddress}});
    };
    struct Case {
        const char* host;
        const char* from;
        bool loopback;
        const char* address;
    };
    for (const Case& c : std::vector<Case>{{"127.0.0.1", nullptr, true, "127.0.0.1"},  // seen as ::ffff:127.0.0.1
                                           {"::1", nullptr, true, "::1"},
                                           {"127.0.0.1", "127.0.0.2", false, "127.0.0.2"},
                                           {"127.0.0.2", "127.0.0.3", false, "127.0.0.3"}}) {
        SCOPED_TRACE(std::string(c.host) + " from " + (c.from ? c.from : "default"));
        const auto r = parseReply(exchange("GET / HTTP/1.1\r\n\r\n", c.host, c.from));
        ASSERT_TRUE(r.has_value());
        const Json answer = Json::parse(r->body);
        EXPECT_EQ(answer.at("loopback"), c.loopback);
        EXPECT_EQ(answer.at("address"), c.address);
    }
}

TEST_F(HTTPServerTest, LoopbackOnlyServerIsNotReachableOnOtherLoopbackAddresses) {
    start(BindAddress::loopbackOnly);
    RawClient other("127.0.0.2", server.port());
    EXPECT_FALSE(other.connected());
    RawClient v6("::1", server.port());
    EXPECT_FALSE(v6.connected());
}

TEST_F(HTTPServerTest, ReadyIsReportedOnALaterTurn) {
    start();
    EXPECT_TRUE(statuses.empty());
    loop.runOnce(0);
    EXPECT_EQ(statuses, std::vector<std::string>{"ready"});
}

TEST_F(HTTPServerTest, StopBeforeTheReadyTurnReportsNothing) {
    start();
    server.stop();
    loop.runOnce(0);
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(server.listening());
}

TEST_F(HTTPServerTest, TakenPortFailsToStartAsAlreadyRunning) {
    const std::uint16_t port = start(BindAddress::allInterfaces);
    HTTPServer second(loop, clock, [](const HTTPRequest&) { return HTTPResponse{}; });
    for (BindAddress bind : {BindAddress::allInterfaces, BindAddress::loopbackOnly}) {
        try {
            second.start(port, bind);
            ADD_FAILURE() << "started on a taken port";
        } catch (const HTTPServerFailure& failure) {
            EXPECT_EQ(failure.error(), HTTPServerError::alreadyRunning);
            EXPECT_STREQ(failure.what(), "Another copy of Vellora is already running. Quit it, then reopen Vellora.");
        }
        EXPECT_FALSE(second.listening());
    }
    // The first server is untouched and still answers.
    EXPECT_EQ(exchangeReply("GET / HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(HTTPServerTest, OtherStartFailuresAreUnavailable) {
    HTTPServer other(loop, clock, [](const HTTPRequest&) { return HTTPResponse{}; });
    EXPECT_EQ(serverErrorFromErrno(EACCES), HTTPServerError::unavailable);
    EXPECT_EQ(userText(HTTPServerError::unavailable),
              "Vellora can't accept connections from your devices. Quit and reopen Vellora.");
    if (::geteuid() != 0) {
        // Ports below 1024 need privileges the tests do not have.
        try {
            other.start(80, BindAddress::loopbackOnly);
            ADD_FAILURE() << "started on a privileged port";
        } catch (const HTTPServerFailure& failure) {
            EXPECT_EQ(failure.error(), HTTPServerError::unavailable);
        }
    }
}

TEST_F(HTTPServerTest, RestartAfterStopServesAgainOnTheSamePort) {
    const std::uint16_t port = start();
    RawClient hanging("127.0.0.1", port);
    ASSERT_TRUE(hanging.send("GET / HTT"));
    runUntil([&] { return server.connectionCount() == 1; });
    server.stop();
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_EQ(hanging.readAll(), "");
    server.start(port, BindAddress::loopbackOnly);
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(exchangeReply("GET /back HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(HTTPServerTest, HandlerMayStopTheServer) {
    start();
    reply = [&](const HTTPRequest&) {
        server.stop();
        return HTTPResponse::json(Json::object());
    };
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(server.listening());
    EXPECT_EQ(loop.watchCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(HTTPServerTest, AReplyGivenLaterWaitsWhileOtherRequestsAreAnswered) {
    std::vector<HTTPServer::Reply> held;
    // Whether each held request's connection still waits for its reply.
    std::vector<std::weak_ptr<const void>> waiting;
    int quickOnes = 0;
    auto later = std::make_unique<HTTPServer>(loop, clock, [&](const HTTPRequest& request, HTTPServer::Reply answer) {
        if (request.path != "/quick") {
            waiting.push_back(request.waiting);
            return held.push_back(std::move(answer));
        }
        ++quickOnes;
        answer(HTTPResponse::json(Json{{"path", request.path}}));
    });
    later->start(0, BindAddress::loopbackOnly);
    const std::uint16_t port = later->port();

    RawClient slow("127.0.0.1", port);
    ASSERT_TRUE(slow.send("GET /slow HTTP/1.1\r\n\r\n"));
    runUntil([&] { return held.size() == 1; });
    RawClient quick("127.0.0.1", port);
    ASSERT_TRUE(quick.send("GET /quick HTTP/1.1\r\n\r\n"));
    runUntil([&] { return quickOnes == 1 && later->connectionCount() == 1; });
    EXPECT_EQ(parseReply(quick.readAll()).value_or(Reply{}).body, R"({"path":"/quick"})");
    EXPECT_FALSE(slow.hasNews());
    EXPECT_FALSE(waiting[0].expired());

    // Only the first answer counts.
    held[0](HTTPResponse::json(Json{{"path", "/slow"}}));
    EXPECT_TRUE(waiting[0].expired()) << "answered";
    held[0](HTTPResponse::json(Json{{"path", "twice"}}));
    runUntil([&] { return later->connectionCount() == 0; });
    EXPECT_EQ(parseReply(slow.readAll()).value_or(Reply{}).body, R"({"path":"/slow"})");

    // An answer after the connection's lifetime, or after the server is gone,
    // reaches nobody.
    RawClient cut("127.0.0.1", port);
    ASSERT_TRUE(cut.send("GET /cut HTTP/1.1\r\n\r\n"));
    runUntil([&] { return held.size() == 2; });
    EXPECT_FALSE(waiting[1].expired());
    clock.advance(HTTPServer::connectionLifetime);
    loop.runOnce(0);
    EXPECT_EQ(later->connectionCount(), 0u);
    EXPECT_TRUE(waiting[1].expired()) << "cut off";
    held[1](HTTPResponse::json(Json::object()));
    EXPECT_EQ(cut.readAll(), "");
    RawClient orphan("127.0.0.1", port);
    ASSERT_TRUE(orphan.send("GET /orphan HTTP/1.1\r\n\r\n"));
    runUntil([&] { return held.size() == 3; });
    EXPECT_FALSE(waiting[2].expired());
    later.reset();
    EXPECT_TRUE(waiting[2].expired()) << "the server is gone";
    held[2](HTTPResponse::json(Json::object()));
    EXPECT_EQ(orphan.readAll(), "");
}

TEST_F(HTTPServerTest, DestroyedServerIgnoresItsPendingReadyReport) {
    auto temporary = std::make_unique<HTTPServer>(loop, clock, [](const HTTPRequest&) { return HTTPResponse{}; });
    bool reported = false;
    temporary->onStatus.listen([&](const std::string&) { reported = true; });
    temporary->start(0, BindAddress::loopbackOnly);
    temporary.reset();
    loop.runOnce(0);
    EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace vel
