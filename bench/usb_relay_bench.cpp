// The bridge's relay throughput on loopback beside socat relaying the same
// stream in the same run: a client on TCP sends to a stand-in device behind
// a usbmux daemon on a Unix socket (and back), once through VelloraUSBBridge
// and once through socat from TCP to a plain Unix socket with the same
// device behind it. Prints the median of several rounds each way and the
// ratio. Skips socat when it is not installed.
//
//   usb_relay_bench [megabytes per round, default 1024] [rounds, default 5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreePort.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Direction { toDevice, fromDevice };

std::atomic<Direction> direction{Direction::toDevice};
std::size_t roundBytes = 0;
std::atomic<bool> deviceDone{false};
Clock::time_point deviceDoneAt;

// The device: takes in a whole round, or sends one.
void device(int fd) {
    std::vector<char> buffer(256 * 1024, 'd');
    std::size_t moved = 0;
    if (direction == Direction::toDevice) {
        while (moved < roundBytes) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            moved += static_cast<std::size_t>(n);
        }
        deviceDoneAt = Clock::now();
        deviceDone = true;
        return;
    }
    while (moved < roundBytes) {
        const std::size_t n = std::min(buffer.size(), roundBytes - moved);
        if (!vel::test::muxWriteAll(fd, buffer.data(), n)) break;
        moved += n;
    }
    // Held open until the client has read everything and goes.
    while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
}

int connectTcp(std::uint16_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Megabytes per second of one round through the relay on `port`.
double round(std::uint16_t port, Direction which) {
    direction = which;
    deviceDone = false;
    const int fd = connectTcp(port);
    if (fd < 0) return 0;
    std::vector<char> buffer(256 * 1024, 'c');
    const Clock::time_point start = Clock::now();
    Clock::time_point end;
    std::size_t moved = 0;
    if (which == Direction::toDevice) {
        while (moved < roundBytes) {
            const std::size_t n = std::min(buffer.size(), roundBytes - moved);
            if (!vel::test::muxWriteAll(fd, buffer.data(), n)) break;
            moved += n;
        }
        while (!deviceDone) std::this_thread::sleep_for(std::chrono::microseconds(50));
        end = deviceDoneAt;
    } else {
        while (moved < roundBytes) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            moved += static_cast<std::size_t>(n);
        }
        end = Clock::now();
    }
    ::close(fd);
    if (moved < roundBytes) return 0;
    const double seconds = std::chrono::duration<double>(end - start).count();
    return static_cast<double>(roundBytes) / (1024.0 * 1024.0) / seconds;
}

// A plain Unix socket with the same device behind it, for socat.
class PlainDevice {
public:
    explicit PlainDevice(const std::filesystem::path& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                device(fd);
                ::close(fd);
            }
        });
    }
    ~PlainDevice() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.detach();
    }

private:
    int listener_ = -1;
    std::thread thread_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    roundBytes = megabytes * 1024 * 1024;

    char pattern[] = "/tmp/usb-relay-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    vel::test::FakeUsbmuxd daemon(dir / "usbmuxd");
    daemon.setDevices({vel::test::MuxDevice{1, "USB", 0}});
    daemon.setDevice(device);
    PlainDevice plain(dir / "plain.sock");

    const std::uint16_t bridgePort = vel::test::PortHolder().port();
    vel::test::ChildProcess bridge(VELLORA_BRIDGE, {"--local", std::to_string(bridgePort), "--remote", "49218"},
                                   {"USBMUXD_SOCKET_ADDRESS=" + daemon.address()});

    const bool haveSocat = ::access("/usr/bin/socat", X_OK) == 0;
    const std::uint16_t socatPort = vel::test::PortHolder().port();
    std::unique_ptr<vel::test::ChildProcess> socat;
    if (haveSocat) {
        socat = std::make_unique<vel::test::ChildProcess>(
            "/usr/bin/socat",
            std::vector<std::string>{"TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr,fork",
                                     "UNIX-CONNECT:" + (dir / "plain.sock").string()});
    }

    std::printf("relay of %zu MiB per round, %d rounds, median MiB/s\n", megabytes, rounds);
    for (Direction which : {Direction::toDevice, Direction::fromDevice}) {
        std::vector<double> viaBridge;
        std::vector<double> viaSocat;
        for (int i = 0; i < rounds; ++i) {
            viaBridge.push_back(round(bridgePort, which));
            if (haveSocat) viaSocat.push_back(round(socatPort, which));
        }
        const char* name = which == Direction::toDevice ? "to device  " : "from device";
        const double b = median(viaBridge);
        if (haveSocat) {
            const double s = median(viaSocat);
            std::printf("%s  bridge %8.0f  socat %8.0f  bridge/socat %.2f\n", name, b, s, s > 0 ? b / s : 0.0);
        } else {
            std::printf("%s  bridge %8.0f  (socat not installed)\n", name, b);
        }
    }
    socat.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
