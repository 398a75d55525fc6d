// The overlay window on a real X server, bare or under a real window manager
// (openbox, xfwm4), with and without a compositor: it covers the screen above
// every other window, also ones shown or raised later, and on every
// workspace; it lets clicks through with an empty input shape until the
// presenter draws with the mouse, shows the window below wherever nothing is
// drawn (translucent with picom, shaped without a compositor), and its close
// button takes the first click.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool) clash with
// them.
#include <gtest/gtest.h>

#include <csignal>

#include <QAccessible>
#include <QCoreApplication>
#include <QImage>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "platform/linux/capture/X11LiveView.h"
#include "platform/linux/capture/X11ScreenBeneath.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "support/InkCommands.h"
#include "support/RedLine.h"
#include "ui/overlay/InkOverlayWindow.h"

// clang-format off
#include "support/OverlayDisplay.h"
#include "support/RootReadings.h"
#include "support/XMonitors.h"
#include "support/XServer.h"
#include <X11/Xatom.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>
// clang-format on

namespace vel {
namespace {

using test::Manager;
using test::OverlayDisplay;
using test::WindowManager;
using test::XServer;

constexpr unsigned long belowColour = 0x3366CC;
// Windows shown after the overlay.
constexpr unsigned long laterColour = 0x33AA55;
constexpr unsigned long fullScreenColour = 0xAA8833;
constexpr unsigned long elsewhereColour = 0x8844AA;

// The presenter's spotlight, a small circle at (x, y) of the view with the
// screen dimmed around it, turned on or off.
InkCommand dimSpotlight(bool on, double x, double y) {
    InkCommand light = test::ink::command("spotlight");
    light.enabled = on;
    light.x = x;
    light.y = y;
    light.value = 0.1;
    light.effect = "dim";
    light.shape = "circle";
    return light;
}

bool reddish(unsigned long rgb) {
    return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
}

// The close button's red, also as shown without a compositor, where its
// translucent pixels reach the screen premultiplied and so darker.
bool buttonRed(unsigned long rgb) {
    return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
}

int inputRectangles(Display* display, Window window, int kind) {
    int count = -1;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
    if (rects) XFree(rects);
    return count;
}

// The screen the overlay runs on: a window manager or none, and picom or no
// compositor at all.
struct Desktop {
    Manager manager;
    bool picom;
};

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
    return std::string(test::managerName(info.param.manager)) + (info.param.picom ? "_picom" : "_uncomposited");
}

class OverlayFixture : public ::testing::Test {
protected:
    virtual Desktop desktop() const { return {Manager::none, true}; }
    // The overlay covers only its marks' area, as on XWayland.
    virtual bool fitsToMarks() const { return false; }

    void SetUp() override {
        // As in the program: a write to a server or helper that went away is
        // an error the test reports, not a signal that ends the whole run.
        ::signal(SIGPIPE, SIG_IGN);
        const std::string& why = OverlayDisplay::get().prepare();
        if (!why.empty()) GTEST_SKIP() << why;
        const Desktop wanted = desktop();
        if (auto missing = WindowManager::missing(wanted.manager)) GTEST_SKIP() << *missing;
        x = OverlayDisplay::get().server.get();
        managed = wanted.manager != Manager::none;
        if (!wanted.picom) {
            ASSERT_TRUE(x->stopCompositor()) << x->failure;
            compositorStopped = true;
        }
        ASSERT_TRUE(manager.start(*x, wanted.manager)) << manager.failure;
        support = X11OverlaySupport::open(x->name);
        ASSERT_NE(support, nullptr);
        support->setFitsOverlayToMarks(fitsToMarks());
        support->followStacking(queue);
        below = x->appWindow(0, 0, XServer::width, XServer::height, belowColour, "below");
        ASSERT_TRUE(turnUntil([&] { return x->viewable(below); })) << "the window below never showed";
        model = std::make_unique<DrawingModel>(clock);
        test::drawRedLine(*model);
        overlay = std::make_unique<InkOverlayWindow>(queue, clock, support.get());
        overlay->setModel(model.get());
        overlay->setFrame(ScreenRect{0, 0, XServer::width, XServer::height}, 0, 0);
        overlay->onMouseInk.listen([this](const std::string& kind, InkOverlay::Point point) {
            mouseKinds.push_back(kind);
            mousePoints.push_back(point);
        });
        overlay->onBoardClose.listen([this] { ++closes; });
        overlay->orderFront();
        ASSERT_TRUE(turnUntil([&] { return x->stackedAbove(overlayWindow(), below) && reddish(x->pixel(300, 400)); }))
            << "overlay never showed its line above the other window";
    }
    void TearDown() override {
        overlay.reset();
        if (x) {
            for (Window window : windows) XDestroyWindow(x->display, window);
            if (below != 0) XDestroyWindow(x->display, below);
            XSync(x->display, False);
            EXPECT_TRUE(manager.stop()) << manager.failure;
            if (compositorStopped) {
                EXPECT_TRUE(x->startCompositor()) << x->failure;
            }
        }
    }

    // Turns Qt's loop and counts the presses each window gets.
    bool turnUntil(const std::function<bool()>& done) {
        return x->waitFor(
            done,
            [this](const XEvent& e) {
                if (e.type == ButtonPress) ++presses[e.xbutton.window];
            },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    Window overlayWindow() const { return static_cast<Window>(overlay->winId()); }
    // The overlay over the window, its line drawn and the window's colour
    // beside the line.
    bool overlayShowsOver(Window window, unsigned long colour) {
        return x->viewable(overlayWindow()) && x->stackedAbove(overlayWindow(), window) &&
               reddish(x->pixel(300, 400)) && x->pixel(1000, 700) == colour;
    }

    XServer* x = nullptr;
    bool managed = false;
    bool compositorStopped = false;
    WindowManager manager;
    SystemClock clock;
    QtMainQueue queue;
    std::unique_ptr<X11OverlaySupport> support;
    std::unique_ptr<DrawingModel> model;
    std::unique_ptr<InkOverlayWindow> overlay;
    Window below = 0;
    // Further application windows, destroyed with the fixture.
    std::vector<Window> windows;
    std::map<Window, int> presses;
    std::vector<std::string> mouseKinds;
    std::vector<InkOverlay::Point> mousePoints;
    int closes = 0;
};

// The bare server with picom, for what does not depend on the desktop.
class InkOverlayWindowTest : public OverlayFixture {};

// Every desktop the overlay must work on.
class InkOverlayDesktopTest : public OverlayFixture, public ::testing::WithParamInterface<Desktop> {
protected:
    Desktop desktop() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Desktops, InkOverlayDesktopTest,
                         ::testing::Values(Desktop{Manager::none, true}, Desktop{Manager::none, false},
                                           Desktop{Manager::openbox, true}, Desktop{Manager::openbox, false},
                                           Desktop{Manager::xfwm4, true}, Desktop{Manager::xfwm4, false}),
                         desktopName);

TEST_P(InkOverlayDesktopTest, ClicksPassThroughOnAndBesideMarksUntilThePresenterDrawsWithTheMouse) {
    EXPECT_EQ(inputRectangles(x->display, overlayWindow(), ShapeInput), 0);
    struct Click {
        const char* where;
        int px;
        int py;
    };
    const Click clicks[] = {{"beside the line", 1000, 700}, {"on the line", 300, 400}};
    int expected = 0;
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.where);
        x->click(c.px, c.py);
        ++expected;
        ASSERT_TRUE(turnUntil([&] { return presses[below] == expected; })) << presses[below];
        // A manager raises the window it was clicked on; the overlay goes
        // back over it.
        EXPECT_TRUE(turnUntil([&] { return overlayShowsOver(below, belowColour); }));
    }
    EXPECT_TRUE(mouseKinds.empty());

    // Without a compositor the window is cut to its marks, and X takes
    // input only inside a window's shape: there the mouse reaches the
    // overlay on marks alone, which this test does not cover.
    if (!GetParam().picom) return;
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
    ASSERT_TRUE(turnUntil([&] { return presses[below] == 3; }));
    // The press the overlay took never reached the window below.
    EXPECT_EQ(presses[below], 3);
}

TEST_P(InkOverlayDesktopTest, StaysAboveWindowsShownOrRaisedLater) {
    enum class Action { show, showFullScreen, raiseTheFirst };
    struct Step {
        const char* name;
        Action action;
        unsigned long colour;
    };
    // The full-screen window comes last: a manager may keep it over the
    // others while it is there.
    const Step steps[] = {
        {"a window shown later", Action::show, laterColour},
        {"the first window raised again", Action::raiseTheFirst, belowColour},
        {"a full-screen window", Action::showFullScreen, fullScreenColour},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Window window = below;
        if (step.action == Action::raiseTheFirst) {
            x->activate(below, managed);
        } else {
            window = x->appWindow(0, 0, XServer::width, XServer::height, step.colour, step.name,
                                  step.action == Action::showFullScreen);
            windows.push_back(window);
        }
        ASSERT_TRUE(turnUntil([&] { return x->viewable(window); }));
        // The window is on top of the others, and the overlay on top of it.
        EXPECT_TRUE(turnUntil([&] { return overlayShowsOver(window, step.colour); }))
            << std::hex << x->pixel(300, 400) << " " << x->pixel(1000, 700);
        // One click at a time: each must arrive before the next is sent, so
        // that a manager busy with the first cannot make the two one.
        const int before = presses[window];
        x->click(1000, 700);
        EXPECT_TRUE(turnUntil([&] { return presses[window] == before + 1; })) << presses[window] - before;
        x->click(300, 400);
        EXPECT_TRUE(turnUntil([&] { return presses[window] == before + 2; })) << presses[window] - before;
    }
}

TEST_P(InkOverlayDesktopTest, StaysOnEveryWorkspace) {
    if (!managed) GTEST_SKIP() << "a bare X server has no workspaces";
    const std::vector<long> count = x->rootCardinals("_NET_NUMBER_OF_DESKTOPS");
    ASSERT_TRUE(!count.empty() && count[0] >= 2) << "the manager offers one workspace";
    const auto current = [&] {
        const std::vector<long> desktop = x->rootCardinals("_NET_CURRENT_DESKTOP");
        return desktop.empty() ? -1L : desktop[0];
    };

    x->switchDesktop(1);
    // The manager hides the first workspace's window.
    ASSERT_TRUE(turnUntil([&] { return current() == 1 && !x->viewable(below); }));
    const Window elsewhere = x->appWindow(0, 0, XServer::width, XServer::height, elsewhereColour, "elsewhere");
    windows.push_back(elsewhere);
    ASSERT_TRUE(turnUntil([&] { return x->viewable(elsewhere); }));
    EXPECT_TRUE(turnUntil([&] { return overlayShowsOver(elsewhere, elsewhereColour); }))
        << std::hex << x->pixel(300, 400) << " " << x->pixel(1000, 700);
    // One click at a time, as above: a manager still busy with the first may
    // otherwise take the two as one.
    x->click(1000, 700);
    EXPECT_TRUE(turnUntil([&] { return presses[elsewhere] == 1; })) << presses[elsewhere];
    x->click(300, 400);
    EXPECT_TRUE(turnUntil([&] { return presses[elsewhere] == 2; })) << presses[elsewhere];

    x->switchDesktop(0);
    ASSERT_TRUE(turnUntil([&] { return current() == 0 && x->viewable(below) && !x->viewable(elsewhere); }));
    EXPECT_TRUE(turnUntil([&] { return overlayShowsOver(below, belowColour); }))
        << std::hex << x->pixel(300, 400) << " " << x->pixel(1000, 700);
    x->click(1000, 700);
    EXPECT_TRUE(turnUntil([&] { return presses[below] == 1; }));
}

TEST_P(InkOverlayDesktopTest, StaysOnEveryWorkspaceAboveOthersAndNeverTakesFocus) {
    const Window window = overlayWindow();
    const std::vector<long> desktop = x->longs(window, "_NET_WM_DESKTOP", XA_CARDINAL);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(desktop[0]), 0xFFFFFFFFu);
    const std::vector<long> states = x->longs(window, "_NET_WM_STATE", XA_ATOM);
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
    // Translucent where a compositor blends it; otherwise the screen's own
    // kind of window, so nothing reads its shaped-away part off the screen.
    if (GetParam().picom) {
        EXPECT_EQ(attributes.depth, 32);
    } else {
        EXPECT_EQ(attributes.depth, DefaultDepth(x->display, DefaultScreen(x->display)));
        EXPECT_EQ(attributes.visual, DefaultVisual(x->display, DefaultScreen(x->display)));
        EXPECT_EQ(attributes.colormap, DefaultColormap(x->display, DefaultScreen(x->display)));
    }
    EXPECT_EQ(attributes.width, XServer::width);
    EXPECT_EQ(attributes.height, XServer::height);
}

// Screenshot tools and recorders read the same screen with a notification
// shown as without it, outside the notification: xwd -root reads each
// visual's part of the screen from the windows themselves once a window of
// another visual shows above the overlay, which turned black a full-screen
// overlay of another depth than the screen's (without a compositor) and the
// empty pixels of the translucent 32-bit one (with a compositor).
TEST_P(InkOverlayDesktopTest, OtherProgramsReadTheScreenAlikeWithANotificationShown) {
    struct Reader {
        const char* name;
        std::function<std::optional<test::RootPicture>()> read;
    };
    std::vector<Reader> readers = {
        {"XGetImage", [&] { return std::optional(test::getImageOfRoot(x->display)); }},
        {"MIT-SHM", [&] { return test::shmImageOfRoot(x->display); }},
        {"xwd -root", [&] { return test::xwdOfRoot(x->name); }},
    };
    // A compositor may still be putting the window below on the screen.
    ASSERT_TRUE(turnUntil([&] { return x->pixel(1000, 700) == belowColour; }));
    std::vector<std::optional<test::RootPicture>> before;
    for (const Reader& reader : readers) before.push_back(reader.read());

    constexpr unsigned long noteColour = 0x22AA99;
    const XRectangle place{900, 40, 320, 60};
    const Window note = test::notificationWindow(x->display, place, noteColour);
    ASSERT_NE(note, 0u) << "the server offers no 32-bit visual";
    windows.push_back(note);
    ASSERT_TRUE(turnUntil([&] { return x->pixel(place.x + 10, place.y + 10) == noteColour; }));
    // Translucent, the overlay goes back over the notification, which shows
    // through it.
    if (GetParam().picom) {
        EXPECT_TRUE(turnUntil([&] {
            return x->stackedAbove(overlayWindow(), note) && x->pixel(place.x + 10, place.y + 10) == noteColour;
        }));
    }

    for (std::size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(readers[i].name);
        const std::optional<test::RootPicture> after = readers[i].read();
        if (!before[i] || !after) {
            std::cout << readers[i].name << " cannot read the screen here; not compared\n";
            continue;
        }
        // The screen itself, not a blank picture: the line and the window below.
        EXPECT_TRUE(reddish(before[i]->at(300, 400))) << std::hex << before[i]->at(300, 400);
        EXPECT_EQ(before[i]->at(1000, 700), belowColour) << std::hex << before[i]->at(1000, 700);
        EXPECT_EQ(after->at(place.x + 10, place.y + 10), noteColour)
            << std::hex << after->at(place.x + 10, place.y + 10);
        EXPECT_EQ(test::differingOutside(*before[i], *after, place), 0);
    }
}

// A window over the whole screen that bypasses the manager (a screen
// locker) stays above the overlay, compositor or not: marks never show over
// a locked screen. So does a menu of the program's own windows.
TEST_P(InkOverlayDesktopTest, AScreenLockerAndTheProgramsOwnMenusStayAbove) {
    struct Case {
        const char* name;
        XRectangle place;
        bool ours;
    };
    const Case cases[] = {{"a screen locker", {0, 0, XServer::width, XServer::height}, false},
                          {"a menu of the program's", {250, 350, 200, 150}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr unsigned long aboveColour = 0x224466;
        // Made as a toolkit makes a menu: named for its process before it
        // is mapped.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = aboveColour;
        const Window above =
            XCreateWindow(x->display, x->root, c.place.x, c.place.y, c.place.width, c.place.height, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        windows.push_back(above);
        if (c.ours) {
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(x->display, above, XInternAtom(x->display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        XMapRaised(x->display, above);
        XSync(x->display, False);
        ASSERT_TRUE(turnUntil([&] { return x->pixel(300, 400) == aboveColour; }))
            << "the overlay's line shows over it: " << std::hex << x->pixel(300, 400);
        // Long enough for a restack to have come.
        x->waitFor([] { return false; }, {}, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, 1.5);
        EXPECT_FALSE(x->stackedAbove(overlayWindow(), above));
        // A compositor may still be catching up with a repaint.
        EXPECT_TRUE(turnUntil([&] { return x->pixel(300, 400) == aboveColour; })) << std::hex << x->pixel(300, 400);
        XDestroyWindow(x->display, above);
        windows.pop_back();
        XSync(x->display, False);
    }
}

// With VEL_SHOTS_DIR set, the screen as another program reads it goes there
// as a PNG named after the test's desktop and the moment, for a person to
// look at.
void saveShot(const std::string& name, const QImage& image) {
    const char* folder = std::getenv("VEL_SHOTS_DIR");
    if (!folder || image.isNull()) return;
    image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

void saveScreen(XServer& server, const std::string& name) {
    if (!std::getenv("VEL_SHOTS_DIR")) return;
    const test::RootPicture root = test::getImageOfRoot(server.display);
    QImage image(root.width, root.height, QImage::Format_RGB32);
    for (int y = 0; y < root.height; ++y)
        for (int x = 0; x < root.width; ++x) image.setPixel(x, y, static_cast<QRgb>(root.at(x, y)));
    saveShot(name, image);
}

std::string shotName(const Desktop& desktop, const char* moment) {
    return std::string(moment) + "-" + test::managerName(desktop.manager) +
           (desktop.picom ? "-picom" : "-no-compositor");
}

// 0.299 R + 0.587 G + 0.114 B of a 0xRRGGBB colour.
int luminance(unsigned long rgb) {
    return static_cast<int>(0.299 * ((rgb >> 16) & 0xFF) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF));
}

// Each channel of a 0xRRGGBB colour times `factor`.
unsigned long scaled(unsigned long rgb, double factor) {
    unsigned long out = 0;
    for (int shift : {16, 8, 0})
        out |= static_cast<unsigned long>(std::lround(((rgb >> shift) & 0xFF) * factor)) << shift;
    return out;
}

// The spotlight's dim and a highlighter let what lies beneath show through,
// with a compositor blending them or, without one, laid over a picture of
// the screen under the overlay.
TEST_P(InkOverlayDesktopTest, SeeThroughMarksKeepWhatLiesBeneathVisible) {
    X11ScreenBeneath::Options options;
    options.displayName = x->name;
    X11ScreenBeneath beneath(queue, options);
    overlay->setScreenBeneath(&beneath);

    // Dark "letters" on white, another program's text.
    const Window page = x->plainWindow(600, 200, 400, 100, 0xFFFFFF);
    windows.push_back(page);
    for (int i = 0; i < 10; ++i) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x000000;
        const Window letter = XCreateWindow(x->display, page, 20 + 36 * i, 40, 12, 20, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWBackPixel, &attributes);
        XMapWindow(x->display, letter);
    }
    XSync(x->display, False);
    support->keepOnTop(overlayWindow(), OverlayWindowSystem::Layer::overlay);
    ASSERT_TRUE(turnUntil([&] { return x->pixel(625, 250) == 0x000000 && x->pixel(640, 250) == 0xFFFFFF; }));

    // A yellow highlighter across the letters.
    model->apply(test::ink::begin(test::ink::stroke("marker", "highlighter", "#FFE600", 20,
                                                    {InkPoint{620.0 / XServer::width, 250.0 / XServer::height, 1},
                                                     InkPoint{960.0 / XServer::width, 250.0 / XServer::height, 1}})),
                 "phone");
    model->apply(test::ink::end("marker"), "phone");
    overlay->setNeedsDisplay();
    // Under the stroke the page turns light yellow and the letters stay dark.
    const auto readable = [&] {
        const unsigned long paper = x->pixel(640, 250);
        const unsigned long ink = x->pixel(625, 250);
        return ((paper >> 16) & 0xFF) > 200 && (paper & 0xFF) < 200 && luminance(paper) > 180 &&
               luminance(paper) - luminance(ink) > 100;
    };
    EXPECT_TRUE(turnUntil(readable)) << "paper " << std::hex << x->pixel(640, 250) << ", letter " << x->pixel(625, 250);
    saveScreen(*x, shotName(GetParam(), "highlighter"));

    // The dim outside a spotlight keeps the window below, darker.
    model->apply(dimSpotlight(true, 0.5, 0.5), "phone");
    overlay->setNeedsDisplay();
    const unsigned long dimmed = scaled(belowColour, 0.32);
    EXPECT_TRUE(turnUntil([&] {
        return test::coloursNear(x->pixel(1000, 700), dimmed, 8) && x->pixel(640, 400) == belowColour &&
               luminance(x->pixel(640, 250)) < luminance(0xFFFFFF) / 2 && luminance(x->pixel(640, 250)) > 40;
    })) << "outside "
        << std::hex << x->pixel(1000, 700) << " (" << dimmed << " wanted), inside " << x->pixel(640, 400)
        << ", highlighted page " << x->pixel(640, 250);
    saveScreen(*x, shotName(GetParam(), "spotlight"));

    // What lies beneath changes: the dimmed picture follows.
    XSetWindowBackground(x->display, page, 0x00FF00);
    XClearWindow(x->display, page);
    XSync(x->display, False);
    EXPECT_TRUE(turnUntil([&] {
        const unsigned long shown = x->pixel(700, 280);
        return ((shown >> 8) & 0xFF) > 40 && ((shown >> 16) & 0xFF) < 20;
    })) << std::hex
        << x->pixel(700, 280);
    overlay->setScreenBeneath(nullptr);
}

// Without a compositor the window's shape goes to the X server only when it
// changes: each new shape makes the server work out again what shows of
// every window. A mark drawn over one already there keeps the shape; one
// drawn elsewhere grows it, and shows.
TEST_P(InkOverlayDesktopTest, TheShapeGoesToTheServerOnlyWhenItChanges) {
    if (GetParam().picom) GTEST_SKIP() << "with a compositor the window is blended, not shaped";
    int shapeEvent = 0;
    int shapeError = 0;
    ASSERT_TRUE(XShapeQueryExtension(x->display, &shapeEvent, &shapeError));
    XShapeSelectInput(x->display, overlayWindow(), ShapeNotifyMask);
    XSync(x->display, False);
    int shapes = 0;
    const auto turnCounting = [&](const std::function<bool()>& done, double seconds) {
        return x->waitFor(
            done, [&](const XEvent& e) { shapes += e.type == shapeEvent + ShapeNotify ? 1 : 0; },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, seconds);
    };
    const auto blue = [](unsigned long rgb) {
        return (rgb & 0xFF) > 200 && ((rgb >> 16) & 0xFF) < 80 && ((rgb >> 8) & 0xFF) < 80;
    };

    // A thin blue line inside the thick red one: the frame changes, the
    // shape does not.
    const double y = 0.5;
    model->apply(
        test::ink::begin(test::ink::stroke("inside", "pen", "#0000FF", 4, {InkPoint{0.2, y, 1}, InkPoint{0.3, y, 1}})),
        "phone");
    model->apply(test::ink::end("inside"), "phone");
    overlay->setNeedsDisplay();
    const int lineY = static_cast<int>(y * XServer::height);
    ASSERT_TRUE(turnCounting([&] { return blue(x->pixel(320, lineY)); }, 10)) << std::hex << x->pixel(320, lineY);
    turnCounting([] { return false; }, 1);
    EXPECT_EQ(shapes, 0) << "the same shape was sent again";

    // A line elsewhere: the shape grows.
    test::drawRedLine(*model, "elsewhere", 0.8);
    overlay->setNeedsDisplay();
    const int moreY = static_cast<int>(0.8 * XServer::height);
    EXPECT_TRUE(turnCounting([&] { return shapes > 0 && reddish(x->pixel(300, moreY)); }, 10))
        << shapes << " shapes, " << std::hex << x->pixel(300, moreY);
}

// What lies beneath is read when the X server tells that something there
// changed, never to find out whether it did: with see-through marks shown
// and nothing changing nothing is read, also while the overlay itself draws
// more marks; a window beneath that draws anew shows through the marks
// after the change all the same. With a compositor nothing is read at all.
TEST_P(InkOverlayDesktopTest, WhatLiesBeneathIsReadOnlyWhenSomethingThereChanges) {
    std::atomic<int> reads{0};
    X11ScreenBeneath::Options options;
    options.displayName = x->name;
    options.onRead = [&reads] { ++reads; };
    X11ScreenBeneath beneath(queue, options);
    overlay->setScreenBeneath(&beneath);
    // The overlay lets go of it before it goes, however the test ends.
    const auto detach = qScopeGuard([&] { overlay->setScreenBeneath(nullptr); });

    const Window page = x->plainWindow(600, 200, 400, 100, 0xFFFFFF);
    windows.push_back(page);
    XSync(x->display, False);
    support->keepOnTop(overlayWindow(), OverlayWindowSystem::Layer::overlay);
    ASSERT_TRUE(turnUntil([&] { return x->pixel(640, 250) == 0xFFFFFF; }));

    model->apply(test::ink::begin(test::ink::stroke("marker", "highlighter", "#FFE600", 20,
                                                    {InkPoint{620.0 / XServer::width, 250.0 / XServer::height, 1},
                                                     InkPoint{960.0 / XServer::width, 250.0 / XServer::height, 1}})),
                 "phone");
    model->apply(test::ink::end("marker"), "phone");
    overlay->setNeedsDisplay();
    const auto yellowOver = [&](unsigned long paper) {
        const unsigned long shown = x->pixel(700, 250);
        return ((shown >> 16) & 0xFF) > 200 && (shown & 0xFF) < 200 && test::coloursNear(x->pixel(700, 280), paper, 8);
    };
    ASSERT_TRUE(turnUntil([&] { return yellowOver(0xFFFFFF); })) << std::hex << x->pixel(700, 250);

    // Turns the loop for a while and says whether anything was read
    // meanwhile; long enough for several reads at ten a second.
    const auto readWhileTurning = [&](double seconds) {
        const int before = reads.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return reads.load() - before;
    };
    // What the first picture set off settles (a busy machine may be slow).
    for (int tries = 0; tries < 20 && readWhileTurning(0.5) > 0; ++tries) {
    }
    EXPECT_EQ(readWhileTurning(2), 0) << "read while nothing changed";

    // The overlay draws more: its own change, nothing beneath to read.
    test::drawRedLine(*model, "more", 0.8);
    overlay->setNeedsDisplay();
    const int moreY = static_cast<int>(0.8 * XServer::height);
    ASSERT_TRUE(turnUntil([&] { return reddish(x->pixel(300, moreY)); })) << std::hex << x->pixel(300, moreY);
    EXPECT_EQ(readWhileTurning(2), 0) << "read while only the overlay drew";

    // The page beneath turns green: the marks show it.
    const int before = reads.load();
    XSetWindowBackground(x->display, page, 0x00CC00);
    XClearWindow(x->display, page);
    XSync(x->display, False);
    EXPECT_TRUE(turnUntil([&] {
        const unsigned long shown = x->pixel(700, 250);
        return ((shown >> 16) & 0xFF) < 200 && ((shown >> 8) & 0xFF) > 150 && (shown & 0xFF) < 60;
    })) << std::hex
        << x->pixel(700, 250);
    if (GetParam().picom) {
        EXPECT_EQ(reads.load(), 0) << "read although a compositor blends the marks";
    } else {
        EXPECT_GT(reads.load(), before);
    }
}

// The program's main window lies beneath the overlay and takes the clicks
// there, so the spotlight's dim shows it, darker like the rest, rather than
// what lies behind it, and follows what it draws; with a compositor
// blending the dim as without one laying it over a picture of the screen.
TEST_P(InkOverlayDesktopTest, OurMainWindowBeneathTheOverlayShowsDimmedUnderTheSpotlight) {
    X11ScreenBeneath::Options options;
    options.displayName = x->name;
    X11ScreenBeneath beneath(queue, options);
    overlay->setScreenBeneath(&beneath);

    constexpr unsigned long mainColour = 0xCC6622;
    const Window main = x->appWindow(60, 60, 360, 240, mainColour, "Vellora");
    windows.push_back(main);
    // Ours, as the toolkit marks every window of the process.
    const long pid = ::getpid();
    XChangeProperty(x->display, main, XInternAtom(x->display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(x->display, False);
    support->keepOnTop(overlayWindow(), OverlayWindowSystem::Layer::overlay);
    ASSERT_TRUE(turnUntil([&] {
        return x->viewable(main) && x->stackedAbove(overlayWindow(), main) && x->pixel(200, 150) == mainColour;
    })) << std::hex
        << x->pixel(200, 150);

    model->apply(dimSpotlight(true, 0.5, 0.5), "phone");
    overlay->setNeedsDisplay();
    const auto dimmedAs = [&](unsigned long colour) {
        return test::coloursNear(x->pixel(200, 150), scaled(colour, 0.32), 8) &&
               test::coloursNear(x->pixel(1000, 700), scaled(belowColour, 0.32), 8);
    };
    EXPECT_TRUE(turnUntil([&] { return dimmedAs(mainColour); }))
        << "main window shown as " << std::hex << x->pixel(200, 150) << " (" << scaled(mainColour, 0.32)
        << " wanted; the window behind it dimmed is " << scaled(belowColour, 0.32) << ")";
    saveScreen(*x, shotName(GetParam(), "main-window-under-spotlight"));

    // The main window draws anew under the dim: the dim shows it.
    constexpr unsigned long redrawn = 0x22CC66;
    XSetWindowBackground(x->display, main, redrawn);
    XClearWindow(x->display, main);
    XSync(x->display, False);
    EXPECT_TRUE(turnUntil([&] { return dimmedAs(redrawn); }))
        << "main window shown as " << std::hex << x->pixel(200, 150) << " (" << scaled(redrawn, 0.32) << " wanted)";
    overlay->setScreenBeneath(nullptr);
}

// A phone's pen that never lifts for long, as the hub hands it on: strokes
// of twelve batches that wander and bend, each undone as the next begins, the
// reveal told of every batch.
class WanderingPen {
public:
    WanderingPen(DrawingModel& model, InkOverlayWindow& overlay) : model_(model), overlay_(overlay) {}

    void batch() {
        constexpr int strokeBatches = 12;
        const std::string id = "wander" + std::to_string(stroke_);
        if (inStroke_ == 0) {
            if (stroke_ > 0) model_.apply(test::ink::command("undo"), "phone");
            x_ = 0.2 + 0.1 * (stroke_ % 5);
            y_ = 0.2 + 0.12 * (stroke_ % 4);
            InkStroke begun = test::ink::stroke(id, "pen", "#3478F6", 4, points());
            begun.smooth = true;
            begun.smoothing = 4;
            model_.apply(test::ink::begin(std::move(begun)), "phone");
        } else if (inStroke_ < strokeBatches - 1) {
            model_.apply(test::ink::points(id, points()), "phone");
        } else {
            model_.apply(test::ink::end(id), "phone");
        }
        if (const auto* drawn = model_.drafts().count("phone") ? &model_.drafts().at("phone") : nullptr) {
            overlay_.receiveRemoteInk(*drawn);
        } else if (!model_.strokes().empty()) {
            overlay_.receiveRemoteInk(model_.strokes().back());
        }
        overlay_.setNeedsDisplay();
        if (++inStroke_ == strokeBatches) {
            inStroke_ = 0;
            ++stroke_;
        }
    }

private:
    std::vector<InkPoint> points() {
        std::vector<InkPoint> made;
        for (int i = 0; i < 4; ++i) {
            // Turns one way and the other, so the smoothed tail keeps bending.
            heading_ += ((step_++ / 3) % 2 == 0 ? 0.35 : -0.35);
            x_ = std::clamp(x_ + 0.004 * std::cos(heading_), 0.05, 0.95);
            y_ = std::clamp(y_ + 0.006 * std::sin(heading_), 0.05, 0.95);
            made.push_back(InkPoint{x_, y_, 1});
        }
        return made;
    }

    DrawingModel& model_;
    InkOverlayWindow& overlay_;
    int stroke_ = 0;
    int inStroke_ = 0;
    int step_ = 0;
    double x_ = 0.5;
    double y_ = 0.5;
    double heading_ = 0;
};

// Without a compositor the overlay is cut to its marks, and a drawing
// phone's moving ink gives pixels back to the screen with nearly every
// batch: the windows beneath are kept by the server meanwhile, so none is
// asked to draw itself again, and given back once the ink rests, so ink
// that goes later uncovers them as before.
TEST_P(InkOverlayDesktopTest, ADeviceDrawingUncoversNothingBeneathUntilItsInkGoes) {
    X11ScreenBeneath::Options options;
    options.displayName = x->name;
    X11ScreenBeneath beneath(queue, options);
    overlay->setScreenBeneath(&beneath);
    const auto detach = qScopeGuard([&] { overlay->setScreenBeneath(nullptr); });

    int exposes = 0;
    const auto turnCounting = [&](const std::function<bool()>& done, double seconds) {
        return x->waitFor(
            done, [&](const XEvent& e) { exposes += e.type == Expose && e.xexpose.window == below ? 1 : 0; },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, seconds);
    };
    // Taking the windows in asks each to draw itself once.
    WanderingPen pen(*model, *overlay);
    pen.batch();
    turnCounting([] { return false; }, 1);
    exposes = 0;

    for (int batch = 1; batch < 12 * 8; ++batch) {
        pen.batch();
        turnCounting([] { return false; }, 1.0 / 60);
    }
    turnCounting([] { return false; }, 0.5);
    EXPECT_EQ(exposes, 0) << "the window beneath was asked to draw itself again while the phone drew";

    // A while after the ink came to rest the windows are given back: the red
    // line going uncovers the window beneath, which draws it again.
    turnCounting([] { return false; }, 4);
    exposes = 0;
    model->apply(test::ink::erase("line"), "phone");
    overlay->setNeedsDisplay();
    if (GetParam().picom) {
        EXPECT_TRUE(turnCounting([&] { return x->pixel(300, 400) == belowColour; }, 10));
        EXPECT_EQ(exposes, 0) << "a compositor keeps every window itself";
    } else {
        EXPECT_TRUE(turnCounting([&] { return exposes > 0 && x->pixel(300, 400) == belowColour; }, 10))
            << exposes << " exposures, " << std::hex << x->pixel(300, 400);
    }
}

// Live view frames hold the screen without the overlay's marks, and a zoom
// fed from them shows the screen magnified frame after frame instead of
// magnifying itself.
TEST_P(InkOverlayDesktopTest, LiveViewFramesHoldNoMarkAndZoomNeverFeedsOnItself) {
    const Window page = x->plainWindow(600, 200, 400, 100, 0xFFFFFF);
    windows.push_back(page);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x000000;
    const Window letter = XCreateWindow(x->display, page, 100, 40, 12, 20, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(x->display, letter);
    XSync(x->display, False);
    support->keepOnTop(overlayWindow(), OverlayWindowSystem::Layer::overlay);
    ASSERT_TRUE(turnUntil([&] { return x->pixel(705, 250) == 0x000000 && reddish(x->pixel(300, 400)); }));
    XTestFakeMotionEvent(x->display, 0, XServer::width - 2, XServer::height - 2, CurrentTime);
    XSync(x->display, False);

    X11LiveView::Options options;
    options.displayName = x->name;
    X11LiveView live(queue, options);
    std::vector<LiveViewPort::Frame> frames;
    LiveViewPort::Callbacks callbacks;
    callbacks.onFrame = [&](const LiveViewPort::Frame& frame) { frames.push_back(frame); };
    const std::unique_ptr<ScreenPreviewStream> stream =
        live.start(test::firstMonitor(x->display, x->root), "detail", std::move(callbacks));
    // Frames of 1600 x 1000: five quarters of the screen's coordinates.
    const auto next = [&] {
        const std::size_t seen = frames.size();
        QImage image;
        if (turnUntil([&] { return frames.size() > seen; }))
            image = QImage::fromData(reinterpret_cast<const uchar*>(frames.back().jpeg.data()),
                                     static_cast<int>(frames.back().jpeg.size()), "JPEG");
        return image;
    };
    const auto colourAt = [](const QImage& image, int screenX, int screenY) {
        return static_cast<unsigned long>(image.pixel(screenX * 5 / 4, screenY * 5 / 4) & 0xFFFFFF);
    };
    QImage frame = next();
    ASSERT_FALSE(frame.isNull());
    // Where the line is drawn, the window below; the page as it is.
    EXPECT_TRUE(test::coloursNear(colourAt(frame, 300, 400), belowColour, 24)) << std::hex << colourAt(frame, 300, 400);
    EXPECT_LT(luminance(colourAt(frame, 706, 250)), 60);
    EXPECT_GT(luminance(colourAt(frame, 650, 250)), 200);
    saveShot(shotName(GetParam(), "live-view"), frame);

    // Zoomed in on the page, each frame becomes the overlay's backdrop.
    InkCommand zoom = test::ink::command("screenZoom");
    zoom.value = 2;
    zoom.x = 800.0 / XServer::width;
    zoom.y = 250.0 / XServer::height;
    model->apply(zoom, "phone");
    for (int i = 0; i < 12; ++i) {
        frame = next();
        ASSERT_FALSE(frame.isNull());
        overlay->setScreenFrame(frames.back().jpeg);
    }
    // The last frame still shows the screen unmagnified: the letter where
    // it is, white around it, and no red of the line.
    EXPECT_LT(luminance(colourAt(frame, 706, 250)), 60) << std::hex << colourAt(frame, 706, 250);
    EXPECT_GT(luminance(colourAt(frame, 650, 250)), 200) << std::hex << colourAt(frame, 650, 250);
    EXPECT_TRUE(test::coloursNear(colourAt(frame, 300, 400), belowColour, 24)) << std::hex << colourAt(frame, 300, 400);
    // On the screen the page shows magnified about its middle: the letter
    // at twice its distance from there.
    EXPECT_TRUE(turnUntil([&] { return luminance(x->pixel(640 + 2 * (706 - 800), 400)) < 60; }))
        << std::hex << x->pixel(640 + 2 * (706 - 800), 400);
    saveShot(shotName(GetParam(), "zoom-live-view-frame"), frame);
    saveScreen(*x, shotName(GetParam(), "zoom-screen"));
}

// GNOME's mutter lets the overlay's empty input shape go whenever the
// keyboard moves or another window comes, goes or moves, and takes a shape up
// again only with a picture of the window that follows a change of it. Where
// that is asked for, each change the X side shows (and a change of the
// overlay's own input shape, for the mouse pen) is followed, soon and again
// later, by a new one-pixel input shape on the overlay's top row and then a
// picture of it: the overlay keeps its place, size and marks and lets the
// clicks through but for that pixel, its own renewal calls for no other, and
// without the request nothing happens.
TEST_F(InkOverlayWindowTest, WhereAskedTheInputShapeIsRenewedAfterEachChangeOfOtherWindows) {
    const Window window = overlayWindow();
    int shapeEvents = 0;
    int shapeErrors = 0;
    ASSERT_TRUE(XShapeQueryExtension(x->display, &shapeEvents, &shapeErrors));
    int damageEvents = 0;
    int damageErrors = 0;
    ASSERT_TRUE(XDamageQueryExtension(x->display, &damageEvents, &damageErrors));
    // The test's connection hears of the overlay's input shapes and of each
    // picture drawn into it.
    XShapeSelectInput(x->display, window, ShapeNotifyMask);
    const Damage damage = XDamageCreate(x->display, window, XDamageReportRawRectangles);
    const auto dropDamage = qScopeGuard([&] { XDamageDestroy(x->display, damage); });
    XSync(x->display, False);
    // A renewal: a new one-pixel input shape, then a picture that carries it.
    int renewals = 0;
    bool shapeWaits = false;
    const auto hear = [&](const XEvent& e) {
        if (e.type == shapeEvents + ShapeNotify) {
            const auto& shape = reinterpret_cast<const XShapeEvent&>(e);
            if (shape.window == window && shape.kind == ShapeInput && shape.shaped && shape.y == 0 &&
                shape.width == 1 && shape.height == 1)
                shapeWaits = true;
        } else if (e.type == damageEvents + XDamageNotify &&
                   reinterpret_cast<const XDamageNotifyEvent&>(e).drawable == window && shapeWaits) {
            shapeWaits = false;
            ++renewals;
        }
    };
    const auto turnCounting = [&](const std::function<bool()>& done, double seconds) {
        return x->waitFor(
            done, hear, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, seconds);
    };
    const auto setRootWindowList = [&](const char* property, Window value) {
        XChangeProperty(x->display, x->root, XInternAtom(x->display, property, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(x->display, False);
    };

    // Not asked for (X11 desktops): a change leaves the overlay alone.
    setRootWindowList("_NET_ACTIVE_WINDOW", below);
    turnCounting([] { return false; }, 2.5);
    EXPECT_EQ(renewals, 0) << "renewed without being asked";

    support->renewInputShapeAfterChanges(true);
    Window other = 0;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another window shows",
         [&] {
             other = x->appWindow(100, 100, 300, 200, laterColour, "other");
             windows.push_back(other);
         }},
        {"it moves", [&] { XMoveWindow(x->display, other, 150, 120); }},
        {"it goes", [&] { XUnmapWindow(x->display, other); }},
        {"the keyboard moves", [&] { setRootWindowList("_NET_ACTIVE_WINDOW", None); }},
        {"the desktop sets its stacking list again", [&] { setRootWindowList("_NET_CLIENT_LIST_STACKING", below); }},
        {"the mouse pen begins and ends",
         [&] {
             overlay->setAcceptsMouse(true);
             QCoreApplication::processEvents();
             overlay->setAcceptsMouse(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = renewals;
        c.change();
        XSync(x->display, False);
        EXPECT_TRUE(turnCounting([&] { return renewals >= before + 2; }, 20))
            << renewals - before << " renewals followed, not the soon one and a late one";
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(x->display, window, &attributes));
        EXPECT_EQ(attributes.x, 0);
        EXPECT_EQ(attributes.y, 0);
        EXPECT_EQ(attributes.width, XServer::width);
        EXPECT_EQ(attributes.height, XServer::height);
        EXPECT_EQ(attributes.border_width, 0);
        int count = -1;
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(x->display, window, ShapeInput, &count, &ordering);
        const auto freeRects = qScopeGuard([&] {
            if (rects) XFree(rects);
        });
        ASSERT_EQ(count, 1) << "the overlay's input shape is no single pixel";
        EXPECT_TRUE(rects[0].y == 0 && rects[0].width == 1 && rects[0].height == 1)
            << "the overlay took the clicks at " << rects[0].x << "," << rects[0].y << " " << rects[0].width << "x"
            << rects[0].height;
        EXPECT_TRUE(turnCounting([&] { return reddish(x->pixel(300, 400)); }, 10)) << "the line went";
        // Its own renewal calls for no other: the renewals stop.
        bool quiet = false;
        for (int wait = 0; wait < 6 && !quiet; ++wait) {
            const int settled = renewals;
            turnCounting([] { return false; }, 2.5);
            quiet = renewals == settled;
        }
        EXPECT_TRUE(quiet) << "the renewal renewed itself";
    }

    // The program's own loop may be busy for seconds (building and painting
    // its windows as it starts): the renewal comes all the same.
    {
        const int before = renewals;
        setRootWindowList("_NET_ACTIVE_WINDOW", None);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // What the server sent meanwhile, read without turning the loop.
        XSync(x->display, False);
        while (XPending(x->display) > 0) {
            XEvent e{};
            XNextEvent(x->display, &e);
            hear(e);
        }
        EXPECT_GT(renewals, before) << "no renewal while the program's loop was busy";
    }

    // A window coming up changes several things one after another (it shows,
    // the desktop restacks and sets its lists again), and mutter lets the
    // shape go as it acts on each: renewals come while those changes still
    // come, not only once they pause.
    {
        turnCounting([] { return false; }, 5);
        const int before = renewals;
        const Window shown = x->appWindow(400, 300, 300, 200, laterColour, "coming up");
        windows.push_back(shown);
        for (int step = 0; step < 6; ++step) {
            setRootWindowList("_NET_CLIENT_LIST_STACKING", step % 2 ? below : shown);
            turnCounting([] { return false; }, 0.1);
        }
        EXPECT_GE(renewals - before, 2) << "no renewal while the window's changes still came";
    }

    // A window dragged for seconds: each renewal hands the desktop a new
    // picture of the overlay to take up, so they come every so often while
    // it moves, not after each step, and soon after it stops.
    {
        turnCounting([] { return false; }, 5);
        const Window dragged = x->appWindow(100, 100, 300, 200, laterColour, "dragged");
        windows.push_back(dragged);
        turnCounting([] { return false; }, 5);
        const int before = renewals;
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(4); ++step) {
            XMoveWindow(x->display, dragged, 100 + step % 400, 100 + step % 200);
            XSync(x->display, False);
            turnCounting([] { return false; }, 1.0 / 60);
        }
        const int whileMoving = renewals - before;
        EXPECT_GE(whileMoving, 1) << "no renewal while the window moved";
        EXPECT_LE(whileMoving, 4) << "renewed after nearly every step of the drag";
        EXPECT_TRUE(turnCounting([&] { return renewals > before + whileMoving; }, 1.5))
            << "no renewal once the window stopped";
    }

    support->renewInputShapeAfterChanges(false);
    turnCounting([] { return false; }, 0.5);
    const int off = renewals;
    setRootWindowList("_NET_ACTIVE_WINDOW", below);
    turnCounting([] { return false; }, 2.5);
    EXPECT_EQ(renewals, off) << "renewed after it was turned off";
}

// mutter takes each new picture of an XWayland window with an input region
// over all of it, unless the X input shape changed since its last picture.
// Where the shape is renewed, each picture of a new mark, and one more a
// moment after the last, therefore comes with a changed input shape, which
// still lets clicks through but for one pixel of the top row; elsewhere a
// picture changes no shape.
TEST_F(InkOverlayWindowTest, WhereTheShapeIsRenewedEachNewPictureComesWithAChangedInputShape) {
    const Window window = overlayWindow();
    int shapeEvents = 0;
    int shapeErrors = 0;
    ASSERT_TRUE(XShapeQueryExtension(x->display, &shapeEvents, &shapeErrors));
    XShapeSelectInput(x->display, window, ShapeNotifyMask);
    XSync(x->display, False);
    int changes = 0;
    const auto turnCounting = [&](const std::function<bool()>& done, double seconds) {
        return x->waitFor(
            done,
            [&](const XEvent& e) {
                if (e.type != shapeEvents + ShapeNotify) return;
                // One pixel of the top row; the toolkit's own empty shape,
                // heard late on a busy computer, is no such change.
                const auto& shape = reinterpret_cast<const XShapeEvent&>(e);
                if (shape.window == window && shape.kind == ShapeInput && shape.shaped && shape.y == 0 &&
                    shape.width == 1 && shape.height == 1)
                    ++changes;
            },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, seconds);
    };
    const auto rowOf = [](int n) { return 0.3 + 0.1 * n; };
    const auto addMark = [&](int n) {
        const std::string id = "mark-" + std::to_string(n);
        model->apply(test::ink::begin(test::ink::stroke(id, "pen", "#FF0000", 12,
                                                        {InkPoint{0.55, rowOf(n), 1}, InkPoint{0.75, rowOf(n), 1}})),
                     "phone");
        model->apply(test::ink::end(id), "phone");
        overlay->setNeedsDisplay();
    };
    const auto markShows = [&](int n) {
        return reddish(x->pixel(XServer::width * 65 / 100, static_cast<int>(XServer::height * rowOf(n))));
    };

    // Not asked for (X11 desktops).
    addMark(0);
    ASSERT_TRUE(turnCounting([&] { return markShows(0); }, 10)) << "the first mark never showed";
    turnCounting([] { return false; }, 0.5);
    EXPECT_EQ(changes, 0) << "a picture changed the input shape unasked";

    support->renewInputShapeAfterChanges(true);
    turnCounting([] { return false; }, 1);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("mark " + std::to_string(n));
        const int before = changes;
        addMark(n);
        ASSERT_TRUE(turnCounting([&] { return markShows(n); }, 10)) << "the mark never showed";
        EXPECT_TRUE(turnCounting([&] { return changes >= before + 2; }, 5))
            << changes - before << " changes of the input shape, not one with the picture and one after the last";
        int count = -1;
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(x->display, window, ShapeInput, &count, &ordering);
        ASSERT_EQ(count, 1) << "the overlay's input shape is no single pixel";
        EXPECT_EQ(rects[0].y, 0);
        EXPECT_EQ(rects[0].width, 1);
        EXPECT_EQ(rects[0].height, 1);
        XFree(rects);
    }
}

TEST_F(InkOverlayWindowTest, AChangeShownNowReachesTheScreenBeforeTheLoopTurnsAgain) {
    int shown = 0;
    overlay->onFrameShown.listen([&] { ++shown; });
    test::drawRedLine(*model, "second", 0.75);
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

// A device's reply waits for the frame with its batch, never the other way
// round; with nothing left to draw it goes at once.
TEST_F(InkOverlayWindowTest, RepliesGoOnceTheFrameWithTheirChangeIsOnTheScreen) {
    int shown = 0;
    overlay->onFrameShown.listen([&] { ++shown; });
    struct Sent {
        const char* reply;
        int framesBefore;
        bool lineOnScreen;
    };
    std::vector<Sent> sent;
    const auto reply = [&](const char* name) {
        return [&sent, &shown, this, name] {
            // Qt's loop does not run while the screen is read.
            sent.push_back({name, shown, x->waitFor([&] { return reddish(x->pixel(300, 600)); })});
        };
    };

    overlay->afterFrame([&] { sent.push_back({"nothing to draw", shown, false}); });
    ASSERT_EQ(sent.size(), 1u);

    test::drawRedLine(*model, "second", 0.75);
    overlay->setNeedsDisplay();
    overlay->afterFrame(reply("first"));
    overlay->afterFrame(reply("second"));
    EXPECT_EQ(sent.size(), 1u) << "a reply went before its frame";

    ASSERT_TRUE(turnUntil([&] { return sent.size() == 3; }));
    for (std::size_t i = 1; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].reply);
        EXPECT_GE(sent[i].framesBefore, 1);
        EXPECT_TRUE(sent[i].lineOnScreen);
    }
    EXPECT_STREQ(sent[1].reply, "first");
}

// One frame may change the canvas at places far apart (a stroke ends at one
// side as the oldest is pushed out at the other): every part reaches the
// screen, with and without a compositor.
TEST_F(InkOverlayWindowTest, ChangesFarApartInOneFrameAllReachTheScreen) {
    const auto addLine = [&](const std::string& id, double left, double y) {
        model->apply(test::ink::begin(test::ink::stroke(id, "pen", "#FF0000", 24,
                                                        {InkPoint{left, y, 1}, InkPoint{left + 0.1, y, 1}})),
                     "phone");
        model->apply(test::ink::end(id), "phone");
        overlay->setNeedsDisplay();
    };
    const auto shows = [&](int px, int py, bool line) {
        return turnUntil([&] {
            const unsigned long rgb = x->pixel(px, py);
            return line ? reddish(rgb) : rgb == belowColour;
        });
    };
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "shaped");
        if (!composited) {
            ASSERT_TRUE(x->stopCompositor()) << x->failure;
            overlay->compositingChanged();
        }
        const std::string far = composited ? "far" : "far again";
        addLine(far, 0.8, 0.1);
        ASSERT_TRUE(shows(1088, 80, true)) << std::hex << x->pixel(1088, 80);
        ASSERT_TRUE(shows(300, 400, true)) << std::hex << x->pixel(300, 400);

        // In one turn: the far line goes, one appears at the bottom left.
        model->apply(test::ink::erase(far), "phone");
        overlay->setNeedsDisplay();
        const double nearY = composited ? 0.9 : 0.75;
        addLine(composited ? "near" : "near again", 0.1, nearY);
        overlay->displayNow();
        const int nearPy = static_cast<int>(nearY * XServer::height);
        EXPECT_TRUE(shows(1088, 80, false)) << std::hex << x->pixel(1088, 80);
        EXPECT_TRUE(shows(160, nearPy, true)) << std::hex << x->pixel(160, nearPy);
        EXPECT_TRUE(shows(300, 400, true)) << "the line between went";
    }
    ASSERT_TRUE(x->startCompositor()) << x->failure;
    overlay->compositingChanged();
}

// Where the compositor blends a window whole into each part of the screen
// it draws anew (mutter), a window dragged beneath a full-screen overlay made
// it blend the overlay along the whole path: there the window covers only
// what its marks need, and the whole screen only where the overlay shows or
// takes more by nature. (picom, here, shows a resized window black for a few
// frames, which is why the overlay keeps the screen on X11.)
class InkOverlayFittedTest : public OverlayFixture {
protected:
    bool fitsToMarks() const override { return true; }
};

TEST_F(InkOverlayFittedTest, TheWindowCoversOnlyWhatItsMarksNeed) {
    const auto place = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(x->display, overlayWindow(), &a);
        return QRect(a.x, a.y, a.width, a.height);
    };
    const auto said = [&] {
        const QRect p = place();
        return std::to_string(p.x()) + "," + std::to_string(p.y()) + " " + std::to_string(p.width()) + "x" +
               std::to_string(p.height());
    };
    const QRect screen(0, 0, XServer::width, XServer::height);
    // The red lines across the left half, as drawn: at mid-height, and far
    // below it.
    const QRect line(128, 388, 448, 24);
    const QRect far(128, 708, 448, 24);
    const auto around = [&](const QRect& marks) {
        const QRect p = place();
        return p.contains(marks) && p.width() * p.height() < screen.width() * screen.height() / 4;
    };
    ASSERT_TRUE(turnUntil([&] { return around(line); })) << "the window covers " << said();
    EXPECT_TRUE(turnUntil([&] { return reddish(x->pixel(300, 400)) && x->pixel(1000, 700) == belowColour; }));

    // A far mark: the window grows to take it in, and gives the room back
    // once it is taken away.
    test::drawRedLine(*model, "far", 0.9);
    overlay->setNeedsDisplay();
    EXPECT_TRUE(turnUntil([&] { return place().contains(line.united(far)) && reddish(x->pixel(300, 720)); }))
        << "the window covers " << said();
    EXPECT_TRUE(turnUntil([&] { return reddish(x->pixel(300, 400)) && x->pixel(300, 600) == belowColour; }));
    model->apply(test::ink::command("undo"), "phone");
    overlay->setNeedsDisplay();
    EXPECT_TRUE(turnUntil([&] { return around(line); })) << "the window kept the far mark's room: " << said();

    struct Case {
        const char* name;
        std::function<void(bool)> turn;
    };
    const Case cases[] = {
        {"the mouse pen", [&](bool on) { overlay->setAcceptsMouse(on); }},
        {"the spotlight",
         [&](bool on) {
             model->apply(dimSpotlight(on, 0.8, 0.2), "phone");
             overlay->setNeedsDisplay();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.turn(true);
        EXPECT_TRUE(turnUntil([&] { return place() == screen; })) << "the window covers " << said();
        c.turn(false);
        EXPECT_TRUE(turnUntil([&] { return around(line); })) << "the window kept the whole screen: " << said();
        EXPECT_TRUE(turnUntil([&] { return reddish(x->pixel(300, 400)) && x->pixel(1000, 700) == belowColour; }));
    }

    // The mouse pen draws where it is on the screen, wherever the window was.
    overlay->setAcceptsMouse(true);
    ASSERT_TRUE(turnUntil([&] { return inputRectangles(x->display, overlayWindow(), ShapeInput) > 0; }));
    x->click(900, 600);
    ASSERT_TRUE(turnUntil([&] { return !mouseKinds.empty() && mouseKinds.back() == "end"; }));
    ASSERT_FALSE(mousePoints.empty());
    EXPECT_DOUBLE_EQ(mousePoints[0].x, 900);
    EXPECT_DOUBLE_EQ(mousePoints[0].y, 600);
    overlay->setAcceptsMouse(false);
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

TEST_P(InkOverlayDesktopTest, CloseButtonTakesAClickReleasedOnIt) {
    overlay->setFrame(ScreenRect{0, 0, XServer::width, XServer::height}, 24, 0);
    overlay->setBoardCloseButton(true);
    const Window button = static_cast<Window>(overlay->closeButton().winId());
    // 16 in from the left, 16 below the top inset, 34 across.
    ASSERT_TRUE(turnUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(x->display, button, &a) && a.map_state == IsViewable && a.x == 16 && a.y == 40 &&
               a.width == 34;
    }));
    ASSERT_TRUE(turnUntil([&] { return buttonRed(x->pixel(16 + 6, 40 + 17)); }));

    // Pressed on it and released elsewhere: nothing.
    XTestFakeMotionEvent(x->display, 0, 33, 57, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, True, CurrentTime);
    XTestFakeMotionEvent(x->display, 0, 300, 300, CurrentTime);
    XTestFakeButtonEvent(x->display, 1, False, CurrentTime);
    XSync(x->display, False);
    x->click(1000, 700);
    ASSERT_TRUE(turnUntil([&] { return presses[below] == 1; }));
    EXPECT_EQ(closes, 0);
    // A manager raised the window clicked; the button goes back over the
    // overlay, and the overlay over that window.
    ASSERT_TRUE(turnUntil([&] {
        return x->stackedAbove(button, overlayWindow()) && x->stackedAbove(overlayWindow(), below) &&
               buttonRed(x->pixel(16 + 6, 40 + 17));
    }));

    x->click(33, 57);
    ASSERT_TRUE(turnUntil([&] { return closes == 1; }));
    EXPECT_EQ(presses[below], 1);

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
