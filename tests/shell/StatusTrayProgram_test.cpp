// The program on a private X server with a system tray: the tray item
// docks through the freedesktop tray protocol.

// clang-format off
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "platform/linux/x11/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::freeLoopbackPort;
using testing::ChildProcess;
using testing::XServer;

#ifdef VELLORA_PROGRAM

// The manager's half of the system tray protocol: owns the screen's tray
// selection, announces itself, and records the windows that ask to dock.
class TrayManager {
public:
    explicit TrayManager(XServer& x) : x_(x) {
        window_ = XCreateSimpleWindow(x.display, x.root, 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(x.display, "_NET_SYSTEM_TRAY_S0", False);
        opcode_ = XInternAtom(x.display, "_NET_SYSTEM_TRAY_OPCODE", False);
        XSetSelectionOwner(x.display, selection_, window_, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = x.root;
        e.xclient.message_type = XInternAtom(x.display, "MANAGER", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = static_cast<long>(selection_);
        e.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(x.display, x.root, False, StructureNotifyMask, &e);
        XFlush(x.display);
    }

    bool owns() { return XGetSelectionOwner(x_.display, selection_) == window_; }

    void handle(const XEvent& e) {
        constexpr long requestDock = 0;
        if (e.type == ClientMessage && e.xclient.window == window_ && e.xclient.message_type == opcode_ &&
            e.xclient.data.l[1] == requestDock)
            docked.push_back(static_cast<Window>(e.xclient.data.l[2]));
    }

    std::vector<Window> docked;

private:
    XServer& x_;
    Window window_ = None;
    Atom selection_ = None;
    Atom opcode_ = None;
};

TEST(StatusTrayProgramTest, TheItemDocksInTheDesktopsTray) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    XServer x;
    ASSERT_TRUE(x.start()) << x.failure;
    TrayManager tray(x);
    ASSERT_TRUE(tray.owns());

    test::TempDir home;
    const std::uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    // No session bus: the tray is reached over X alone.
    ChildProcess program;
    ASSERT_TRUE(program.start({VELLORA_PROGRAM, "--port", std::to_string(port)},
                              testing::isolatedEnvironment(x.name, home.path())));

    ASSERT_TRUE(x.waitFor([&] { return !tray.docked.empty(); }, [&](const XEvent& e) { tray.handle(e); }))
        << "the program never asked the tray to dock its item";
    XWindowAttributes a{};
    EXPECT_TRUE(XGetWindowAttributes(x.display, tray.docked.front(), &a)) << "the docked window does not exist";

    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#endif

}  // namespace
}  // namespace vel
