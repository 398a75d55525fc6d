// The connection-codes card on a real X server, bare or under a real window
// manager: its size follows its codes, it sits centred on the screen it is
// shown on above every other window, also ones shown later, never takes
// focus, draws each code scannably, closes from its own control, turns on
// the any-browser code from its placeholder and follows the hub's changes.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool) clash with
// them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "ui/main/CodesCard.h"
#include "ui/overlay/ConnectCodesPanel.h"

// clang-format off
#include "support/OverlayDisplay.h"
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::Manager;
using test::OverlayDisplay;
using test::WindowManager;
using test::XServer;

// A code as the encoder makes it (whole modules of QrEncoder::scale pixels)
// whose top-left quarter is dark, so a probe can tell where the code landed
// and which way up.
QrImage quarterDark(int modules) {
    QrImage image;
    image.width = modules * QrEncoder::scale;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.width);
    for (int y = 0; y < image.width; ++y) {
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = x < image.width / 2 && y < image.width / 2;
    }
    return image;
}

const std::string kLink = "https://controller.vellora.example/#e=http%3A%2F%2F192.168.1.20%3A49217%2Fapi%2Fsecure";
const std::string kPlain = "http://192.168.1.20:49217/plain/?t=abc";

// The card over a hub with these links, with a code for every tile it asks for.
ConnectCodesPanel::Content contentFor(const std::string& pairing, bool plainOn, const std::string& plain,
                                      int modules = 41) {
    ui::HubSnapshot hub;
    hub.pairingURL = pairing;
    hub.plainGuestsEnabled = plainOn;
    hub.plainURL = plain;
    ConnectCodesPanel::Content content{ui::makeCodesCard(hub), std::nullopt, std::nullopt};
    if (content.card.encrypted.qr) content.encrypted = quarterDark(modules);
    if (content.card.anyBrowser.qr) content.anyBrowser = quarterDark(modules);
    return content;
}

int count(const ConnectCodesPanel::Layout& layout, ConnectCodesPanel::Piece::Kind kind) {
    return static_cast<int>(std::count_if(layout.pieces.begin(), layout.pieces.end(),
                                          [&](const ConnectCodesPanel::Piece& p) { return p.kind == kind; }));
}

TEST(ConnectCodesPanelLayoutTest, TwoColumnsOfFixedWidthWhateverTheyHold) {
    using P = ConnectCodesPanel;
    using Kind = P::Piece::Kind;
    // Text is measured with the fonts of a real display.
    if (const std::string& why = test::OverlayDisplay::get().prepare(); !why.empty()) GTEST_SKIP() << why;
    ConnectCodesPanel::Content failed = contentFor(kLink, true, kPlain);
    failed.anyBrowser.reset();
    ConnectCodesPanel::Content wordy = contentFor(kLink, false, "");
    for (int i = 0; i < 5; ++i) wordy.card.encrypted.detail += " And a sentence more, so the line has to wrap.";
    struct Case {
        const char* name;
        ConnectCodesPanel::Content content;
        int tiles, placeholders, buttons;
    };
    const std::vector<Case> cases = {
        {"both codes", contentFor(kLink, true, kPlain), 2, 0, 0},
        {"any browser off: the placeholder turns it on", contentFor(kLink, false, ""), 1, 1, 1},
        {"no address: two placeholders, no button while on", contentFor("", true, ""), 0, 2, 0},
        {"a code that could not be made leaves only its title and text", failed, 1, 0, 0},
        {"a long line wraps inside its column", wordy, 1, 1, 1},
    };
    const int both = P::layout(contentFor(kLink, true, kPlain)).size.height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const P::Layout layout = P::layout(c.content);
        EXPECT_EQ(layout.size.width(), 616);
        EXPECT_EQ(count(layout, Kind::tile), c.tiles);
        EXPECT_EQ(count(layout, Kind::placeholder), c.placeholders);
        EXPECT_EQ(count(layout, Kind::button), c.buttons);
        for (const P::Piece& piece : layout.pieces) {
            EXPECT_TRUE(QRect(QPoint(0, 0), layout.size)
                            .adjusted(P::padding, P::padding, -P::padding, -P::padding)
                            .contains(piece.rect))
                << piece.text;
            if (piece.kind == Kind::tile || piece.kind == Kind::placeholder) {
                EXPECT_EQ(piece.rect.size(), QSize(P::tileSide, P::tileSide));
            }
        }
        // Every column's square is the same size, so only a failed code or
        // longer text changes the card's height.
        if (c.content.card.encrypted.detail.size() < 100 && c.tiles + c.placeholders == 2) {
            EXPECT_EQ(layout.size.height(), both);
        }
    }
    EXPECT_LT(P::layout(failed).size.height(), both + 1);
    EXPECT_GT(P::layout(wordy).size.height(), both);
}

TEST(ConnectCodesPanelLayoutTest, CodesAreDrawnWithWholePixelsPerModuleCentredInTheirTile) {
    using P = ConnectCodesPanel;
    // Text is measured with the fonts of a real display.
    if (const std::string& why = test::OverlayDisplay::get().prepare(); !why.empty()) GTEST_SKIP() << why;
    for (int modules : {21, 41, 57, 65}) {
        SCOPED_TRACE(modules);
        const ConnectCodesPanel::Content content = contentFor(kLink, true, kPlain, modules);
        const P::Layout layout = P::layout(content);
        const QRect code = P::codeRect(layout, 1, *content.anyBrowser);
        EXPECT_EQ(code.width() % modules, 0);
        EXPECT_EQ(code.width(), code.height());
        EXPECT_LE(code.width(), P::codeSide);
        EXPECT_GT(code.width(), P::codeSide - modules);
        EXPECT_LE(std::abs((code.center().x() - (P::padding + P::columnWidth + P::columnGap + P::tileSide / 2))), 1);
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
        panel = std::make_unique<ConnectCodesPanel>(
            support.get(), [this] { return content(); },
            [this](const ui::Intent& intent) { intents.push_back(intent); });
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
    // What the hub would give the card now.
    ConnectCodesPanel::Content content() const { return contentFor(kLink, plainOn, plainOn ? kPlain : ""); }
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
    bool plainOn = true;
    std::vector<ui::Intent> intents;
};

class ConnectCodesPanelManagerTest : public ConnectCodesPanelTest, public ::testing::WithParamInterface<Manager> {
protected:
    Manager windowManager() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Managers, ConnectCodesPanelManagerTest,
                         ::testing::Values(Manager::none, Manager::openbox, Manager::xfwm4),
                         [](const ::testing::TestParamInfo<Manager>& info) {
                             return std::string(test::managerName(info.param));
                         });

TEST_P(ConnectCodesPanelManagerTest, ShowsCentredOnItsScreenAndClosesFromItsControl) {
    // The right half of the server's screen, as a second monitor.
    const Screen screen{7, "External · RIGHT (640 × 800)", {640, 0, 640, 800}, {640, 0, 640, 800}};
    panel->show(screen);
    const QSize size = ConnectCodesPanel::layout(content()).size;
    const int left = 640 + (640 - size.width()) / 2;
    const int top = (800 - size.height()) / 2;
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
    const QRect first = ConnectCodesPanel::codeRect(panel->currentLayout(), 0, *content().encrypted);
    ASSERT_FALSE(first.isEmpty());
    const int codeLeft = left + first.left();
    const int codeTop = top + first.top();
    const int far = first.width() - 20;
    ASSERT_TRUE(turnUntil([&] { return x->pixel(codeLeft + 20, codeTop + 20) == 0x000000; }));
    EXPECT_TRUE(turnUntil([&] { return x->pixel(codeLeft + far, codeTop + far) == 0xFFFFFF; }))
        << std::hex << x->pixel(codeLeft + far, codeTop + far) << " " << x->pixel(codeLeft + far, codeTop + 20) << " "
        << x->pixel(codeLeft + 20, codeTop + far);

    // A window shown later stays below the card.
    const Window later = x->appWindow(0, 0, XServer::width, XServer::height, 0x33AA55, "later");
    windows.push_back(later);
    ASSERT_TRUE(turnUntil([&] { return x->viewable(later); }));
    EXPECT_TRUE(turnUntil([&] {
        return x->stackedAbove(static_cast<Window>(panel->winId()), later) &&
               x->pixel(codeLeft + 20, codeTop + 20) == 0x000000 && x->pixel(10, 10) == 0x33AA55;
    })) << std::hex
        << x->pixel(codeLeft + 20, codeTop + 20);

    const QRect close = panel->currentLayout().close;
    x->click(left + close.center().x(), top + close.center().y());
    ASSERT_TRUE(turnUntil([&] { return intents.size() == 1; }));
    EXPECT_EQ(intents[0], ui::Intent{ui::intent::ToggleConnectCodes{}});

    panel->hide();
    EXPECT_FALSE(panel->visible());
    ASSERT_TRUE(turnUntil([&] { return attributes().map_state != IsViewable; }));
}

TEST_F(ConnectCodesPanelTest, TurnOnAsksTheHubAndTheShownCardFollowsItsChange) {
    plainOn = false;
    const Screen screen{7, "External · screen (1280 × 800)", {0, 0, 1280, 800}, {0, 0, 1280, 800}};
    panel->show(screen);
    const ConnectCodesPanel::Layout& layout = panel->currentLayout();
    const auto button = std::find_if(layout.pieces.begin(), layout.pieces.end(), [](const ConnectCodesPanel::Piece& p) {
        return p.kind == ConnectCodesPanel::Piece::Kind::button;
    });
    ASSERT_NE(button, layout.pieces.end());
    EXPECT_EQ(button->text, "Turn On (Not Encrypted)");
    const QSize size = layout.size;
    const int left = (1280 - size.width()) / 2;
    const int top = (800 - size.height()) / 2;
    ASSERT_TRUE(turnUntil([&] {
        const XWindowAttributes a = attributes();
        return a.map_state == IsViewable && a.x == left && a.y == top;
    }));
    const QPoint press = button->rect.center();
    x->click(left + press.x(), top + press.y());
    ASSERT_TRUE(turnUntil([&] { return intents.size() == 1; }));
    EXPECT_EQ(intents[0], ui::Intent{ui::intent::SetPlainGuests{true}});

    // The hub turned it on and said so: the right column shows its code.
    plainOn = true;
    panel->contentChanged();
    ASSERT_TRUE(turnUntil([&] {
        const QRect code = ConnectCodesPanel::codeRect(panel->currentLayout(), 1, *content().anyBrowser);
        return !code.isEmpty() && x->pixel(left + code.left() + 20, top + code.top() + 20) == 0x000000;
    }));
    panel->hide();
}

TEST_F(ConnectCodesPanelTest, WithoutACompositorTheRoundCornersShowWhatIsBelow) {
    const Window below = x->plainWindow(0, 0, XServer::width, XServer::height, 0x336699);
    ASSERT_TRUE(x->stopCompositor()) << x->failure;
    const Screen screen{7, "External · screen (1280 × 800)", {0, 0, 1280, 800}, {0, 0, 1280, 800}};
    panel->show(screen);
    const QSize size = ConnectCodesPanel::layout(content()).size;
    const int left = (1280 - size.width()) / 2;
    const int top = (800 - size.height()) / 2;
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
