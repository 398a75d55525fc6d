#include "platform/linux/network/LinuxPeerOwners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/PollLoop.h"
#include "connections/http/HTTPServer.h"
#include "support/RawHttpClient.h"

namespace vel {
namespace {

constexpr uid_t otherUser = 65534;

// Another user of this computer, in a child process: it opens `count`
// connections to 127.0.0.1:port, says so on the pipe, and holds them until
// the pipe is closed.
struct OtherUsersConnections {
    pid_t pid = -1;
    int ready = -1;
    int release = -1;

    OtherUsersConnections(std::uint16_t port, int count) {
        int up[2];
        int down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) ::_exit(2);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(3);
                // A head begun and never ended.
                if (::send(fd, "GET / HT", 8, MSG_NOSIGNAL) != 8) ::_exit(4);
            }
            const char done = 1;
            if (::write(up[1], &done, 1) != 1) ::_exit(5);
            char wait = 0;
            while (::read(down[0], &wait, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        ready = up[0];
        release = down[1];
    }
    bool opened() const {
        char done = 0;
        return pid > 0 && ::read(ready, &done, 1) == 1;
    }
    ~OtherUsersConnections() {
        if (release >= 0) ::close(release);
        if (ready >= 0) ::close(ready);
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
    }
};

// Another user holding as many connections to the loopback port as one host
// may have does not shut out this user's own: loopback peers count by the
// user owning them, as the kernel reports it.
TEST(LinuxPeerOwners, AnotherUsersLoopbackConnectionsLeaveThisUsersOwnServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's process needs root";
    ManualClock clock;
    PollLoop loop{clock};
    HTTPServer server(loop, clock, [](const HTTPRequest&) { return HTTPResponse::json(Json{{"ok", true}}); });
    const auto owners = std::make_shared<LinuxPeerOwners>();
    server.setPeerOwners(owners);
    server.start(0, BindAddress::allInterfaces);

    OtherUsersConnections other(server.port(), HTTPServer::maxConnectionsPerAddress);
    ASSERT_TRUE(other.opened());
    ASSERT_TRUE(loop.runUntil([&] { return server.connectionCount() == HTTPServer::maxConnectionsPerAddress; }, 20));

    for (const char* host : {"127.0.0.1", "::1", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        test::RawClient client(host, server.port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("GET /mine HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(loop.runUntil([&] { return client.hasNews(); }, 20));
        EXPECT_EQ(test::parseReply(client.readAll()).value_or(test::Reply{}).status, 200);
    }
    EXPECT_EQ(server.connectionCount(), HTTPServer::maxConnectionsPerAddress);

    // What the kernel says of each end.
    test::RawClient mine("127.0.0.1", server.port());
    ASSERT_TRUE(loop.runUntil([&] { return server.connectionCount() > HTTPServer::maxConnectionsPerAddress; }, 20));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    test::RawClient peer("127.0.0.1", ntohs(address.sin_port));
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(owners->ownerOf(accepted), std::optional<std::uint32_t>(::geteuid()));
    EXPECT_EQ(owners->self(), ::geteuid());
    EXPECT_EQ(owners->ownerOf(listener), std::nullopt);
    ::close(accepted);
    ::close(listener);
}

}  // namespace
}  // namespace vel
