// The overlay window on a real X server: it covers the screen above another
// window, lets clicks through with an empty input shape until the presenter
// draws with the mouse, shows the window below wherever nothing is drawn
// (translucent with picom, shaped without a compositor), and its close
// button takes the first click.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool) clash with
// them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "ui/overlay/InkOverlayWindow.h"

// clang-format off
#include "OverlayDisplay.h"
#include "XServer.h"
#include <X11/extensions/shape.h>
// clang-format on

namespace vel {
namespace {

using testing::OverlayDisplay;
using testing::XServer;

constexpr unsigned long belowColour = 0x3366CC;

// A red pen line across the left half of the screen, at mid height unless
// told otherwise.
void drawLine(DrawingModel& model, const std::string& id = "line", double y = 0.5) {
    InkStroke stroke;
    stroke.id = id;
    stroke.tool = "pen";
    stroke.color = "#FF0000";
    stroke.width = 24;
    stroke.points = {InkPoint{0.1, y, 1}, InkPoint{0.45, y, 1}};
    InkCommand begin;
    begin.kind = "begin";
    begin.stroke = stroke;
    model.apply(begin, "phone");
    InkCommand end;
    end.kind = "end";
    end.strokeID = stroke.id;
    model.apply(end, "phone");
}

bool reddish(unsigned long rgb) {
    return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
}

int inputRectangles(Display* display, Window window, int kind) {
    int count = -1;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
    if (rects) XFree(rects);
    return count;
}

class InkOverlayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& why = OverlayDisplay::get().prepare();
        if (!why.empty()) GTEST_SKIP() << why;
        x = OverlayDisplay::get().server.get();
        support = X11OverlaySupport::open(x->name);
        ASSERT_NE(support, nullptr);
        below = x->plainWindow(0, 0, XServer::width, XServer::height, belowColour);
        model = std::make_unique<DrawingModel>(clock);
        drawLine(*model);
        overlay = std::make_unique<InkOverlayWindow>(queue, clock, support.get());
        overlay->setModel(model.get());
        overlay->setFrame(ScreenRect{0, 0, XServer::width, XServer::height}, 0, 0);
        overlay->onMouseInk = [this](const std::string& kind, InkOverlay::Point point) {
            mouseKinds.push_back(kind);
            mousePoints.push_back(point);
        };
        overlay->onBoardClose = [this] { ++closes; };
        overlay->orderFront();
        ASSERT_TRUE(turnUntil([&] { return aboveBelow() && reddish(x->pixel(300, 400)); }))
            << "overlay never showed its line above the other window";
    }
    void TearDown() override {
        overlay.reset();
        if (x && below != 0) {
            XDestroyWindow(x->display, below);
            XSync(x->display, False);
        }
    }

    // Turns Qt's loop and collects the presses the window below gets.
    bool turnUntil(const std::function<bool()>& done) {
        return x->waitFor(
            done,
            [this](const XEvent& e) {
                if (e.type == ButtonPress && e.xbutton.window == below) ++belowPresses;
            },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    Window overlayWindow() const { return static_cast<Window>(overlay->winId()); }
    bool aboveBelow() {
        const std::vector<Window> order = x->stacking();
        const auto lower = std::find(order.begin(), order.end(), below);
        const auto upper = std::find(order.begin(), order.end(), overlayWindow());
        return lower != order.end() && upper != order.end() && upper > lower;
    }

    XServer* x = nullptr;
    SystemClock clock;
    QtMainQueue queue;
    std::unique_ptr<X11OverlaySupport> support;
    std::unique_ptr<DrawingModel> model;
    std::unique_ptr<InkOverlayWindow> overlay;
    Window below = 0;
    int belowPresses = 0;
    std::vector<std::string> mouseKinds;
    std::vector<InkOverlay::Point> mousePoints;
    int closes = 0;
};

TEST_F(InkOverlayWindowTest, ClicksPassThroughUntilThePresenterDrawsWithTheMouse) {
    EXPECT_EQ(inputRectangles(x->display, overlayWindow(), ShapeInput), 0);
    x->click(1000, 700);
    ASSERT_TRUE(turnUntil([&] { return belowPresses == 1; }));
    // On the line too: the marks take no clicks either.
    x->click(300, 400);
    ASSERT_TRUE(turnUntil([&] { return belowPresses == 2; }));
    EXPECT_TRUE(mouseKinds.empty());

    overlay->setAcceptsMouse(true);
    ASSERT_TRUE(turnUntil([&] { return inputRectangles(x->display, overlayWindow(), ShapeInput) > 0; }));
    x->click(900, 600);
    ASSERT_TRUE(turnUntil([&] { return !mouseKinds.empty() && mouseKinds.back() == "end"; }));
    EXPECT_EQ(mouseKinds, (std::vector<std::string>{"begin", "end"}));
    // In the view, from its top left.
    ASSERT_EQ(mousePoints.size(), 2u);
    EXPECT_DOUBLE_EQ(mousePoints[0].x, 900);
    EXPECT_DOUBLE_EQ(mousePoints[0].y, 600);

    overlay->setAcceptsMouse(false);
    ASSERT_TRUE(turnUntil([&] { return inputRectangles(x->display, overlayWindow(), ShapeInput) == 0; }));
    x->click(1000, 700);
    ASSERT_TRUE(turnUntil([&] { return belowPresses == 3; }));
    // The press the overlay took never reached the window below.
    EXPECT_EQ(belowPresses, 3);
}

// A 32-bit window property as longs (Xlib's format-32 layout).
std::vector<long> longs(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                           &count, &remaining, &data) == Success &&
        data && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

TEST_F(InkOverlayWindowTest, StaysOnEveryWorkspaceAboveOthersAndNeverTakesFocus) {
    const Window window = overlayWindow();
    const std::vector<long> desktop = longs(x->display, window, "_NET_WM_DESKTOP", XA_CARDINAL);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(desktop[0]), 0xFFFFFFFFu);
    const std::vector<long> states = longs(x->display, window, "_NET_WM_STATE", XA_ATOM);
    for (const char* state : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
        SCOPED_TRACE(state);
        EXPECT_NE(std::find(states.begin(), states.end(), static_cast<long>(XInternAtom(x->display, state, False))),
                  states.end());
    }
    XWMHints* hints = XGetWMHints(x->display, window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x->display, window, &attributes));
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_EQ(attributes.width, XServer::width);
    EXPECT_EQ(attributes.height, XServer::height);
}

TEST_F(InkOverlayWindowTest, AChangeShownNowReachesTheScreenBeforeTheLoopTurnsAgain) {
    int shown = 0;
    overlay->onFrameShown = [&] { ++shown; };
    drawLine(*model, "second", 0.75);
    overlay->setNeedsDisplay();
    ASSERT_FALSE(reddish(x->pixel(300, 600)));

    overlay->displayNow();
    EXPECT_EQ(shown, 1);
    // Qt's loop does not run while the screen is read.
    EXPECT_TRUE(x->waitFor([&] { return reddish(x->pixel(300, 600)); })) << std::hex << x->pixel(300, 600);
    // Nothing is left pending: showing again paints nothing new.
    overlay->displayNow();
    EXPECT_EQ(shown, 1);
}

TEST_F(InkOverlayWindowTest, TheWindowBelowShowsWhereNothingIsDrawn) {
    struct Probe {
        const char* name;
        int px;
        int py;
        bool line;
    };
    const Probe probes[] = {
        {"on the line", 300, 400, true},
        {"far from it", 1000, 700, false},
        {"just above it", 300, 370, false},
    };
    const auto check = [&](const char* phase) {
        SCOPED_TRACE(phase);
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.name);
            const bool shown = turnUntil([&] {
                const unsigned long rgb = x->pixel(p.px, p.py);
                return p.line ? reddish(rgb) : rgb == belowColour;
            });
            EXPECT_TRUE(shown) << std::hex << x->pixel(p.px, p.py);
        }
    };
    check("composited");

    // Without a compositor the window keeps only the pixels it draws.
    ASSERT_TRUE(x->stopCompositor()) << x->failure;
    overlay->compositingChanged();
    check("shaped");
    const int bounding = inputRectangles(x->display, overlayWindow(), ShapeBounding);
    EXPECT_GT(bounding, 0);
    ASSERT_TRUE(x->startCompositor()) << x->failure;
    overlay->compositingChanged();
    check("composited again");
}

TEST_F(InkOverlayWindowTest, CloseButtonTakesAClickReleasedOnIt) {
    overlay->setFrame(ScreenRect{0, 0, XServer::width, XServer::height}, 24, 0);
    overlay->setBoardCloseButton(true);
    const Window button = static_cast<Window>(overlay->closeButton().winId());
    // 16 in from the left, 16 below the top inset, 34 across.
    ASSERT_TRUE(turnUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(x->display, button, &a) && a.map_state == IsViewable && a.x == 16 && a.y == 40 &&
               a.width == 34;
    }));
    ASSERT_TRUE(turnUntil([&] { return reddish(x->pixel(16 + 6, 40 + 17)); }));

    // Pressed on it and released elsewhere: nothing.
    XTestFakeMotionEvent(x->display, 0, 33, 57, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    XTestFakeMotionEvent(x->display, 0, 300, 300, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
    XSync(x->display, False);
    x->click(1000, 700);
    ASSERT_TRUE(turnUntil([&] { return belowPresses == 1; }));
    EXPECT_EQ(closes, 0);

    x->click(33, 57);
    ASSERT_TRUE(turnUntil([&] { return closes == 1; }));
    EXPECT_EQ(belowPresses, 1);

    // Assistive tools see a button they can press.
    QAccessibleInterface* accessible = overlay->closeButton().accessibleRoot();
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Close whiteboard"));
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(closes, 2);

    overlay->setBoardCloseButton(false);
    ASSERT_TRUE(turnUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(x->display, button, &a) && a.map_state != IsViewable;
    }));
}

}  // namespace
}  // namespace vel
