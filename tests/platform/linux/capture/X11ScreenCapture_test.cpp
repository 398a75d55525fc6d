// Screen capture against a real Xvfb: whole monitors in their colours, each
// monitor from its own part of the root, and a copied screenshot that shows
// the applications under the overlay but never the overlay itself.

// GoogleTest and the hub's headers come before Xlib, whose macros (None,
// Bool) clash with them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "PaintColours.h"
#include "app/OverlayController.h"
#include "platform/linux/capture/X11ScreenCapture.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "support/FakeClipboard.h"
#include "support/FakeInkOverlay.h"
#include "support/HubFixture.h"
// clang-format off
#include "support/RootReadings.h"
#include "support/XMonitors.h"
#include "support/XRedirection.h"
#include "support/XServer.h"
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace vel {
namespace {

using test::XServer;

std::array<std::uint8_t, 3> rgbOf(unsigned long colour) {
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}

std::array<std::uint8_t, 4> pixelAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

std::array<std::uint8_t, 4> opaque(unsigned long colour) {
    const auto rgb = rgbOf(colour);
    return {rgb[0], rgb[1], rgb[2], 255};
}

class X11ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
    }

    // The numbers the screen list gives each monitor, in the server's order.
    std::vector<std::uint32_t> monitorIDs() { return test::monitorNumbers(server.display, server.root); }

    // Splits the screen into a left and a right monitor without outputs,
    // which the screen list numbers by their name atoms.
    std::pair<std::uint32_t, std::uint32_t> splitScreen() {
        std::uint32_t ids[2] = {0, 0};
        const char* names[2] = {"VEL-LEFT", "VEL-RIGHT"};
        for (int i = 0; i < 2; ++i) {
            ids[i] = static_cast<std::uint32_t>(
                server.addMonitor(names[i], i * XServer::width / 2, 0, XServer::width / 2, XServer::height));
        }
        XSync(server.display, False);
        return {ids[0], ids[1]};
    }

    XServer server;
};

TEST_F(X11ScreenCaptureTest, ReadsTheWholeMonitorWithItsWindowsInTheirColours) {
    server.plainWindow(100, 50, 200, 120, blue);
    server.plainWindow(1180, 700, 100, 100, orange);
    const std::vector<std::uint32_t> ids = monitorIDs();
    ASSERT_FALSE(ids.empty());

    X11ScreenCapture capture(server.name);
    ASSERT_TRUE(capture.allowed());
    const std::optional<RgbaImage> image = capture.capture(ids.front());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, XServer::width);
    EXPECT_EQ(image->height, XServer::height);
    EXPECT_EQ(pixelAt(*image, 100, 50), opaque(blue));
    EXPECT_EQ(pixelAt(*image, 299, 169), opaque(blue));
    EXPECT_EQ(pixelAt(*image, 1279, 799), opaque(orange));
    EXPECT_NE(pixelAt(*image, 300, 170), opaque(blue));
}

TEST_F(X11ScreenCaptureTest, EachMonitorIsReadFromItsOwnPartOfTheRoot) {
    // One window straddles the middle: its left half belongs to the left
    // monitor, its right half to the right one.
    server.plainWindow(600, 100, 80, 40, blue);
    server.plainWindow(700, 300, 20, 20, orange);
    const auto [left, right] = splitScreen();

    X11ScreenCapture capture(server.name);
    struct Case {
        const char* name;
        std::uint32_t id;
        int blueX;
        int orangeX;
    };
    for (const Case& c : {Case{"left", left, 600, -1}, Case{"right", right, 0, 60}}) {
        SCOPED_TRACE(c.name);
        const std::optional<RgbaImage> image = capture.capture(c.id);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, XServer::width / 2);
        EXPECT_EQ(image->height, XServer::height);
        EXPECT_EQ(pixelAt(*image, c.blueX, 110), opaque(blue));
        if (c.orangeX >= 0) {
            EXPECT_EQ(pixelAt(*image, c.orangeX, 305), opaque(orange));
        }
    }
}

TEST_F(X11ScreenCaptureTest, AnUnknownMonitorOrServerGivesNothing) {
    const std::vector<std::uint32_t> ids = monitorIDs();
    std::uint32_t unknown = 1;
    while (std::find(ids.begin(), ids.end(), unknown) != ids.end()) ++unknown;
    EXPECT_FALSE(X11ScreenCapture(server.name).capture(unknown).has_value());
    EXPECT_FALSE(X11ScreenCapture(":65000").capture(ids.front()).has_value());
}

// A server of another depth than the usual 24-in-32 bits, where pixels must
// be taken apart by the visual's masks.
class ShallowServer {
public:
    bool start(int depth) {
        const std::optional<std::string> started = test::startXvfb(
            process_, {"-screen", "0", "320x200x" + std::to_string(depth), "+extension", "RANDR", "-nolisten", "tcp"});
        if (!started) return false;
        name = *started;
        display = XOpenDisplay(name.c_str());
        return display != nullptr;
    }
    ~ShallowServer() {
        if (display) XCloseDisplay(display);
    }

    std::string name;
    Display* display = nullptr;

private:
    test::SideProcess process_;
};

TEST(X11ScreenCaptureDepth, SixteenBitPixelsBecomeTheirEightBitColours) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    ShallowServer server;
    ASSERT_TRUE(server.start(16));
    const Window root = DefaultRootWindow(server.display);
    ASSERT_EQ(DefaultDepth(server.display, 0), 16);
    struct Case {
        const char* name;
        unsigned long pixel;  // 5-6-5
        std::array<std::uint8_t, 4> rgba;
    };
    const std::vector<Case> cases = {
        {"white", 0xFFFF, {255, 255, 255, 255}},
        {"pure red", 0xF800, {255, 0, 0, 255}},
        {"pure green", 0x07E0, {0, 255, 0, 255}},
        {"pure blue", 0x001F, {0, 0, 255, 255}},
        {"half of each", (16u << 11) | (32u << 5) | 16u, {132, 130, 132, 255}},
    };
    const std::uint32_t id = test::firstMonitor(server.display, root);
    ASSERT_NE(id, 0u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = cases[i].pixel;
        attributes.override_redirect = True;
        const Window window =
            XCreateWindow(server.display, root, static_cast<int>(i) * 20, 0, 20, 20, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        XMapWindow(server.display, window);
    }
    XSync(server.display, False);
    const std::optional<RgbaImage> image = X11ScreenCapture(server.name).capture(id);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 320);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(pixelAt(*image, static_cast<int>(i) * 20 + 10, 10), cases[i].rgba);
    }
}

// The overlay as a real window on the server: hiding it unmaps it, showing
// it maps it again. Its still image is the background it is given with one
// magenta mark, so the test sees what the hub composed over.
class WindowOverlay final : public test::FakeInkOverlay {
public:
    WindowOverlay(XServer& server, int x, int y, int w, int h) : server_(server) {
        window = server.plainWindow(x, y, w, h, magenta);
        onShown = [this](bool shown) {
            if (shown) {
                XMapRaised(server_.display, window);
            } else {
                XUnmapWindow(server_.display, window);
            }
            XSync(server_.display, False);
        };
        renderImage = [](const std::optional<RgbaImage>& background, int width,
                         SpotlightLayer) -> std::optional<RgbaImage> {
            if (!background || background->width != width) return std::nullopt;
            RgbaImage out = *background;
            std::uint8_t* mark = out.at(0, 0);
            mark[0] = 0xFF;
            mark[1] = 0x00;
            mark[2] = 0xFF;
            mark[3] = 0xFF;
            return out;
        };
    }

    bool mapped() {
        XWindowAttributes attributes{};
        XGetWindowAttributes(server_.display, window, &attributes);
        return attributes.map_state == IsViewable;
    }

    Window window = None;

private:
    XServer& server_;
};

TEST_F(X11ScreenCaptureTest, TheCopiedScreenshotShowsTheApplicationsButNotTheOverlay) {
    server.plainWindow(200, 200, 300, 200, blue);
    // The overlay covers part of the application window, as it always covers
    // the whole screen in the program.
    auto overlay = std::make_shared<WindowOverlay>(server, 250, 250, 100, 100);
    ASSERT_TRUE(overlay->mapped());
    ASSERT_EQ(server.pixel(260, 260), magenta);

    test::HubFixture fixture;
    HubServices services = fixture.services();
    auto screens = std::make_shared<test::FakeScreens>();
    const std::uint32_t id = monitorIDs().front();
    screens->list = {
        Screen{id, "Xvfb", {0, 0, XServer::width, XServer::height}, {0, 0, XServer::width, XServer::height}}};
    services.screens = screens;
    services.overlay = overlay;
    services.desktop.imageCodec = std::make_shared<LinuxImageCodec>();
    services.desktop.screenCapture = std::make_shared<X11ScreenCapture>(server.name);
    auto clipboard = std::make_shared<test::FakeClipboard>();
    services.desktop.clipboard = clipboard;
    auto worker = std::make_shared<ThreadSerialQueue>("capture-test");
    services.desktop.imageQueue = worker;
    auto hub = Hub::create(services);

    ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
    EXPECT_FALSE(overlay->mapped()) << "the overlay stays on screen while the screen is read";
    fixture.advance(ScreenshotCopier::captureSettleSeconds + 0.01);
    ASSERT_TRUE(fixture.runUntil([&] { return clipboard->png.has_value(); }));
    EXPECT_TRUE(overlay->mapped()) << "the overlay did not come back";
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::screenshotCopied));

    ImageCodec::Decoded decoded = LinuxImageCodec().decode(*clipboard->png);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
    const RgbaImage& copied = std::get<RgbaImage>(decoded);
    EXPECT_EQ(copied.width, XServer::width);
    EXPECT_EQ(copied.height, XServer::height);
    // Under the overlay: the application, never the overlay's own pixels.
    EXPECT_EQ(pixelAt(copied, 260, 260), opaque(blue));
    EXPECT_EQ(pixelAt(copied, 210, 210), opaque(blue));
    // The composed drawing, once, over the screen.
    EXPECT_EQ(pixelAt(copied, 0, 0), opaque(magenta));
}

// The program's own windows stay on the screen while the screen is read; the
// picture shows what lies under them, in its place among the other windows.
TEST_F(X11ScreenCaptureTest, LeftOutTheProgramsWindowsShowWhatLiesUnderThemWhileTheyStayShown) {
    // Opened by the program at launch; it keeps no window's picture, the
    // capture has the windows kept for its own length.
    const std::unique_ptr<X11OverlaySupport> support = X11OverlaySupport::open(server.name);
    ASSERT_TRUE(support);
    const Window below = server.plainWindow(200, 200, 400, 300, blue);
    const std::uint32_t id = monitorIDs().front();
    const Atom wmPid = XInternAtom(server.display, "_NET_WM_PID", False);
    const Atom windowType = XInternAtom(server.display, "_NET_WM_WINDOW_TYPE", False);
    const Atom notificationType = XInternAtom(server.display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    // The program's own window, or the desktop's notification server's
    // window showing one of the program's requests (another process's).
    const auto ownWindow = [&](Window parent, int x, int y, bool notification) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = magenta;
        attributes.override_redirect = True;
        const Window window = XCreateWindow(server.display, parent, x, y, 200, 150, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        if (notification) {
            const unsigned long pid = static_cast<unsigned long>(::getppid());
            XChangeProperty(server.display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            XChangeProperty(server.display, window, windowType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&notificationType), 1);
        } else {
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(server.display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        XMapRaised(server.display, window);
        return window;
    };
    struct Case {
        const char* name;
        // Inside a frame of a window manager's, which names no process.
        bool framed;
        bool notification;
    };
    const std::vector<Case> cases = {{"a window of its own on the root", false, false},
                                     {"a window in a manager's frame", true, false},
                                     {"a request shown by the notification server", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window top = c.framed ? server.plainWindow(250, 250, 200, 150, orange) : None;
        const Window own =
            ownWindow(c.framed ? top : server.root, c.framed ? 0 : 250, c.framed ? 0 : 250, c.notification);
        // Another program's window over part of ours stays in the picture.
        const Window over = server.plainWindow(400, 350, 100, 100, orange);
        XSync(server.display, False);
        ASSERT_EQ(server.pixel(260, 260), magenta);

        const std::optional<RgbaImage> image =
            X11ScreenCapture(server.name, X11ScreenCapture::OwnWindows::leftOut).capture(id);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width, XServer::width);
        ASSERT_EQ(image->height, XServer::height);
        EXPECT_EQ(pixelAt(*image, 260, 260), opaque(blue));
        EXPECT_EQ(pixelAt(*image, 300, 380), opaque(blue));
        EXPECT_EQ(pixelAt(*image, 420, 370), opaque(orange));
        EXPECT_TRUE(server.viewable(own)) << "the program's window left the screen";
        EXPECT_EQ(server.pixel(260, 260), magenta);
        EXPECT_FALSE(test::keptOffScreen(server.name, static_cast<std::uint32_t>(below)))
            << "kept after the screenshot was taken";

        XDestroyWindow(server.display, over);
        XDestroyWindow(server.display, c.framed ? top : own);
        XSync(server.display, False);
    }
    EXPECT_TRUE(server.viewable(below));
}

// Under a compositor too, a copied screenshot leaves out a notification the
// desktop's notification server shows (the program's request among them).
TEST_F(X11ScreenCaptureTest, UnderACompositorTheCopiedScreenshotLeavesOutNotifications) {
    if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    ASSERT_TRUE(server.startCompositor()) << server.failure;
    server.plainWindow(200, 200, 400, 300, blue);
    const XRectangle place{250, 250, 200, 150};
    const Window note = test::notificationWindow(server.display, place, magenta);
    ASSERT_NE(note, 0u) << "the server offers no 32-bit visual";
    const Atom notificationType = XInternAtom(server.display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    XChangeProperty(server.display, note, XInternAtom(server.display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&notificationType), 1);
    XSync(server.display, False);
    ASSERT_TRUE(server.waitFor([&] { return server.pixel(260, 260) == magenta; }));

    const std::optional<RgbaImage> image =
        X11ScreenCapture(server.name, X11ScreenCapture::OwnWindows::leftOut).capture(monitorIDs().front());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(pixelAt(*image, 260, 260), opaque(blue));
    EXPECT_EQ(pixelAt(*image, 220, 220), opaque(blue));
    EXPECT_EQ(server.pixel(260, 260), magenta) << "the notification left the screen";
}

// A window far larger than the screen is never copied whole: the part the
// screen shows is read as shown, so what lies under it never shows through.
TEST_F(X11ScreenCaptureTest, AWindowFarLargerThanTheScreenIsReadAsTheScreenShowsIt) {
    const Window below = server.plainWindow(200, 200, 400, 300, orange);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = blue;
    attributes.override_redirect = True;
    const Window huge =
        XCreateWindow(server.display, server.root, -500, -500, 3 * XServer::width, 3 * XServer::height, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(server.display, huge);
    const Window own = server.plainWindow(250, 250, 200, 150, magenta);
    const long pid = ::getpid();
    XChangeProperty(server.display, own, XInternAtom(server.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(server.display, False);

    const std::optional<RgbaImage> image =
        X11ScreenCapture(server.name, X11ScreenCapture::OwnWindows::leftOut).capture(monitorIDs().front());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(pixelAt(*image, 100, 100), opaque(blue));
    EXPECT_EQ(pixelAt(*image, 700, 500), opaque(blue));
    EXPECT_NE(pixelAt(*image, 260, 260), opaque(orange)) << "the window under the large one showed through it";
    EXPECT_TRUE(server.viewable(below));
}

}  // namespace
}  // namespace vel
