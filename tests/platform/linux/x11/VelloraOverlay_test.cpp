// The real program on a private X server, bare or under a real window manager
// (openbox, xfwm4), with and without a compositor: it puts its drawing
// overlay over the whole screen, lets clicks through to the window below,
// keeps the screen visible where nothing is drawn, stays above a window
// shown later, and ends cleanly on SIGTERM.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/FreePort.h"
#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
#include <X11/extensions/shape.h>
// clang-format on

namespace vel {
namespace {

using test::Manager;
using test::SideProcess;
using test::WindowManager;
using test::XServer;

#ifdef VELLORA_PROGRAM

constexpr unsigned long belowColour = 0x336699;
constexpr unsigned long laterColour = 0x33AA55;
// A program built with sanitizers on a busy machine starts slowly; this is
// only how long a test that fails waits before it says so.
constexpr double startLimitSeconds = 120;

struct Desktop {
    Manager manager;
    bool picom;
};

class VelloraOverlayTest : public ::testing::TestWithParam<Desktop> {};

INSTANTIATE_TEST_SUITE_P(Desktops, VelloraOverlayTest,
                         ::testing::Values(Desktop{Manager::none, false}, Desktop{Manager::none, true},
                                           Desktop{Manager::openbox, false}, Desktop{Manager::openbox, true},
                                           Desktop{Manager::xfwm4, false}, Desktop{Manager::xfwm4, true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(test::managerName(info.param.manager)) +
                                    (info.param.picom ? "_picom" : "_uncomposited");
                         });

TEST_P(VelloraOverlayTest, TheProgramCoversTheScreenAndLetsClicksThrough) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    if (GetParam().picom) {
        if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    }
    if (auto why = WindowManager::missing(GetParam().manager)) GTEST_SKIP() << *why;
    XServer x;
    ASSERT_TRUE(x.start()) << x.failure;
    if (GetParam().picom) {
        ASSERT_TRUE(x.startCompositor()) << x.failure;
    }
    WindowManager manager;
    ASSERT_TRUE(manager.start(x, GetParam().manager)) << manager.failure;
    // Every map and restack of a top-level window wakes the waits below.
    XSelectInput(x.display, x.root, SubstructureNotifyMask);

    std::map<Window, int> presses;
    const auto record = [&](const XEvent& e) {
        if (e.type == ButtonPress) ++presses[e.xbutton.window];
    };
    const Window below = x.appWindow(0, 0, XServer::width, XServer::height, belowColour, "below");
    ASSERT_TRUE(x.waitFor([&] { return x.viewable(below); }, record));

    test::TempDir home;
    const std::uint16_t port = test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    SideProcess program;
    ASSERT_TRUE(program.start({VELLORA_PROGRAM, "--port", std::to_string(port)},
                              test::isolatedEnvironment(x.name, home.path())));

    // The overlay is shown, over the whole screen.
    std::optional<Window> overlay;
    const auto placed = [&] {
        overlay = x.viewableWindowNamed("Vellora drawing");
        XWindowAttributes a{};
        return overlay && XGetWindowAttributes(x.display, *overlay, &a) && a.x == 0 && a.y == 0 &&
               a.width == XServer::width && a.height == XServer::height;
    };
    ASSERT_TRUE(x.waitFor([&] { return placed() || program.exited(); }, record, {}, startLimitSeconds) && overlay)
        << "the program showed no overlay over the screen";
    ASSERT_FALSE(program.exited()) << "the program ended";

    // Clicks land right of the program's main window, which opens at launch
    // (at the top left, or centred by a window manager).
    constexpr int clickX = XServer::width - 80;
    constexpr int clickY = XServer::height / 2;

    int count = -1;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x.display, *overlay, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    EXPECT_EQ(count, 0);

    x.click(clickX, clickY);
    ASSERT_TRUE(x.waitFor([&] { return presses[below] == 1; }, record));
    EXPECT_TRUE(
        x.waitFor([&] { return x.stackedAbove(*overlay, below) && x.pixel(clickX, clickY) == belowColour; }, record))
        << std::hex << x.pixel(clickX, clickY);

    // A window shown later goes under the overlay, and gets the clicks.
    const Window later = x.appWindow(0, 0, XServer::width, XServer::height, laterColour, "later");
    ASSERT_TRUE(x.waitFor([&] { return x.viewable(later); }, record));
    EXPECT_TRUE(
        x.waitFor([&] { return x.stackedAbove(*overlay, later) && x.pixel(clickX, clickY) == laterColour; }, record))
        << std::hex << x.pixel(clickX, clickY);
    x.click(clickX, clickY);
    EXPECT_TRUE(x.waitFor([&] { return presses[later] == 1; }, record));

    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The sockets a process holds: for the X server, its listeners and one per
// client connection.
int socketsOf(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.string().starts_with("socket:")) ++count;
    }
    return count;
}

// Qt's own connection and the one the program's X adapters share; the
// ones on worker threads open only while the screen is read.
TEST(VelloraConnectionsTest, TheProgramHoldsTwoXConnectionsAtRest) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    XServer x;
    ASSERT_TRUE(x.start()) << x.failure;
    const int before = socketsOf(x.serverPid());
    ASSERT_GT(before, 0);

    test::TempDir home;
    const std::uint16_t port = test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    SideProcess program;
    ASSERT_TRUE(program.start({VELLORA_PROGRAM, "--port", std::to_string(port)},
                              test::isolatedEnvironment(x.name, home.path())));
    ASSERT_TRUE(x.waitFor([&] { return x.viewableWindowNamed("Vellora drawing") || program.exited(); }, {}, {},
                          startLimitSeconds) &&
                !program.exited())
        << "the program showed no overlay";
    // The main window comes after every service has been made.
    EXPECT_TRUE(x.waitFor([&] { return x.viewableWindowNamed("Vellora").has_value(); }, {}, {}, startLimitSeconds));
    EXPECT_EQ(socketsOf(x.serverPid()) - before, 2);

    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#endif

}  // namespace
}  // namespace vel
