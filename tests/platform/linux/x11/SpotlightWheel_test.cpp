// The hub and the X11 screen source together on a real X server: the
// presenter's keyboard spotlight follows the real pointer, the real wheel
// resizes it instead of scrolling the window below, and once a device takes
// the spotlight the wheel belongs to that window again.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/CommandRouter.h"
#include "app/Hub.h"
#include "app/OverlayController.h"
#include "base/Clock.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "platform/linux/x11/X11Screens.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::XServer;

class SpotlightWheelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
        std::shared_ptr<X11Screens> source = X11Screens::open(loop, server.name);
        ASSERT_NE(source, nullptr);
        below = server.plainWindow(0, 0, XServer::width, XServer::height, 0x336699);
        HubServices services(ServiceMode::withServices, loop, clock, settings);
        services.screens = source;
        services.serverPort = 0;
        services.serverBind = BindAddress::loopbackOnly;
        hub = Hub::create(std::move(services));
    }
    void TearDown() override { hub.reset(); }

    // Turns the hub's loop, moving its clock a frame of the pointer timer at
    // a time, and counts the wheel presses the window below gets.
    bool turnUntil(const std::function<bool()>& done) {
        return server.waitFor(
            done,
            [this](const XEvent& e) {
                if (e.type == ButtonPress && e.xbutton.window == below) ++belowPresses;
            },
            [this] {
                clock.advance(1.0 / 30);
                loop.runOnce(0.02);
            });
    }
    void pointAt(int x, int y) {
        XWarpPointer(server.display, None, server.root, 0, 0, 0, 0, x, y);
        XSync(server.display, False);
    }

    XServer server;
    ManualClock clock;
    PollLoop loop{clock};
    MemorySettings settings;
    std::shared_ptr<Hub> hub;
    Window below = 0;
    int belowPresses = 0;
};

TEST_F(SpotlightWheelTest, ThePresentersWheelResizesTheSpotlightUntilADeviceTakesIt) {
    pointAt(320, 200);
    hub->overlayController().zoom().toggleSpotlight();
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.25);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().y, 0.25);

    pointAt(640, 600);
    ASSERT_TRUE(turnUntil([&] { return hub->model().spotlight().y == 0.75; }));
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.5);

    const double radius = hub->model().spotlight().radius;
    server.click(640, 600, Button4);
    ASSERT_TRUE(turnUntil([&] { return hub->model().spotlight().radius != radius; }));
    EXPECT_NEAR(hub->model().spotlight().radius, radius * std::exp(0.06), 1e-12);
    server.click(640, 600, Button5);
    ASSERT_TRUE(turnUntil([&] { return std::abs(hub->model().spotlight().radius - radius) < 1e-12; }));
    EXPECT_EQ(belowPresses, 0);

    InkCommand steer;
    steer.kind = "spotlight";
    steer.x = 0.1;
    steer.y = 0.1;
    hub->commandRouter().handleCommand(steer, "phone");
    ASSERT_TRUE(turnUntil([&] { return !hub->overlayController().zoom().followsPointer(); }));
    server.click(640, 600, Button4);
    ASSERT_TRUE(turnUntil([&] { return belowPresses == 1; }));
    EXPECT_NEAR(hub->model().spotlight().radius, radius, 1e-12);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.1);
}

}  // namespace
}  // namespace vel
