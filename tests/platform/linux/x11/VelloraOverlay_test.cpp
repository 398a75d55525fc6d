// The real program on a private X server without a compositor: it puts its
// drawing overlay over the whole screen, lets clicks through to the window
// below, keeps the screen visible where nothing is drawn, and ends cleanly on
// SIGTERM.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "support/FreePort.h"
#include "support/TempDir.h"

// clang-format off
#include "XServer.h"
#include <X11/extensions/shape.h>
// clang-format on

namespace vel {
namespace {

using testing::ChildProcess;
using testing::XServer;

#ifdef VELLORA_PROGRAM

TEST(VelloraOverlayTest, TheProgramCoversTheScreenAndLetsClicksThrough) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    XServer x;
    ASSERT_TRUE(x.start()) << x.failure;
    const Window below = x.plainWindow(0, 0, XServer::width, XServer::height, 0x336699);
    int belowPresses = 0;
    const auto record = [&](const XEvent& e) {
        if (e.type == ButtonPress && e.xbutton.window == below) ++belowPresses;
    };

    test::TempDir home;
    const std::uint16_t port = test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess program;
    ASSERT_TRUE(program.start({VELLORA_PROGRAM, "--port", std::to_string(port)},
                              testing::isolatedEnvironment(x.name, home.path())));

    std::optional<Window> overlay;
    ASSERT_TRUE(x.waitFor([&] { return (overlay = x.viewableWindowNamed("Vellora drawing")).has_value(); }, record))
        << "the program showed no overlay";
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(x.display, *overlay, &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, XServer::width);
    EXPECT_EQ(a.height, XServer::height);

    int count = -1;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x.display, *overlay, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    EXPECT_EQ(count, 0);

    x.click(600, 400);
    ASSERT_TRUE(x.waitFor([&] { return belowPresses == 1; }, record));
    EXPECT_TRUE(x.waitFor([&] { return x.pixel(600, 400) == 0x336699; }, record)) << std::hex << x.pixel(600, 400);

    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#endif

}  // namespace
}  // namespace vel
