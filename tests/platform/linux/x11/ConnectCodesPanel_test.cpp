// The connection-codes card on a real X server, bare or under a real window
// manager: its size follows its codes, it sits centred on the screen it is
// shown on above every other window, also ones shown later, never takes
// focus, draws each code scannably and closes from its own control.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool) clash with
// them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "ui/overlay/ConnectCodesPanel.h"

// clang-format off
#include "support/OverlayDisplay.h"
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using testing::Manager;
using testing::OverlayDisplay;
using testing::WindowManager;
using testing::XServer;

// A square code whose top-left quarter is dark, so a probe can tell where
// the code landed and which way up.
QrImage quarterDark(int width) {
    QrImage image;
    image.width = width;
    image.pixels.resize(static_cast<std::size_t>(width) * width);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x)
            image.pixels[static_cast<std::size_t>(y) * width + x] = x < width / 2 && y < width / 2;
    }
    return image;
}

TEST(ConnectCodesPanelSizeTest, CodesSitSideBySideUnderTheCloseControl) {
    using P = ConnectCodesPanel;
    struct Case {
        const char* name;
        std::vector<int> widths;
        QSize size;
    };
    const std::vector<Case> cases = {
        {"nothing to scan", {}, {240, 96}},
        {"one code", {210}, {P::padding * 2 + 210, P::padding * 2 + P::closeSize + 210 + P::captionHeight}},
        {"a small code keeps the least width", {120}, {240, P::padding * 2 + P::closeSize + 120 + P::captionHeight}},
        {"two codes of different sizes",
         {210, 250},
         {P::padding * 2 + 210 + P::gap + 250, P::padding * 2 + P::closeSize + 250 + P::captionHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<P::Code> codes;
        for (int w : c.widths) codes.push_back({"link", quarterDark(w)});
        EXPECT_EQ(P::fittingSize(codes), c.size);
    }
}

class ConnectCodesPanelTest : public ::testing::Test {
protected:
    virtual Manager windowManager() const { return Manager::none; }

    void SetUp() override {
        const std::string& why = OverlayDisplay::get().prepare();
        if (!why.empty()) GTEST_SKIP() << why;
        if (auto missing = WindowManager::missing(windowManager())) GTEST_SKIP() << *missing;
        x = OverlayDisplay::get().server.get();
        ASSERT_TRUE(manager.start(*x, windowManager())) << manager.failure;
        support = X11OverlaySupport::open(x->name);
        ASSERT_NE(support, nullptr);
        support->followStacking(queue);
        panel = std::make_unique<ConnectCodesPanel>(support.get());
        panel->codes = [] {
            return std::vector<ConnectCodesPanel::Code>{{"Wi-Fi", quarterDark(240)}, {"Any browser", quarterDark(240)}};
        };
        panel->onClose = [this] { ++closes; };
    }
    void TearDown() override {
        panel.reset();
        if (!x) return;
        for (Window window : windows) XDestroyWindow(x->display, window);
        XSync(x->display, False);
        EXPECT_TRUE(manager.stop()) << manager.failure;
    }
    bool turnUntil(const std::function<bool()>& done) {
        return x->waitFor(done, {}, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    XWindowAttributes attributes() {
        XWindowAttributes a{};
        XGetWindowAttributes(x->display, static_cast<Window>(panel->winId()), &a);
        return a;
    }

    XServer* x = nullptr;
    WindowManager manager;
    QtMainQueue queue;
    std::unique_ptr<X11OverlaySupport> support;
    std::unique_ptr<ConnectCodesPanel> panel;
    std::vector<Window> windows;
    int closes = 0;
};

class ConnectCodesPanelManagerTest : public ConnectCodesPanelTest, public ::testing::WithParamInterface<Manager> {
protected:
    Manager windowManager() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Managers, ConnectCodesPanelManagerTest,
                         ::testing::Values(Manager::none, Manager::openbox, Manager::xfwm4),
                         [](const ::testing::TestParamInfo<Manager>& info) {
                             return std::string(testing::managerName(info.param));
                         });

TEST_P(ConnectCodesPanelManagerTest, ShowsCentredOnItsScreenAndClosesFromItsControl) {
    // The right half of the server's screen, as a second monitor.
    const Screen screen{7, "External · RIGHT (640 × 800)", {640, 0, 640, 800}, {640, 0, 640, 800}};
    panel->show(screen);
    const QSize size = ConnectCodesPanel::fittingSize(panel->codes());
    const int left = 640 + 320 - size.width() / 2;
    const int top = 400 - size.height() / 2;
    ASSERT_TRUE(turnUntil([&] {
        const XWindowAttributes a = attributes();
        return a.map_state == IsViewable && a.x == left && a.y == top && a.width == size.width();
    }));
    EXPECT_TRUE(panel->visible());

    XWMHints* hints = XGetWMHints(x->display, static_cast<Window>(panel->winId()));
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input);
    XFree(hints);

    // The first code: dark top-left quarter, light elsewhere.
    const int codeTop = top + ConnectCodesPanel::padding + ConnectCodesPanel::closeSize;
    const int codeLeft = left + ConnectCodesPanel::padding;
    ASSERT_TRUE(turnUntil([&] { return x->pixel(codeLeft + 40, codeTop + 40) == 0x000000; }));
    EXPECT_TRUE(turnUntil([&] { return x->pixel(codeLeft + 200, codeTop + 200) == 0xFFFFFF; }))
        << std::hex << x->pixel(codeLeft + 200, codeTop + 200) << " " << x->pixel(codeLeft + 200, codeTop + 40) << " "
        << x->pixel(codeLeft + 40, codeTop + 200);

    // A window shown later stays below the card.
    const Window later = x->appWindow(0, 0, XServer::width, XServer::height, 0x33AA55, "later");
    windows.push_back(later);
    ASSERT_TRUE(turnUntil([&] { return x->viewable(later); }));
    EXPECT_TRUE(turnUntil([&] {
        return x->stackedAbove(static_cast<Window>(panel->winId()), later) &&
               x->pixel(codeLeft + 40, codeTop + 40) == 0x000000 && x->pixel(10, 10) == 0x33AA55;
    })) << std::hex
        << x->pixel(codeLeft + 40, codeTop + 40);

    const QRect close = ConnectCodesPanel::closeRect(size.width());
    x->click(left + close.center().x(), top + close.center().y());
    ASSERT_TRUE(turnUntil([&] { return closes == 1; }));

    panel->hide();
    EXPECT_FALSE(panel->visible());
    ASSERT_TRUE(turnUntil([&] { return attributes().map_state != IsViewable; }));
}

TEST_F(ConnectCodesPanelTest, WithoutACompositorTheRoundCornersShowWhatIsBelow) {
    const Window below = x->plainWindow(0, 0, XServer::width, XServer::height, 0x336699);
    ASSERT_TRUE(x->stopCompositor()) << x->failure;
    const Screen screen{7, "External · screen (1280 × 800)", {0, 0, 1280, 800}, {0, 0, 1280, 800}};
    panel->show(screen);
    const QSize size = ConnectCodesPanel::fittingSize(panel->codes());
    const int left = 640 - size.width() / 2;
    const int top = 400 - size.height() / 2;
    // The card's edge is drawn, its very corner is not.
    const bool shaped = turnUntil(
        [&] { return x->pixel(left + size.width() / 2, top + 1) != 0x336699 && x->pixel(left, top) == 0x336699; });
    EXPECT_TRUE(shaped) << std::hex << x->pixel(left, top);
    panel->hide();
    XDestroyWindow(x->display, below);
    ASSERT_TRUE(x->startCompositor()) << x->failure;
}

}  // namespace
}  // namespace vel
