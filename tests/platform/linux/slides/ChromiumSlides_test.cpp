// The slides remote against the real Chromium on a private X server with a
// real window manager, its tree read over a private accessibility bus: the
// slideshow page counts the arrow keys it gets in its title.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/PollLoop.h"
#include "base/SerialQueue.h"
#include "platform/linux/slides/AtSpiBrowserDesktop.h"
#include "slides/ChromeSlidesDriver.h"
#include "slides/PresentationControl.h"
#include "support/ChromiumSlideshow.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel {
namespace {

using test::browserTitle;
using test::chromium;
using test::LoopbackPageServer;
using test::startChromium;
using test::WindowManager;
using test::XServer;

class ChromiumSlides : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
        if (const auto why = XServer::missing()) GTEST_SKIP() << *why;
        if (const auto why = WindowManager::missing(test::Manager::openbox)) GTEST_SKIP() << *why;
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(x.start()) << x.failure;
        ASSERT_TRUE(manager.start(x, test::Manager::openbox)) << manager.failure;
        const std::string address = bus.start();
        ASSERT_FALSE(address.empty());
        // The adapter reaches the buses and the screen through the process's
        // environment, as the program does.
        ::setenv("DISPLAY", x.name.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ASSERT_NE(server.port, 0);
    }

    bool startBrowser() { return startChromium(browser, x, bus.address(), home.path(), server.port); }

    bool waitForTitle(const std::string& title, double limitSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (browserTitle(x) == title) return true;
            loop.runOnce(0.05);
        }
        return browserTitle(x) == title;
    }

    XServer x;
    WindowManager manager;
    test::PrivateBus bus{test::PrivateBus::Type::session, {"/usr/share/dbus-1/services/org.a11y.Bus.service"}};
    test::TempDir home;
    LoopbackPageServer server;
    test::SideProcess browser;
    test::AccessibilityRegistry registry;
    SystemClock clock;
    PollLoop loop{clock};
};

TEST_F(ChromiumSlides, ADevicesTapMovesTheSlideshowOneSlideAndAStaleTapDoesNot) {
    auto desktop = std::make_shared<AtSpiBrowserDesktop>();
    PresentationControl::Services services(loop, clock);
    services.driver = std::make_shared<ChromeSlidesDriver>(desktop, clock);
    services.queue = std::make_shared<ThreadSerialQueue>("Vellora.slides");
    services.appsQueue = std::make_shared<ThreadSerialQueue>("Vellora.slides.apps");
    std::shared_ptr<PresentationControl> control = PresentationControl::create(std::move(services));

    // The presenter asks for control: the desktop's accessibility goes on.
    control->setEnabled(true);
    EXPECT_EQ(control->requestPermission(), SlidesPort::SettingsHint::none);
    // The browser is started once the remote listens for focus changes, as
    // a presenter's browser usually is: it then reports its focus from the
    // start.
    const MainQueue::TaskId polls = loop.repeating(1.0, [&] { control->poll(); });
    ASSERT_TRUE(loop.runUntil([&] { return registry.focusListened(bus.address()); }, 60))
        << "nobody listens for focus changes";
    ASSERT_TRUE(startBrowser());
    ASSERT_TRUE(waitForTitle("Slide 1", 120)) << "the page did not load";

    ASSERT_TRUE(loop.runUntil([&] { return control->ready(); }, 120)) << control->status();
    EXPECT_EQ(control->status(), "Ready: slideshow found in Chrome");
    EXPECT_EQ(control->phase(), SlidesPort::Phase::live);

    const double firstTap = clock.uptime();
    control->step("slideNext", control->session(), clock.now(), "phone");
    ASSERT_TRUE(waitForTitle("Slide 2", 30));
    ASSERT_TRUE(loop.runUntil([&] { return !control->stepping(); }, 30));

    // Sent ten seconds before it arrived: refused. The next good tap goes
    // back, so the page ends on its first slide only if the stale one never
    // arrived.
    control->step("slideNext", control->session(), clock.now() - 10, "phone");
    EXPECT_FALSE(control->stepping());
    // Taps closer than a quarter second apart are one tap.
    ASSERT_TRUE(loop.runUntil([&] { return control->ready() && clock.uptime() - firstTap > 0.3; }, 30));
    control->step("slidePrevious", control->session(), clock.now(), "phone");
    EXPECT_TRUE(waitForTitle("Slide 1", 30)) << browserTitle(x);
    loop.cancel(polls);
}

}  // namespace
}  // namespace vel
