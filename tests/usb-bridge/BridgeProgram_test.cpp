// The bridge as its own program: its command line, its status lines, its
// connection limit, and the bytes it relays, against a usbmux daemon on a
// socket in a temporary folder.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/BinaryPlistWriter.h"
#include "support/ChildProcess.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreePort.h"
#include "support/TempDir.h"
#include "usb-bridge/Bridge.h"
#include "usb-bridge/UsbMux.h"

namespace vel::test {
namespace {

using test::BinaryPlistWriter;
using test::FakeUsbmuxd;
using test::MuxBytes;
using test::MuxDevice;
using test::MuxRequest;

const std::string failureLine =
    "Can't reach your device over USB. Check the cable, unlock the device and keep Vellora open on it.\n";

std::uint16_t freePort() {
    PortHolder holder;
    return holder.port();
}

// A client of the bridge's local port; -1 when nothing listens within the
// limit.
int connectTo(std::uint16_t port, double limitSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    do {
        const int fd = test::connectToLoopback(port);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

// Whether the peer ends the connection within the limit (reading and
// dropping anything it still sends).
bool closedWithin(int fd, double limitSeconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
    return false;
}

std::string readExactly(int fd, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

class Bridge : public ::testing::Test {
protected:
    TempDir dir;
    FakeUsbmuxd daemon{dir / "usbmuxd"};
    std::string daemonVariable = "USBMUXD_SOCKET_ADDRESS=" + daemon.address();

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        std::vector<std::string> environment = {}) {
        environment.push_back(daemonVariable);
        return std::make_unique<ChildProcess>(VELLORA_BRIDGE, arguments, environment);
    }
    std::unique_ptr<ChildProcess> serve(std::uint16_t local, std::vector<std::string> environment = {}) {
        return start({"--local", std::to_string(local), "--remote", "49218"}, std::move(environment));
    }
    // The daemon answers every listing with these bytes as its payload.
    void listWith(const std::string& payload) {
        daemon.setReplyOverride([frame = test::muxFrame(payload)](const MuxRequest& r) -> std::optional<MuxBytes> {
            if (r.messageType == "ListDevices") return frame;
            return std::nullopt;
        });
    }
    // The device echoes until its client goes.
    void echoingDevice() {
        daemon.setDevices({MuxDevice{1, "USB", 0}});
        daemon.setDevice([](int fd) {
            char buffer[256];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !test::muxWriteAll(fd, buffer, static_cast<std::size_t>(n))) return;
            }
        });
    }
};

// Whether a client's bytes come back through the tunnel to an echoing
// device.
bool echoed(int fd, const std::string& text) {
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    return readExactly(fd, text.size()) == text;
}

TEST(BridgeFault, OnlyAPositiveNumberShortensTheDeadlinesAndNothingLengthensThem) {
    using std::chrono::milliseconds;
    const milliseconds exchange = usbmux::exchangeTime;
    const milliseconds setup = usbmux::setupTime;
    struct Case {
        const char* value;
        milliseconds exchange;
        milliseconds setup;
    };
    const std::vector<Case> cases{
        {nullptr, exchange, setup},
        {"", exchange, setup},
        {"300", milliseconds(300), milliseconds(300)},
        {"8000", exchange, milliseconds(8000)},
        {"60000", exchange, setup},
        {"0", exchange, setup},
        {"-5", exchange, setup},
        {"300ms", exchange, setup},
        {"99999999999999999999", exchange, setup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const usbmux::Deadlines limits = usbmux::deadlinesWithFault(c.value);
        EXPECT_EQ(limits.exchange, c.exchange);
        EXPECT_EQ(limits.setup, c.setup);
    }
}

TEST_F(Bridge, ABadCommandLineFailsWithTheOneLine) {
    const std::vector<std::vector<std::string>> commandLines{
        {},
        {"--list", "extra"},
        {"--remote", "49218", "--local", "49219"},
        {"--local", "0", "--remote", "49218"},
        {"--local", "70000", "--remote", "49218"},
        {"--local", "49219", "--remote"},
        {"--local", "49219", "--remote", "0"},
        {"--local", "", "--remote", "49218"},
        {"--local", "-1", "--remote", "49218"},
        {"--local", "49219x", "--remote", "49218"},
        {"--local", "0x10", "--remote", "49218"},
        {"--local", "++1", "--remote", "49218"},
        {"--local", " 49219", "--remote", "49218"},
        {"--Local", "49219", "--remote", "49218"},
        {"--local", "49219", "--remote", "49218", "--list"},
    };
    for (const auto& arguments : commandLines) {
        std::string shown;
        for (const auto& a : arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        auto bridge = start(arguments);
        EXPECT_EQ(bridge->waitExit(), 1);
        EXPECT_EQ(bridge->err(), failureLine);
        EXPECT_EQ(bridge->out(), "");
    }
}

TEST_F(Bridge, ListCountsTheUsbDevices) {
    daemon.setDevices({MuxDevice{1, "USB", 0}, MuxDevice{2, "Network", 0}, MuxDevice{3, "USB", 0}});
    auto bridge = start({"--list"});
    EXPECT_EQ(bridge->waitExit(), 0);
    EXPECT_EQ(bridge->out(), "USB devices available: 2\n");
    EXPECT_EQ(bridge->err(), "");

    daemon.setDevices({});
    auto none = start({"--list"});
    EXPECT_EQ(none->waitExit(), 0);
    EXPECT_EQ(none->out(), "USB devices available: 0\n");

    daemon.stop();
    auto gone = start({"--list"});
    EXPECT_EQ(gone->waitExit(), 1);
    EXPECT_EQ(gone->out(), "");
    EXPECT_EQ(gone->err(), failureLine);
}

TEST_F(Bridge, ATakenPortEndsTheProgramAtOnce) {
    PortHolder taken;
    ASSERT_NE(taken.port(), 0);
    auto bridge = serve(taken.port());
    EXPECT_EQ(bridge->waitExit(), 1);
    EXPECT_EQ(bridge->err(), failureLine);
    EXPECT_EQ(bridge->out(), "");
}

TEST_F(Bridge, StatusLinesComeOnlyWhenTheOutcomeChanges) {
    const std::uint16_t port = freePort();
    // A plus sign before the port is allowed.
    auto bridge = start({"--local", "+" + std::to_string(port), "--remote", "49218"});
    auto attempt = [&](std::size_t lines) {
        const int fd = connectTo(port);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(closedWithin(fd));
        ::close(fd);
        return bridge->waitForLines(lines, 2);
    };
    daemon.setDevices({});
    attempt(1);
    attempt(1);
    EXPECT_EQ(bridge->out(), "status no-device\n");

    daemon.setDevices({MuxDevice{4, "USB", 9}});
    attempt(2);
    // A device that answers: the tunnel ends as soon as the device does.
    daemon.setDevices({MuxDevice{4, "USB", 0}});
    daemon.setDevice([](int) {});
    attempt(3);
    attempt(3);
    EXPECT_EQ(bridge->out(), "status no-device\nstatus refused\nstatus connected\n");

    daemon.stop();
    EXPECT_TRUE(attempt(4));
    EXPECT_EQ(bridge->out(), "status no-device\nstatus refused\nstatus connected\nstatus usbmuxd\n");
    EXPECT_EQ(bridge->err(), "");
}

TEST_F(Bridge, ANinthClientIsTurnedAwayWhileEightKeepWorking) {
    echoingDevice();
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    std::vector<int> clients;
    for (int i = 0; i < 8; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        const std::string hello = "hello " + std::to_string(i);
        ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
        // Its echo proves the handler holds a permit.
        EXPECT_EQ(readExactly(fd, hello.size()), hello);
        clients.push_back(fd);
    }
    const int ninth = connectTo(port);
    ASSERT_GE(ninth, 0);
    EXPECT_TRUE(closedWithin(ninth));
    ::close(ninth);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string again = "again " + std::to_string(i);
        ASSERT_EQ(::send(clients[i], again.data(), again.size(), MSG_NOSIGNAL), static_cast<ssize_t>(again.size()));
        EXPECT_EQ(readExactly(clients[i], again.size()), again);
    }
    // A freed permit lets the next client in.
    ::close(clients.back());
    clients.pop_back();
    bool servedAgain = false;
    for (int tries = 0; tries < 100 && !servedAgain; ++tries) {
        const int fd = connectTo(port);
        const std::string ping = "ping";
        ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
        servedAgain = readExactly(fd, ping.size()) == ping;
        ::close(fd);
    }
    EXPECT_TRUE(servedAgain);
    for (int fd : clients) ::close(fd);
    EXPECT_TRUE(bridge->waitForLines(1));
    bridge->drain(0);
    EXPECT_EQ(bridge->out(), "status connected\n");
}

TEST_F(Bridge, ListensOnTheLoopbackAddressOnly) {
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Every listening socket on the port, from the kernel's own tables.
    std::vector<std::string> listening;
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string slot, local, remote, state, rest;
        std::getline(lines, rest);
        while (lines >> slot >> local >> remote >> state && std::getline(lines, rest)) {
            if (state == "0A" && local.ends_with(portText)) listening.push_back(local);
        }
    }
    EXPECT_EQ(listening, (std::vector<std::string>{"0100007F" + std::string(portText)}));
}

TEST_F(Bridge, HostileListingsAreOneCleanFailureAndServingGoesOn) {
    const std::vector<std::pair<const char*, std::string>> listings{
        {"NestedAHundredThousandDeep", test::nestedListing(100'000)},
        {"EachLevelHoldingTheNextTwice", test::doublingListing(18)},
        {"EightyThousandReferencesToOneDevice", test::repeatedDeviceListing(80'000)},
    };
    for (const auto& [name, payload] : listings) {
        SCOPED_TRACE(name);
        listWith(payload);
        auto list = start({"--list"});
        EXPECT_EQ(list->waitExit(), 1);
        EXPECT_EQ(list->out(), "");
        EXPECT_EQ(list->err(), failureLine);
    }

    echoingDevice();
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    for (const auto& [name, payload] : listings) {
        SCOPED_TRACE(name);
        listWith(payload);
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(closedWithin(fd));
        ::close(fd);
    }
    daemon.setReplyOverride(nullptr);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(echoed(fd, "still serving"));
    ::close(fd);
    EXPECT_TRUE(bridge->waitForLines(2));
    EXPECT_EQ(bridge->out(), "status usbmuxd\nstatus connected\n");
}

TEST_F(Bridge, ALongListOfReferencesIsReadInOnePass) {
    // As many references to one empty entry as the bounds allow, then one
    // device: read item by item from the front, each lookup would walk the
    // list again, and the listing would take minutes.
    BinaryPlistWriter writer;
    const BinaryPlistWriter::Ref empty = writer.dict({});
    std::vector<BinaryPlistWriter::Ref> entries(130'000, empty);
    entries.push_back(writer.device(7));
    listWith(writer.listing(writer.array(entries)));
    auto list = start({"--list"});
    // Far more than a linear reading needs, far less than the other kind.
    EXPECT_EQ(list->waitExit(10), 0);
    EXPECT_EQ(list->out(), "USB devices available: 1\n");
}

TEST_F(Bridge, ADaemonTricklingItsListingCannotHoldTheBridge) {
    // A byte every 100 ms never meets the socket time-out; the reply would
    // take a minute. The test's deadline is a second.
    const std::vector<std::string> shorter{std::string(usbmux::shorterDeadlinesFault) + "=1000"};
    daemon.setDevices({MuxDevice{1, "USB", 0}});
    daemon.setPace(std::chrono::milliseconds(100));
    auto list = start({"--list"}, shorter);
    EXPECT_EQ(list->waitExit(), 1);
    EXPECT_EQ(list->err(), failureLine);

    echoingDevice();
    const std::uint16_t port = freePort();
    auto bridge = serve(port, shorter);
    std::vector<int> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(connectTo(port));
        ASSERT_GE(clients.back(), 0);
    }
    for (int fd : clients) {
        EXPECT_TRUE(closedWithin(fd));
        ::close(fd);
    }
    daemon.setPace(std::chrono::milliseconds(0));
    bool served = false;
    for (int tries = 0; tries < 100 && !served; ++tries) {
        const int fd = connectTo(port);
        served = echoed(fd, "ping");
        ::close(fd);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(bridge->waitForLines(2));
    EXPECT_EQ(bridge->out(), "status usbmuxd\nstatus connected\n");
}

TEST_F(Bridge, ThePlaceOfTheProgramThatStartedTheBridgeIsKeptForIt) {
    echoingDevice();
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    // Another program on this machine connects eight times and trickles a
    // byte a second into each connection, for as long as it is let. Only
    // async-signal-safe calls after the fork: the test has threads.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const sockaddr_in address = loopbackAddress(port);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const timespec moment{0, 20'000'000};
        int fds[8];
        for (int& fd : fds) {
            // The bridge may not be listening yet.
            for (int attempt = 0;; ++attempt) {
                fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
                if (fd >= 0) ::close(fd);
                if (attempt == 1000) ::_exit(1);
                ::nanosleep(&moment, nullptr);
            }
        }
        (void)!::write(ready[1], "r", 1);
        const timespec second{1, 0};
        for (;;) {
            for (int fd : fds) (void)!::send(fd, "x", 1, MSG_NOSIGNAL);
            ::nanosleep(&second, nullptr);
        }
    }
    ::close(ready[1]);
    char signal = 0;
    pollfd watched{ready[0], POLLIN, 0};
    const bool connected = ::poll(&watched, 1, 20000) == 1 && ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    // Its connections are queued before this one and handled first.
    const int own = connected ? connectTo(port) : -1;
    EXPECT_TRUE(echoed(own, "the hub's own"));
    ::close(own);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(connected);
}

TEST_F(Bridge, AClientThatStopsSendingEndsTheWholeTunnel) {
    daemon.setDevices({MuxDevice{1, "USB", 0}});
    std::atomic<bool> deviceSawEnd{false};
    daemon.setDevice([&](int fd) {
        char buffer[64];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        deviceSawEnd = true;
    });
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(bridge->waitForLines(1));
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(closedWithin(fd));
    ::close(fd);
    for (int i = 0; i < 2000 && !deviceSawEnd; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(deviceSawEnd);
}

TEST_F(Bridge, ASilentTunnelIsClosedOnBothSides) {
    daemon.setDevices({MuxDevice{1, "USB", 0}});
    std::atomic<bool> deviceSawEnd{false};
    daemon.setDevice([&](int fd) {
        char buffer[64];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        deviceSawEnd = true;
    });
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedWithin(fd, 60));
    ::close(fd);
    for (int i = 0; i < 3000 && !deviceSawEnd; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(deviceSawEnd);
}

// Bytes of a seeded stream, so each side can check every byte the other
// sent without keeping a copy.
struct Pattern {
    explicit Pattern(std::uint32_t seed) : random(seed) {}
    void fill(std::uint8_t* into, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) into[i] = static_cast<std::uint8_t>(random() >> 24);
    }
    std::minstd_rand random;
};

bool sendPattern(int fd, std::uint32_t seed, std::size_t total) {
    Pattern pattern(seed);
    std::vector<std::uint8_t> buffer(200'003);
    std::size_t sent = 0;
    while (sent < total) {
        const std::size_t n = std::min(buffer.size(), total - sent);
        pattern.fill(buffer.data(), n);
        if (!test::muxWriteAll(fd, buffer.data(), n)) return false;
        sent += n;
    }
    return true;
}

// The number of bytes that matched before the first wrong one or the end.
std::size_t checkPattern(int fd, std::uint32_t seed, std::size_t total) {
    Pattern pattern(seed);
    std::vector<std::uint8_t> got(65'537);
    std::vector<std::uint8_t> expected(got.size());
    std::size_t matched = 0;
    while (matched < total) {
        const ssize_t n = ::recv(fd, got.data(), std::min(got.size(), total - matched), 0);
        if (n <= 0) return matched;
        pattern.fill(expected.data(), static_cast<std::size_t>(n));
        for (ssize_t i = 0; i < n; ++i) {
            if (got[static_cast<std::size_t>(i)] != expected[static_cast<std::size_t>(i)]) return matched;
            ++matched;
        }
    }
    return matched;
}

TEST_F(Bridge, HundredsOfMegabytesCrossBothWaysIntact) {
    constexpr std::size_t each = 160u << 20;
    daemon.setDevices({MuxDevice{1, "USB", 0}});
    std::atomic<std::size_t> deviceMatched{0};
    daemon.setDevice([&](int fd) {
        std::thread sender([fd] { sendPattern(fd, 2, each); });
        deviceMatched = checkPattern(fd, 1, each);
        sender.join();
    });
    const std::uint16_t port = freePort();
    auto bridge = serve(port);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    std::thread sender([fd] { sendPattern(fd, 1, each); });
    const std::size_t clientMatched = checkPattern(fd, 2, each);
    sender.join();
    EXPECT_EQ(clientMatched, each);
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(closedWithin(fd));
    ::close(fd);
    EXPECT_EQ(deviceMatched.load(), each);
}

TEST_F(Bridge, TheBridgeEndsWithItsParentEvenAfterAKill) {
    // Orphans come to this process, so the bridge's end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::uint16_t port = freePort();
    const std::string script = "\"$0\" --local " + std::to_string(port) + " --remote 49218 & echo $!; wait";
    ChildProcess shell("/bin/sh", {"-c", script, VELLORA_BRIDGE}, {daemonVariable});
    ASSERT_TRUE(shell.waitForLines(1));
    const pid_t bridge = static_cast<pid_t>(std::stol(shell.out()));
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::kill(shell.pid(), SIGKILL);
    ASSERT_TRUE(shell.waitExit().has_value());
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 2000 && done == 0; ++i) {
        done = ::waitpid(bridge, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(done, bridge);
    if (done != bridge) ::kill(bridge, SIGKILL);
}

TEST_F(Bridge, ABridgeWhoseParentIsAlreadyGoneEndsAtOnce) {
    auto bridge = std::make_unique<ChildProcess>(
        VELLORA_BRIDGE, std::vector<std::string>{"--local", std::to_string(freePort()), "--remote", "49218"},
        std::vector<std::string>{daemonVariable, "VELLORA_BRIDGE_PARENT=1"});
    EXPECT_TRUE(bridge->waitExit().has_value());
    EXPECT_EQ(bridge->out(), "");
}

}  // namespace
}  // namespace vel::test
