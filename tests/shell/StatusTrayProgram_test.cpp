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
#include "support/XServer.h"
#include "shell/TrayManager.h"
// clang-format on

namespace vel {
namespace {

using test::freeLoopbackPort;
using test::SideProcess;
using test::TrayManager;
using test::XServer;

#ifdef VELLORA_PROGRAM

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
    SideProcess program;
    ASSERT_TRUE(program.start({VELLORA_PROGRAM, "--port", std::to_string(port)},
                              test::isolatedEnvironment(x.name, home.path())));

    // The program's start (far slower under the sanitizers on a busy
    // machine) is not the subject here: the dock request is waited for, with a
    // bound only against a program that never sends it.
    constexpr double startLimitSeconds = 120;
    ASSERT_TRUE(x.waitFor([&] { return !tray.docked.empty(); }, [&](const XEvent& e) { tray.handle(e); }, {},
                          startLimitSeconds))
        << "the program never asked the tray to dock its item";
    XWindowAttributes a{};
    EXPECT_TRUE(XGetWindowAttributes(x.display, tray.docked.front(), &a)) << "the docked window does not exist";

    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#endif

}  // namespace
}  // namespace vel
