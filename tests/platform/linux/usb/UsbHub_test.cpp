// The hub's USB path whole: the hub, the Linux adapter, the real bridge
// program, a usbmux daemon on a Unix socket in a temporary folder and, behind
// it, a tablet answering "/sync" as the companion app does.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/transports/usb/UsbController.h"
#include "platform/linux/usb/LinuxUsbBridge.h"
#include "support/FakeCompanionDevice.h"
#include "support/FakeInkOverlay.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreePort.h"
#include "support/HubFixture.h"
#include "support/TempDir.h"

namespace vel {
namespace {

using test::FakeCompanionDevice;
using test::FakeUsbmuxd;
using test::MuxDevice;

Json stroke(std::int64_t firstID, const std::string& id, double x) {
    Json begin = toJson(test::penBegin(id, x));
    begin["id"] = firstID;
    Json end = toJson(test::penEnd(id));
    end["id"] = firstID + 1;
    return Json::array({begin, end});
}

class UsbHubTest : public ::testing::Test, public test::HubFixture {
protected:
    test::TempDir dir;
    FakeCompanionDevice tablet{"123456"};
    FakeUsbmuxd daemon{dir / "usbmuxd"};
    std::shared_ptr<LinuxUsbBridge> bridge;
    std::uint16_t localPort = 0;
    std::shared_ptr<test::FakeInkOverlay> overlay = std::make_shared<test::FakeInkOverlay>();
    std::shared_ptr<Hub> hub;

    void SetUp() override {
        ::setenv("USBMUXD_SOCKET_ADDRESS", daemon.address().c_str(), 1);
        daemon.setDevices({MuxDevice{3, "USB", 0}});
        daemon.setDevice([this](int fd) { tablet.serve(fd); });
        LinuxUsbBridge::Options options;
        options.program = VELLORA_BRIDGE;
        localPort = test::PortHolder().port();
        options.localPort = localPort;
        bridge = std::make_shared<LinuxUsbBridge>(loop, options);
        auto s = services(ServiceMode::withServices);
        s.usbBridge = bridge;
        s.overlay = overlay;
        hub = Hub::create(s);
        settle();
    }
    void TearDown() override {
        tablet.hold(false);
        hub.reset();
        daemon.stop();
        ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    }

    UsbController& usb() { return hub->usbController(); }
    void connect(const std::string& code) {
        usb().setUsbPIN(code);
        usb().connectUSB();
    }
    // Turns the loop, moving the clock a timer period at a time, until the
    // condition holds or a generous real-time limit passes.
    bool waitFor(const std::function<bool()>& done, double limitSeconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The clock moves only while no exchange is under way, so the
            // hub's time follows its exchanges and not how busy the machine
            // is.
            if (usb().usbBusy()) {
                loop.runOnce(0.05);
            } else {
                clock.advance(UsbController::syncInterval);
                loop.runOnce(0);
            }
        }
        return true;
    }
    bool statusIs(UsbStatus status) {
        return waitFor([&] { return usb().usbStatus.get() == status; });
    }
};

TEST_F(UsbHubTest, ATabletPairsWithItsCodeAndDrawsOverTheCable) {
    connect("123 456");
    ASSERT_TRUE(statusIs(UsbStatus::connected));
    EXPECT_EQ(usb().usbHelperStatus(), "connected");
    const ControllerParticipant* entry = hub->participants().find("tablet-S1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->channel, Channel::usb);

    tablet.draw({stroke(1, "u1", 0.2)[0], stroke(1, "u1", 0.2)[1]});
    ASSERT_TRUE(waitFor([&] { return hub->model().strokes().size() == 1; }));
    // The device reads its stroke back in the state and its events
    // acknowledged.
    ASSERT_TRUE(waitFor([&] {
        const auto last = tablet.lastReceived();
        return last && last->body["ack"] == 2 && last->body["state"]["strokes"].size() == 1;
    }));
    const auto last = tablet.lastReceived();
    EXPECT_EQ(last->code, "123456");
    EXPECT_EQ(last->body["session"], "S1");
    EXPECT_EQ(last->body["state"]["admission"], "approved");
    EXPECT_EQ(last->body["state"]["strokes"][0]["id"], "u1");
}

TEST_F(UsbHubTest, AWrongCodeIsToldAndTheRightOneConnects) {
    connect("654321");
    ASSERT_TRUE(statusIs(UsbStatus::codeMismatch));
    EXPECT_EQ(hub->participants().find("tablet-S1"), nullptr);
    connect("123456");
    EXPECT_TRUE(statusIs(UsbStatus::connected));
}

TEST_F(UsbHubTest, BrokenAndSlowAnswersNeverPileUp) {
    connect("123456");
    ASSERT_TRUE(statusIs(UsbStatus::connected));
    for (auto fault : {FakeCompanionDevice::Fault::garbage, FakeCompanionDevice::Fault::truncatedBody,
                       FakeCompanionDevice::Fault::closeWithoutAnswer}) {
        tablet.setFault(fault);
        EXPECT_TRUE(statusIs(UsbStatus::waiting));
        EXPECT_FALSE(hub->connectionsController().contacts().count("tablet-S1"));
        tablet.setFault(FakeCompanionDevice::Fault::none);
        EXPECT_TRUE(statusIs(UsbStatus::connected));
    }
    tablet.setFault(FakeCompanionDevice::Fault::chunked);
    const std::size_t before = tablet.requestCount();
    EXPECT_TRUE(waitFor([&] { return tablet.requestCount() > before + 3; }));
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::connected);

    // A device that takes its time: ticks pass, one request waits.
    tablet.hold(true);
    const std::size_t held = tablet.requestCount();
    ASSERT_TRUE(waitFor([&] { return tablet.requestCount() == held + 1; }));
    for (int i = 0; i < 50; ++i) {
        clock.advance(UsbController::syncInterval);
        loop.runOnce(0.005);
    }
    EXPECT_EQ(tablet.requestCount(), held + 1);
    EXPECT_TRUE(usb().usbBusy());
    tablet.hold(false);
    EXPECT_TRUE(waitFor([&] { return tablet.requestCount() > held + 2; }));
}

TEST_F(UsbHubTest, TheBridgesWordsBecomeAdvice) {
    daemon.setDevices({});
    connect("123456");
    ASSERT_TRUE(statusIs(UsbStatus::noDevice));
    daemon.setDevices({MuxDevice{3, "USB", 7}});
    ASSERT_TRUE(statusIs(UsbStatus::refused));
    daemon.setDevices({MuxDevice{3, "USB", 0}});
    ASSERT_TRUE(statusIs(UsbStatus::connected));
    // The daemon goes away: the tunnel breaks and the next attempts cannot
    // reach it.
    daemon.stop();
    EXPECT_TRUE(statusIs(UsbStatus::usbmuxd));
}

TEST_F(UsbHubTest, AKilledBridgeIsReapedAndStopsTheLoop) {
    connect("123456");
    ASSERT_TRUE(statusIs(UsbStatus::connected));
    // The bridge is the loop's only child here.
    ASSERT_TRUE(waitFor([&] { return tablet.requestCount() > 0; }));
    const pid_t child = [] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t parent;
            rest >> state >> parent;
            if (parent == ::getpid() && line.find("(VelloraUSBBrid") != std::string::npos) return std::stoi(name);
        }
        return 0;
    }();
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    ASSERT_TRUE(statusIs(UsbStatus::bridgeEnded));
    // Reaped: nothing of it is left to wait for.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const std::size_t count = tablet.requestCount();
    for (int i = 0; i < 50; ++i) {
        clock.advance(UsbController::syncInterval);
        loop.runOnce(0.005);
    }
    EXPECT_EQ(tablet.requestCount(), count);
    EXPECT_FALSE(usb().tunnelRunning());
}

TEST_F(UsbHubTest, StoppingUsbEndsTheBridgeProcess) {
    connect("123456");
    ASSERT_TRUE(statusIs(UsbStatus::connected));
    usb().disconnectUSB();
    EXPECT_EQ(usb().usbStatus.get(), UsbStatus::stopped);
    // The process is gone and reaped, and nothing listens on its port.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const int probe = test::connectToLoopback(localPort);
    EXPECT_EQ(probe, -1);
    if (probe >= 0) ::close(probe);
    const int opened = daemon.accepted();
    for (int i = 0; i < 50; ++i) {
        clock.advance(UsbController::syncInterval);
        loop.runOnce(0.005);
    }
    EXPECT_EQ(daemon.accepted(), opened);
}

}  // namespace
}  // namespace vel
