// The screen source against a real Xvfb: monitors and their numbers, change
// notices through the main loop, the pointer, the wheel grab that swallows or
// replays each step, and the compositor's arrival.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "platform/linux/x11/X11Screens.h"
#include "support/XServer.h"

namespace vel {
namespace {

using test::XServer;

TEST(X11ScreensNameTest, SaysWhatKindOfDisplayAndItsWholeSize) {
    struct Case {
        const char* connector;
        double width;
        double height;
        const char* name;
    };
    const Case cases[] = {
        {"eDP-1", 2560, 1600, "Built-in · eDP-1 (2560 × 1600)"},
        {"LVDS1", 1366, 768, "Built-in · LVDS1 (1366 × 768)"},
        {"HDMI-1", 800.5, 600, "External · HDMI-1 (800 × 600)"},
        {"DP-2", 0, -5, "External · DP-2 (0 × 0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11Screens::displayName(c.connector, c.width, c.height), c.name);
    }
}

// A base EDID block naming the monitor in one of its four descriptors, with
// a correct checksum unless told otherwise.
std::vector<unsigned char> edidBlock(const std::string& name, int descriptor = 0, bool validSum = true) {
    std::vector<unsigned char> block(128, 0);
    const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), block.begin());
    // The manufacturer id and product code of some monitor.
    block[8] = 0x10;
    block[9] = 0xAC;
    // A range-limits descriptor first, which must be skipped.
    block[54 + 3] = 0xFD;
    if (!name.empty()) {
        const std::size_t at = 54 + 18 * static_cast<std::size_t>(descriptor);
        block[at + 3] = 0xFC;
        std::size_t i = at + 5;
        for (char c : name) block[i++] = static_cast<unsigned char>(c);
        if (i < at + 18) block[i++] = 0x0A;
        while (i < at + 18) block[i++] = 0x20;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += block[i];
    block[127] = static_cast<unsigned char>((256 - sum % 256) % 256 + (validSum ? 0 : 1));
    return block;
}

TEST(X11ScreensEdidTest, TheMonitorsOwnNameIsReadOnlyFromASoundBlock) {
    struct Case {
        const char* name;
        std::vector<unsigned char> edid;
        std::string expected;
    };
    std::vector<unsigned char> shortBlock = edidBlock("DELL U2720Q", 1);
    shortBlock.resize(100);
    std::vector<unsigned char> control = edidBlock("DELL U2720Q", 1);
    control[54 + 18 + 7] = 0x07;
    control[127] = static_cast<unsigned char>(control[127] - 0x07 + static_cast<unsigned char>('L'));
    const std::vector<Case> cases = {
        {"name in the second descriptor", edidBlock("DELL U2720Q", 1), "DELL U2720Q"},
        {"name in the last descriptor", edidBlock("LG HDR 4K", 3), "LG HDR 4K"},
        {"thirteen letters fill the field", edidBlock("ABCDEFGHIJKLM", 1), "ABCDEFGHIJKLM"},
        {"no name descriptor", edidBlock(""), ""},
        {"checksum wrong", edidBlock("DELL U2720Q", 1, false), ""},
        {"cut short", shortBlock, ""},
        {"control character in the name", control, ""},
        {"not an EDID block", std::vector<unsigned char>(128, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11Screens::edidName(c.edid), c.expected);
    }
    EXPECT_EQ(X11Screens::displayName("DP-1", 2560, 1440, "DELL U2720Q"), "External · DELL U2720Q (2560 × 1440)");
}

class X11ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
        screens = X11Screens::open(loop, server.name);
        ASSERT_NE(screens, nullptr);
    }
    // Turns the main loop (which reads the screen source's connection) and
    // collects the test connection's events until `done`.
    bool turnUntil(const std::function<bool()>& done, const std::function<void(const XEvent&)>& onEvent = {}) {
        return server.waitFor(done, onEvent, [this] { loop.runOnce(0.02); });
    }

    SystemClock clock;
    PollLoop loop{clock};
    XServer server;
    std::unique_ptr<X11Screens> screens;
};

TEST_F(X11ScreensTest, TheServersMonitorIsOneScreenWithAStableNumber) {
    const std::vector<Screen> list = screens->screens();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].id, 0u);
    EXPECT_EQ(list[0].frame, (ScreenRect{0, 0, XServer::width, XServer::height}));
    EXPECT_EQ(list[0].visibleFrame, list[0].frame);
    EXPECT_TRUE(list[0].name.starts_with("External · ")) << list[0].name;
    EXPECT_TRUE(list[0].name.ends_with(" (1280 × 800)")) << list[0].name;
    EXPECT_EQ(screens->screens()[0].id, list[0].id);
}

TEST_F(X11ScreensTest, AMonitorIsNamedByItsEdid) {
    XRRScreenResources* resources = XRRGetScreenResources(server.display, server.root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    const std::vector<unsigned char> edid = edidBlock("VELLORA TEST", 2);
    XRRChangeOutputProperty(server.display, resources->outputs[0], XInternAtom(server.display, "EDID", False),
                            XA_INTEGER, 8, PropModeReplace, edid.data(), static_cast<int>(edid.size()));
    XRRFreeScreenResources(resources);
    XSync(server.display, False);
    EXPECT_EQ(screens->screens().at(0).name, "External · VELLORA TEST (1280 × 800)");
    EXPECT_EQ(screens->screens().at(0).plainName, "VELLORA TEST");
}

TEST_F(X11ScreensTest, ReconfigurationsAndPanelsAreAnnounced) {
    int changes = 0;
    screens->onScreensChanged.listen([&] { ++changes; });
    const std::uint32_t first = screens->screens()[0].id;

    // A second monitor over the right half, as a projector set up by hand,
    // then the built-in output switched to 1024 × 768.
    server.addMonitor("PROJECTOR", 640, 0, 640, 800, {300, 400});
    XRRScreenResources* resources = XRRGetScreenResources(server.display, server.root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    XRRModeInfo* info = XRRAllocModeInfo("1024x768", 8);
    info->width = 1024;
    info->height = 768;
    info->dotClock = 65000000;
    info->hTotal = 1344;
    info->vTotal = 806;
    const RRMode mode = XRRCreateMode(server.display, server.root, info);
    XRRFreeModeInfo(info);
    XRRAddOutputMode(server.display, resources->outputs[0], mode);
    XRRSetCrtcConfig(server.display, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0,
                     resources->outputs, 1);
    XRRSetScreenSize(server.display, server.root, 1024, 768, 270, 203);
    XRRFreeScreenResources(resources);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return changes > 0; }));
    std::vector<Screen> list = screens->screens();
    ASSERT_EQ(list.size(), 2u);
    const auto byId = [&](std::uint32_t id) {
        return std::find_if(list.begin(), list.end(), [&](const Screen& s) { return s.id == id; });
    };
    ASSERT_NE(byId(first), list.end());
    EXPECT_EQ(byId(first)->frame, (ScreenRect{0, 0, 1024, 768}));
    const auto projector = std::find_if(list.begin(), list.end(), [&](const Screen& s) { return s.id != first; });
    EXPECT_NE(projector->id, 0u);
    EXPECT_EQ(projector->frame, (ScreenRect{640, 0, 640, 800}));
    EXPECT_EQ(projector->name, "External · PROJECTOR (640 × 800)");

    // A panel along the top as a window manager publishes it.
    changes = 0;
    const long area[4] = {0, 30, 1024, 768 - 30};
    XChangeProperty(server.display, server.root, XInternAtom(server.display, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return changes > 0; }));
    list = screens->screens();
    EXPECT_EQ(byId(first)->visibleFrame, (ScreenRect{0, 30, 1024, 768 - 30}));
    EXPECT_EQ(byId(first)->frame, (ScreenRect{0, 0, 1024, 768}));
}

TEST_F(X11ScreensTest, SwitchingWorkspacesIsAnnouncedAndOtherPropertiesAreNot) {
    int spaces = 0;
    int changes = 0;
    screens->onActiveSpaceChanged.listen([&] { ++spaces; });
    screens->onScreensChanged.listen([&] { ++changes; });
    const long name = 1;
    XChangeProperty(server.display, server.root, XInternAtom(server.display, "_NET_WM_NAME", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&name), 1);
    const long desktop = 2;
    XChangeProperty(server.display, server.root, XInternAtom(server.display, "_NET_CURRENT_DESKTOP", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return spaces > 0; }));
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(X11ScreensTest, PointerIsWhereTheServerHasIt) {
    const ScreenPoint places[] = {{0, 0}, {300, 200}, {1279, 799}};
    for (const ScreenPoint& place : places) {
        XWarpPointer(server.display, None, server.root, 0, 0, 0, 0, static_cast<int>(place.x),
                     static_cast<int>(place.y));
        XSync(server.display, False);
        EXPECT_EQ(screens->pointer(), place);
    }
}

TEST_F(X11ScreensTest, WheelStepsAreSwallowedOrReachTheWindowBelow) {
    struct Case {
        const char* name;
        unsigned button;
        bool swallow;
        double amount;
    };
    const Case cases[] = {
        {"swallowed step up", Button4, true, 1},
        {"swallowed step down", Button5, true, -1},
        {"passed step up", Button4, false, 1},
    };
    const Window below = server.plainWindow(0, 0, XServer::width, XServer::height, 0x336699);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> amounts;
        ASSERT_TRUE(screens->grabScrollWheel([&](double amount) {
            amounts.push_back(amount);
            return c.swallow;
        }));
        std::vector<unsigned> pressed;
        const auto record = [&](const XEvent& e) {
            if (e.type == ButtonPress && e.xbutton.window == below) pressed.push_back(e.xbutton.button);
        };
        server.click(600, 400, c.button);
        // The wheel's step is settled once the grab handled it; a plain click
        // after it shows whether the step came through before it.
        ASSERT_TRUE(turnUntil([&] { return !amounts.empty(); }, record));
        server.click(600, 400, Button1);
        ASSERT_TRUE(turnUntil([&] { return !pressed.empty() && pressed.back() == Button1; }, record));
        EXPECT_EQ(amounts, std::vector<double>{c.amount});
        const std::vector<unsigned> expected =
            c.swallow ? std::vector<unsigned>{Button1} : std::vector<unsigned>{c.button, Button1};
        EXPECT_EQ(pressed, expected);
        screens->releaseScrollWheel();
    }

    // Released, the wheel goes straight to the window.
    std::vector<unsigned> pressed;
    server.click(600, 400, Button4);
    ASSERT_TRUE(turnUntil([&] { return !pressed.empty(); },
                          [&](const XEvent& e) {
                              if (e.type == ButtonPress) pressed.push_back(e.xbutton.button);
                          }));
    EXPECT_EQ(pressed, std::vector<unsigned>{Button4});
}

TEST_F(X11ScreensTest, TheWheelCannotBeTakenFromAnotherClientHoldingIt) {
    XGrabButton(server.display, Button4, AnyModifier, server.root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                None, None);
    XSync(server.display, False);
    EXPECT_FALSE(screens->grabScrollWheel([](double) { return true; }));
    XUngrabButton(server.display, Button4, AnyModifier, server.root);
    XSync(server.display, False);
    EXPECT_TRUE(screens->grabScrollWheel([](double) { return true; }));
}

TEST_F(X11ScreensTest, ACompositorStartingIsNoticed) {
    if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    EXPECT_FALSE(screens->compositorRunning());
    int changes = 0;
    screens->onCompositorChanged.listen([&] { ++changes; });
    ASSERT_TRUE(server.startCompositor()) << server.failure;
    ASSERT_TRUE(turnUntil([&] { return changes > 0; }));
    EXPECT_TRUE(screens->compositorRunning());
}

}  // namespace
}  // namespace vel
