// A tablet on the USB cable with the real program: Vellora on a private X
// server and AT-SPI bus starts the real VelloraUSBBridge beside it, which
// reaches a usbmux daemon on a socket in a temporary folder and, through it,
// a tablet answering "/sync" as the companion app does. The presenter's code
// was kept from an earlier run; pressing "USB cable" and "Connect" in the
// window pairs the tablet, which then draws.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "VelloraProcess.h"
#include "base/Json.h"
#include "support/AtSpi.h"
#include "support/FakeCompanionDevice.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreePort.h"
#include "support/HubFixture.h"
#include "support/QtTestLoop.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;
using test::FakeCompanionDevice;
using test::FakeUsbmuxd;
using test::MuxDevice;
using test::VelloraProcess;
using test::XServer;

// The pids of the running children of `parent` with this command name.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (state != 'Z' && ppid == parent && name.starts_with(line.substr(open + 1, close - open - 1)))
            found.push_back(std::stoi(pid));
    }
    return found;
}

bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

class VelloraUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        if (auto why = AtSpi::missing()) GTEST_SKIP() << *why;
        // The bridge's port is fixed; another run holding it leaves nothing
        // to test here.
        if (test::portAnswers(49219)) GTEST_SKIP() << "something listens on 127.0.0.1:49219";
        ASSERT_TRUE(x_.start()) << x_.failure;
        ASSERT_TRUE(atspi_.start()) << atspi_.failure;
        daemon_.setDevices({MuxDevice{3, "USB", 0}});
        daemon_.setDevice([this](int fd) { tablet_.serve(fd); });
        // The code the presenter typed last time, as an older version kept it.
        std::filesystem::create_directories(home_.path() / "config" / "vellora");
        test::writeFile(home_.path() / "config" / "vellora" / "settings.json", R"({"usbLastCode":"123456"})");
        vellora_.extraEnvironment =
            atspi_.environment({"DISPLAY=" + x_.name, "QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND=software",
                                "USBMUXD_SOCKET_ADDRESS=" + daemon_.address()});
        port_ = test::freeLoopbackPort();
        ASSERT_TRUE(vellora_.start({"--port", std::to_string(port_)}));
        ASSERT_TRUE(vellora_.waitForPort(port_, 30, turn)) << vellora_.output();
        const auto app = atspi_.application("Vellora");
        ASSERT_TRUE(app) << "the program never registered on the accessibility bus\n" << vellora_.output();
        app_ = *app;
    }
    void TearDown() override { tablet_.hold(false); }

    static void turn() {
        test::runLoopUntil([] { return false; }, 0.02);
    }

    // Presses the first of these roles named so once it shows.
    bool pressWhenShown(std::vector<AtspiRole> roles, const QString& name) {
        std::optional<AtSpiNode> node;
        AtSpi::waitFor(
            [&] {
                for (AtspiRole role : roles)
                    if ((node = atspi_.find(app_, role, name, 0))) return true;
                return false;
            },
            20);
        if (!node) return fail("nothing named " + name.toStdString());
        return atspi_.press(*node) || fail(name.toStdString() + " cannot be pressed");
    }

    bool pressConnect() {
        const std::vector<AtspiRole> tab{ATSPI_ROLE_PAGE_TAB, ATSPI_ROLE_PUSH_BUTTON};
        if (!pressWhenShown(tab, "iPhone or iPad")) return false;
        if (!pressWhenShown(tab, "USB cable")) return false;
        std::optional<AtSpiNode> connect;
        AtSpi::waitFor([&] { return (connect = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Connect", 0)).has_value(); },
                       20);
        if (!connect) return fail("no Connect button");
        return atspi_.press(*connect) || fail("Connect cannot be pressed");
    }
    bool fail(const std::string& why) {
        ADD_FAILURE() << why;
        return false;
    }

    XServer x_;
    AtSpi atspi_;
    test::TempDir home_;
    test::TempDir muxDir_;
    FakeCompanionDevice tablet_{"123456"};
    FakeUsbmuxd daemon_{muxDir_ / "usbmuxd"};
    VelloraProcess vellora_{home_.path()};
    std::uint16_t port_ = 0;
    AtSpiNode app_;
};

TEST_F(VelloraUsbTest, ATabletPairsOverTheCableDrawsAndItsBridgeEndsWithTheProgram) {
    ASSERT_TRUE(pressConnect()) << vellora_.output();
    // The tablet hears the kept code and, once admitted, gets the drawing.
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            const auto last = tablet_.lastReceived();
            return last && last->body["state"]["admission"] == "approved";
        },
        30))
        << vellora_.output();
    EXPECT_EQ(tablet_.lastReceived()->code, "123456");
    const auto status = atspi_.find(app_, ATSPI_ROLE_LABEL, "Connected with a USB cable. Ready to draw.");
    EXPECT_TRUE(status) << "the window never said so";

    Json begin = toJson(test::penBegin("cable-1", 0.3));
    Json end = toJson(test::penEnd("cable-1"));
    tablet_.draw({begin, end});
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            const auto last = tablet_.lastReceived();
            return last && last->body["ack"] == 2 && last->body["state"]["strokes"].size() == 1 &&
                   last->body["state"]["strokes"][0]["id"] == "cable-1";
        },
        30))
        << vellora_.output();

    // The program is killed outright: its bridge does not outlive it.
    const std::vector<pid_t> bridges = childrenNamed(vellora_.pid(), "VelloraUSBBridge");
    ASSERT_EQ(bridges.size(), 1u);
    ASSERT_TRUE(vellora_.stop(SIGKILL, 20).has_value());
    EXPECT_TRUE(AtSpi::waitFor([&] { return !running(bridges[0]); }, 30)) << "the bridge is still running";
}

}  // namespace
}  // namespace vel
