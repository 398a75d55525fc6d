// The exchange client against a server on 127.0.0.1 that answers each
// request with scripted bytes.

#include "platform/linux/usb/LoopHttpClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreePort.h"

namespace vel {
namespace {

// Reads one request (head and Content-Length body); empty when the client
// closed first.
std::string readRequest(int fd) {
    std::string buffer;
    char chunk[4096];
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return {};
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t at = buffer.find("Content-Length: ");
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(buffer.substr(at + 16));
    while (buffer.size() < headEnd + 4 + length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return {};
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return buffer;
}

class ScriptedServer {
public:
    // What to write for the n-th request on a connection; nullopt closes it.
    using Script = std::function<std::optional<std::string>(const std::string& request, int index)>;

    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        listener_ = test::listenOnLoopback(0, port_);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                ++connections_;
                for (int index = 0;; ++index) {
                    const std::string request = readRequest(fd);
                    if (request.empty()) break;
                    {
                        std::lock_guard lock(mutex_);
                        requests_.push_back(request);
                    }
                    const std::optional<std::string> reply = script_(request, index);
                    if (!reply) break;
                    test::muxWriteAll(fd, reply->data(), reply->size());
                    // An answer that said so ends the connection.
                    if (reply->find("Connection: close") != std::string::npos) break;
                }
                ::close(fd);
            }
        });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

std::string withLength(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class LoopHttpClientTest : public ::testing::Test {
protected:
    ManualClock clock;
    PollLoop loop{clock};

    // One POST and its answer, turning the loop until it comes.
    std::optional<LoopHttpClient::Response> post(LoopHttpClient& client, LoopHttpClient::Headers headers = {}) {
        bool answered = false;
        std::optional<LoopHttpClient::Response> response;
        client.post("/sync", headers, "{\"a\":1}", [&](std::optional<LoopHttpClient::Response> r) {
            answered = true;
            response = std::move(r);
        });
        EXPECT_TRUE(loop.runUntil([&] { return answered; }, 20));
        return response;
    }
    static std::string text(const LoopHttpClient::Response& response) {
        return std::string(response.body.begin(), response.body.end());
    }
};

TEST_F(LoopHttpClientTest, AnswersOfEveryFramingAreRead) {
    struct Case {
        const char* name;
        std::string reply;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"ContentLength", withLength("{\"x\":1}"), 200, "{\"x\":1}"},
        {"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", 200,
         "abcde"},
        {"UntilClose", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it", 200, "all of it"},
        {"InterimFirst", "HTTP/1.1 100 Continue\r\n\r\n" + withLength("ok"), 200, "ok"},
        {"Forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 403, ""},
        {"LowerCaseHeaders", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhi", 200, "hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const std::string&, int) { return std::optional<std::string>(c.reply); });
        LoopHttpClient client(loop, server.port(), 60);
        const auto response = post(client);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(text(*response), c.body);
    }
}

TEST_F(LoopHttpClientTest, BrokenAnswersAreNoAnswer) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"Garbage", "NONSENSE\r\n\r\n"},
        {"NoStatus", "HTTP/1.1 OK\r\n\r\n"},
        {"TruncatedBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        {"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nabc"},
        {"TwoLengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"TooLarge", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n"},
        {"BadChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"ChunkLongerThanSaid", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"},
        {"OtherEncoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc"},
        {"HugeHead", "HTTP/1.1 200 OK\r\nX: " + std::string(100 * 1024, 'a') + "\r\n\r\n"},
        {"ClosedAtOnce", ""},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        ScriptedServer server([&, reply = reply](const std::string&, int) -> std::optional<std::string> {
            if (reply.empty()) return std::nullopt;
            // The server closes after what it wrote, as a broken peer would.
            return reply;
        });
        LoopHttpClient client(loop, server.port(), 60);
        bool answered = false;
        std::optional<LoopHttpClient::Response> response;
        client.post("/sync", {}, "{}", [&](std::optional<LoopHttpClient::Response> r) {
            answered = true;
            response = std::move(r);
        });
        // A reply that never completes is cut by the time-out.
        loop.runUntil([&] { return answered; }, 2);
        if (!answered) {
            clock.advance(61);
            loop.runUntil([&] { return answered; }, 20);
        }
        ASSERT_TRUE(answered);
        EXPECT_FALSE(response.has_value());
    }
}

TEST_F(LoopHttpClientTest, AChunkedAnswerPastTheBodyLimitIsRefused) {
    // 65 chunks of a MiB: each chunk fits, together they pass the limit.
    const std::string chunk = "100000\r\n" + std::string(1u << 20, 'b') + "\r\n";
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t i = 0; i < LoopHttpClient::bodyLimit / (1u << 20) + 1; ++i) reply += chunk;
    reply += "0\r\n\r\n";
    ScriptedServer server([&](const std::string&, int) { return std::optional<std::string>(reply); });
    LoopHttpClient client(loop, server.port(), 60);
    // The clock stands still, so no time-out can answer for the client.
    EXPECT_FALSE(post(client).has_value());
}

TEST_F(LoopHttpClientTest, OneConnectionCarriesRequestAfterRequest) {
    ScriptedServer server([](const std::string&, int index) {
        return std::optional<std::string>(withLength("answer " + std::to_string(index)));
    });
    LoopHttpClient client(loop, server.port(), 60);
    for (int i = 0; i < 3; ++i) {
        const auto response = post(client, {{"X-Vellora-PIN", "123456"}, {"Content-Type", "application/json"}});
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(text(*response), "answer " + std::to_string(i));
    }
    EXPECT_EQ(client.connectionsOpened(), 1u);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].starts_with("POST /sync HTTP/1.1\r\n"));
    EXPECT_NE(requests[0].find("\r\nX-Vellora-PIN: 123456\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n{\"a\":1}"));
}

TEST_F(LoopHttpClientTest, AConnectionTheServerClosedWhileIdleIsReplacedUnnoticed) {
    // Each connection carries one answer, then the server closes it.
    ScriptedServer server([](const std::string&, int index) -> std::optional<std::string> {
        if (index > 0) return std::nullopt;
        return withLength("fresh");
    });
    LoopHttpClient client(loop, server.port(), 60);
    for (int i = 0; i < 3; ++i) {
        const auto response = post(client);
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(text(*response), "fresh");
    }
    EXPECT_EQ(client.connectionsOpened(), 3u);
}

TEST_F(LoopHttpClientTest, ASilentServerIsCutByTheTimeOut) {
    std::atomic<bool> release{false};
    ScriptedServer server([&](const std::string&, int) -> std::optional<std::string> {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::nullopt;
    });
    LoopHttpClient client(loop, server.port(), 60);
    bool answered = false;
    std::optional<LoopHttpClient::Response> response;
    client.post("/sync", {}, "{}", [&](std::optional<LoopHttpClient::Response> r) {
        answered = true;
        response = std::move(r);
    });
    ASSERT_TRUE(loop.runUntil([&] { return !server.requests().empty(); }, 20));
    clock.advance(59);
    loop.runOnce(0);
    EXPECT_FALSE(answered);
    clock.advance(2);
    EXPECT_TRUE(loop.runUntil([&] { return answered; }, 20));
    EXPECT_FALSE(response.has_value());
    release = true;
}

TEST_F(LoopHttpClientTest, UnsafeHeaderValuesAndOverlappingRequestsAreRefusedWithoutSending) {
    ScriptedServer server([](const std::string&, int) { return std::optional<std::string>(withLength("x")); });
    LoopHttpClient client(loop, server.port(), 60);
    for (const std::string& code :
         {std::string("123456\r\nX-Evil: 1"), std::string("12\n3456"), std::string("\xd9\xa1\xd9\xa2"),
          std::string("12\x00"
                      "34",
                      5)}) {
        EXPECT_FALSE(post(client, {{"X-Vellora-PIN", code}}).has_value());
    }
    EXPECT_EQ(server.connections(), 0);

    int answers = 0;
    std::optional<LoopHttpClient::Response> first;
    std::optional<LoopHttpClient::Response> second;
    client.post("/sync", {}, "{}", [&](auto r) { ++answers, first = std::move(r); });
    client.post("/sync", {}, "{}", [&](auto r) { ++answers, second = std::move(r); });
    ASSERT_TRUE(loop.runUntil([&] { return answers == 2; }, 20));
    EXPECT_TRUE(first.has_value());
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LoopHttpClientTest, NothingListeningIsNoAnswer) {
    std::uint16_t port = 0;
    {
        ScriptedServer gone([](const std::string&, int) { return std::optional<std::string>(); });
        port = gone.port();
    }
    LoopHttpClient client(loop, port, 60);
    EXPECT_FALSE(post(client).has_value());
}

}  // namespace
}  // namespace vel
