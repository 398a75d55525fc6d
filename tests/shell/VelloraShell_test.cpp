// The shell of the real program as a presenter meets it under a window
// manager (openbox) on a private X server: the menu keys in the settings
// window and the canvas window, pressed through XTest; Tab and Escape in the
// settings window; the main window's place kept between runs; the note after
// the first close; the tray icon; a second launch.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccessibleVellora.h"
#include "base/Json.h"
#include "drawing/DrawingRecords.h"
#include "shell/TrayManager.h"
#include "support/AtSpi.h"
#include "support/HubFixture.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;

using test::exitedCleanly;

class VelloraShellTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override {
        if (auto why = test::WindowManager::missing(test::Manager::openbox)) GTEST_SKIP() << *why;
        launch();
    }
    void beforeLaunch() override {
        ASSERT_TRUE(manager_.start(x_, test::Manager::openbox)) << manager_.failure;
        if (withTray_) tray_.emplace(x_);
    }

    std::filesystem::path settingsFile() const { return home_.path() / "config" / "vellora" / "settings.json"; }
    Json storedSettings() const {
        const std::optional<Json> all = json::parse(test::readFile(settingsFile()));
        return all && all->is_object() ? *all : Json::object();
    }

    // The managed window with this title (openbox lists its clients on the
    // root), if it is on screen.
    std::optional<Window> clientNamed(const std::string& title) {
        test::GoneWindowsTolerated guard(x_.display);
        for (const long id : x_.rootCardinals("_NET_CLIENT_LIST")) {
            const Window window = static_cast<Window>(id);
            char* name = nullptr;
            if (!XFetchName(x_.display, window, &name) || !name) continue;
            const bool match = title == name;
            XFree(name);
            if (match && x_.viewable(window)) return window;
        }
        return std::nullopt;
    }

    // Where a window's client area is on the screen.
    std::optional<XWindowAttributes> placeOf(Window window) {
        test::GoneWindowsTolerated guard(x_.display);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x_.display, window, &a)) return std::nullopt;
        Window child = None;
        XTranslateCoordinates(x_.display, window, x_.root, 0, 0, &a.x, &a.y, &child);
        return a;
    }

    // Starts another copy in the same home: one that hands over to the
    // running copy, or the next run once it has ended.
    std::unique_ptr<test::VelloraProcess> startAgain() {
        auto next = std::make_unique<test::VelloraProcess>(home_.path());
        next->extraEnvironment = vellora_.extraEnvironment;
        if (!next->start({"--port", std::to_string(port_)})) return nullptr;
        return next;
    }

    bool becomesActive(const AtSpiNode& frame) {
        return AtSpi::waitFor([&] { return atspi_.hasState(frame, ATSPI_STATE_ACTIVE); }, 20);
    }

    // The control below `root` that has the keyboard focus: the innermost
    // focused node, as the scrolling pane around it counts as focused too.
    std::optional<AtSpiNode> focusedBelow(const AtSpiNode& root, int depth = 0) {
        if (depth > 40) return std::nullopt;
        for (const AtSpiNode& child : atspi_.children(root)) {
            if (auto below = focusedBelow(child, depth + 1)) return below;
            if (atspi_.hasState(child, ATSPI_STATE_FOCUSED)) return child;
        }
        return std::nullopt;
    }
    // The focused control's name once the focus has moved off `previous`.
    QString focusAfter(const AtSpiNode& window, const QString& previous) {
        QString now;
        AtSpi::waitFor(
            [&] {
                const auto node = focusedBelow(window);
                now = node ? atspi_.name(*node) : QString();
                return !now.isEmpty() && now != previous;
            },
            5);
        return now;
    }

    // Chooses an item of the main window's menu bar.
    bool chooseFromMenu(const char* menu, const char* item) {
        const auto top = atspi_.find(app_, ATSPI_ROLE_MENU_ITEM, menu);
        if (!top || !atspi_.press(*top)) return false;
        const auto entry = atspi_.find(app_, ATSPI_ROLE_MENU_ITEM, item);
        if (!entry) return false;
        AtSpi::waitFor([&] { return atspi_.hasState(*entry, ATSPI_STATE_SHOWING); }, 20);
        return atspi_.press(*entry);
    }

    test::WindowManager manager_;
    bool withTray_ = false;
    std::optional<test::TrayManager> tray_;
};

TEST_F(VelloraShellTest, TheMenuKeysAnswerInTheSettingsWindow) {
    auto settings = openSettingsFromMenu();
    ASSERT_TRUE(settings) << vellora_.output();
    ASSERT_TRUE(becomesActive(*settings)) << "the settings window never took the keyboard";
    ASSERT_TRUE(goTo(*settings, "Permissions"));
    const auto client = clientNamed("Vellora Settings");
    ASSERT_TRUE(client);

    x_.chord({XK_Control_L, XK_w});
    EXPECT_TRUE(AtSpi::waitFor([&] { return !x_.viewable(*client); }, 20)) << "Ctrl+W left the settings window open";

    // It comes back as it was left, and Ctrl+Q there quits: nothing is
    // connected, so nothing is asked.
    settings = openSettingsFromMenu();
    ASSERT_TRUE(settings);
    const auto permissions = atspi_.find(*settings, ATSPI_ROLE_PAGE_TAB, "Permissions");
    ASSERT_TRUE(permissions);
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*permissions, ATSPI_STATE_CHECKED); }, 20));
    ASSERT_TRUE(becomesActive(*settings));
    x_.chord({XK_Control_L, XK_q});
    EXPECT_TRUE(exitedCleanly(vellora_.waitForExit(30))) << "Ctrl+Q did not quit\n" << vellora_.output();
}

TEST_F(VelloraShellTest, TabWalksTheSettingsWindowWithAVisibleRingAndEscapeClosesItsDialog) {
    const auto settings = openSettingsFromMenu();
    ASSERT_TRUE(settings) << vellora_.output();
    ASSERT_TRUE(becomesActive(*settings));

    // Forward until the first switch of the General tab, then one back.
    std::vector<QString> visited;
    QString last;
    for (int presses = 0; presses < 12 && last != QStringLiteral("Open Vellora at login"); ++presses) {
        x_.chord({XK_Tab});
        last = focusAfter(*settings, last);
        visited.push_back(last);
    }
    ASSERT_EQ(last, QStringLiteral("Open Vellora at login"))
        << "Tab never reached the General tab's switch: " << visited.size() << " stops, last " << last.toStdString()
        << ", first " << visited.front().toStdString();
    ASSERT_GE(visited.size(), 2u);
    const auto login = focusedBelow(*settings);
    ASSERT_TRUE(login);
    const auto box = atspi_.extents(*login);
    ASSERT_TRUE(box && box->width > 0);
    // The ring is drawn just around the control.
    const auto focusedLook = x_.grab(box->x - 4, box->y - 4, box->width + 8, box->height + 8);
    x_.chord({XK_Shift_L, XK_Tab});
    EXPECT_EQ(focusAfter(*settings, last), visited[visited.size() - 2]);
    const auto plainLook = x_.grab(box->x - 4, box->y - 4, box->width + 8, box->height + 8);
    EXPECT_NE(focusedLook.pixels, plainLook.pixels) << "the focused switch looks like any other";

    ASSERT_TRUE(goTo(*settings, "Connections"));
    const auto reset = atspi_.find(*settings, ATSPI_ROLE_PUSH_BUTTON, "Reset All Connections\u2026");
    ASSERT_TRUE(reset) << vellora_.output();
    ASSERT_TRUE(atspi_.press(*reset));
    const auto dialog = atspi_.find(*settings, ATSPI_ROLE_DIALOG, "Reset all connections?");
    ASSERT_TRUE(dialog);
    x_.chord({XK_Escape});
    EXPECT_TRUE(AtSpi::waitFor(
        [&] { return !atspi_.find(*settings, ATSPI_ROLE_DIALOG, "Reset all connections?", 0).has_value(); }, 20))
        << "Escape left the dialog open";
}

TEST_F(VelloraShellTest, TheCanvasWindowAnswersTheMenuKeysThroughItsPageAndKeepsTheEngineQuiet) {
    const auto phone = phoneAllowedInTheWindow();
    ASSERT_TRUE(phone);
    const Json drawn = phone->events(Json::array({toJson(test::penBegin("s1")), toJson(test::penEnd("s1"))}));
    ASSERT_EQ(drawn.value("strokes", Json::array()).size(), 1u) << drawn.dump();

    ASSERT_TRUE(chooseFromMenu("Window", "Vellora Canvas")) << vellora_.output();
    std::optional<Window> client;
    ASSERT_TRUE(AtSpi::waitFor([&] { return (client = clientNamed("Vellora Canvas")).has_value(); }, 60))
        << "no window titled Vellora Canvas\n"
        << vellora_.output();
    // The manager hands it the keyboard.
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            const std::vector<long> active = x_.rootCardinals("_NET_ACTIVE_WINDOW");
            return !active.empty() && static_cast<Window>(active[0]) == *client;
        },
        20));

    // Clear Drawings reaches the page's own Clear, which clears for everyone;
    // pressed again until the page has joined and shows it.
    Json state;
    const auto cleared = [&] {
        state = phone->events(Json::array());
        return state.is_object() && state.value("strokes", Json::array()).empty();
    };
    for (int presses = 0; presses < 30 && !cleared(); ++presses) {
        x_.chord({XK_Control_L, XK_BackSpace});
        AtSpi::waitFor(cleared, 2);
    }
    EXPECT_TRUE(cleared()) << state.dump() << "\n" << vellora_.output();

    x_.chord({XK_Control_L, XK_w});
    EXPECT_TRUE(AtSpi::waitFor([&] { return !x_.viewable(*client); }, 20)) << "Ctrl+W left the canvas window open";

    const std::string output = vellora_.output();
    EXPECT_EQ(output.find("js:"), std::string::npos) << output;
    EXPECT_EQ(output.find("qt.webengine"), std::string::npos) << output;
}

TEST_F(VelloraShellTest, TheFirstCloseSaysOnceThatVelloraGoesOn) {
    const auto main = clientNamed("Vellora");
    ASSERT_TRUE(main);
    x_.askToClose(*main);
    const auto note = atspi_.find(app_, ATSPI_ROLE_LABEL, "Vellora is still running");
    ASSERT_TRUE(note) << "no note after the first close\n" << vellora_.output();
    const auto ok = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "OK");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(atspi_.press(*ok));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !clientNamed("Vellora").has_value(); }, 20));
    EXPECT_TRUE(AtSpi::waitFor([&] { return storedSettings().value("closeNoteShown", false) == true; }, 20));

    // Brought back and closed again: no second note.
    const auto again = startAgain();
    ASSERT_TRUE(again);
    EXPECT_TRUE(exitedCleanly(again->waitForExit(30))) << again->output();
    std::optional<Window> back;
    ASSERT_TRUE(AtSpi::waitFor([&] { return (back = clientNamed("Vellora")).has_value(); }, 20));
    x_.askToClose(*back);
    EXPECT_TRUE(AtSpi::waitFor([&] { return !clientNamed("Vellora").has_value(); }, 20));
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_LABEL, "Vellora is still running", 2)) << "the note came again";
}

TEST_F(VelloraShellTest, ASecondLaunchBringsTheWindowBackAndPrintsTheLinksAgain) {
    const auto main = clientNamed("Vellora");
    ASSERT_TRUE(main);
    const auto blocks = [&] {
        const std::string output = vellora_.output();
        std::size_t count = 0;
        for (std::size_t at = output.find("Pair a device: "); at != std::string::npos;
             at = output.find("Pair a device: ", at + 1))
            ++count;
        for (std::size_t at = output.find("No pairing link: "); at != std::string::npos;
             at = output.find("No pairing link: ", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(AtSpi::waitFor([&] { return blocks() > 0; }, 20)) << vellora_.output();
    const std::size_t once = blocks();
    x_.askToClose(*main);
    // The main window itself: the first close's note, shown right after, is
    // titled "Vellora" too.
    ASSERT_TRUE(AtSpi::waitFor([&] { return !x_.viewable(*main); }, 20));

    const auto again = startAgain();
    ASSERT_TRUE(again);
    EXPECT_TRUE(exitedCleanly(again->waitForExit(30))) << again->output();
    EXPECT_TRUE(AtSpi::waitFor([&] { return clientNamed("Vellora").has_value(); }, 20)) << "the window stayed away";
    EXPECT_TRUE(AtSpi::waitFor([&] { return blocks() == 2 * once; }, 20)) << vellora_.output();
}

TEST_F(VelloraShellTest, TheMainWindowOpensWhereItWasLeftWhileItsScreenIsThere) {
    const auto main = clientNamed("Vellora");
    ASSERT_TRUE(main);
    // The presenter moves and resizes it; the manager has the last word on
    // where it ends up.
    XMoveResizeWindow(x_.display, *main, 180, 40, 700, 700);
    XSync(x_.display, False);
    std::optional<XWindowAttributes> moved;
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            moved = placeOf(*main);
            return moved && moved->width == 700 && moved->height == 700;
        },
        20));
    // Stopped only once the program has heard of the move too: on a busy
    // machine its events can still be on their way when the signal comes.
    const auto frameNode = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora");
    ASSERT_TRUE(frameNode);
    std::optional<AtSpi::Extents> known;
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            known = atspi_.extents(*frameNode);
            return known && known->x == moved->x && known->y == moved->y && known->width == 700 && known->height == 700;
        },
        20))
        << (known ? known->x : -1) << "," << (known ? known->y : -1) << " " << (known ? known->width : -1) << "x"
        << (known ? known->height : -1);
    ASSERT_TRUE(exitedCleanly(vellora_.stop(SIGTERM, 30))) << vellora_.output();
    const Json stored = storedSettings();
    ASSERT_TRUE(stored.contains("NSWindow Frame VelloraMain")) << stored.dump();

    struct Case {
        const char* name;
        // The screen the kept frame names: this one, or one that has gone.
        std::string screen;
        bool whereLeft;
    };
    const std::string thisScreen =
        " 0 0 " + std::to_string(test::XServer::width) + " " + std::to_string(test::XServer::height);
    const std::string frame = stored["NSWindow Frame VelloraMain"].get<std::string>();
    const std::string window = frame.substr(0, frame.size() - thisScreen.size());
    ASSERT_EQ(frame, window + thisScreen) << "kept on another screen than the only one";
    for (const Case& c :
         {Case{"its screen is there", thisScreen, true}, Case{"its screen has gone", " 3000 0 1920 1080", false}}) {
        SCOPED_TRACE(c.name);
        Json changed = storedSettings();
        changed["NSWindow Frame VelloraMain"] = window + c.screen;
        test::writeFile(settingsFile(), changed.dump());
        const auto next = startAgain();
        ASSERT_TRUE(next);
        ASSERT_TRUE(next->waitForPort(port_, 30, turn)) << next->output();
        std::optional<Window> shown;
        ASSERT_TRUE(AtSpi::waitFor([&] { return (shown = clientNamed("Vellora")).has_value(); }, 30));
        std::optional<XWindowAttributes> place;
        AtSpi::waitFor([&] { return (place = placeOf(*shown)) && place->width == 700; }, 10);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->width, 700);
        EXPECT_EQ(place->height, 700);
        if (c.whereLeft) {
            EXPECT_EQ(place->x, moved->x);
            EXPECT_EQ(place->y, moved->y);
        } else {
            // Centred on the screen there is, give or take the frame.
            EXPECT_NEAR(place->x + 350, test::XServer::width / 2, 40);
            EXPECT_NEAR(place->y + 350, test::XServer::height / 2, 40);
        }
        EXPECT_TRUE(exitedCleanly(next->stop(SIGTERM, 30))) << next->output();
    }
}

class VelloraTrayTest : public VelloraShellTest {
protected:
    static constexpr int panelHeight = 48;
    // The kit's accent, the face of a primary button.
    static constexpr unsigned long accentFace = 0xE4572E;
    // Qt's double-click time, in seconds, with some to spare.
    static constexpr double doubleClickInterval = 0.6;

    VelloraTrayTest() { withTray_ = true; }

    // A panel along the bottom of the screen, as tint2 is: a dock that keeps
    // its strip out of the work area, with the tray icon embedded in it. The
    // icon's middle on the screen.
    std::optional<std::pair<int, int>> panelWithTheIcon() {
        if (!x_.waitFor([&] { return !tray_->docked.empty(); }, [&](const XEvent& e) { tray_->handle(e); }, {}, 30))
            return std::nullopt;
        Display* display = x_.display;
        const int top = test::XServer::height - panelHeight;
        const Window panel = x_.appWindow(0, top, test::XServer::width, panelHeight, 0x303030, "panel");
        XUnmapWindow(display, panel);
        const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        // left, right, top, bottom, then the bottom strip's ends.
        const long strut[12] = {0, 0, 0, panelHeight, 0, 0, 0, 0, 0, 0, 0, test::XServer::width - 1};
        XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(display, panel);
        XSync(display, False);
        if (!AtSpi::waitFor(
                [&] {
                    const std::vector<long> area = x_.rootCardinals("_NET_WORKAREA");
                    return area.size() >= 4 && area[3] == top;
                },
                20))
            return std::nullopt;
        const Window icon = tray_->docked.front();
        XReparentWindow(display, icon, panel, 8, 2);
        XResizeWindow(display, icon, 44, 44);
        XMapWindow(display, icon);
        XSync(display, False);
        std::optional<XWindowAttributes> at;
        if (!AtSpi::waitFor([&] { return (at = placeOf(icon)) && at->map_state == IsViewable; }, 20))
            return std::nullopt;
        return std::pair{at->x + at->width / 2, at->y + at->height / 2};
    }

    // The window's client area and its frame's title bar lie inside the work
    // area the panel leaves.
    void expectInsideTheWorkArea(Window client) {
        const auto place = placeOf(client);
        ASSERT_TRUE(place);
        const std::vector<long> area = x_.rootCardinals("_NET_WORKAREA");
        ASSERT_GE(area.size(), 4u);
        constexpr int titleBar = 16;
        EXPECT_GE(place->x, area[0]);
        EXPECT_GE(place->y - titleBar, area[1]);
        EXPECT_LE(place->x + place->width, area[0] + area[2]);
        EXPECT_LE(place->y + place->height, area[1] + area[3]) << "its bottom is under the panel";
    }

    // Whether a popup menu is on screen: a window the manager does not
    // frame, taller than a tooltip.
    bool menuShown() {
        test::GoneWindowsTolerated guard(x_.display);
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_.display, x_.root, &root, &parent, &children, &count)) return false;
        bool shown = false;
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes a{};
            shown = XGetWindowAttributes(x_.display, children[i], &a) && a.override_redirect &&
                    a.map_state == IsViewable && a.height > 100 && a.width < test::XServer::width;
        }
        if (children) XFree(children);
        return shown;
    }
};

TEST_F(VelloraTrayTest, AClickOnTheIconBringsTheMainWindowBack) {
    const auto icon = panelWithTheIcon();
    ASSERT_TRUE(icon) << "the tray icon never docked\n" << vellora_.output();

    const auto main = clientNamed("Vellora");
    ASSERT_TRUE(main);
    x_.askToClose(*main);
    // The note after the first close is titled "Vellora" too: answered first,
    // so only the main window is looked for.
    if (const auto ok = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "OK", 5)) atspi_.press(*ok);
    ASSERT_TRUE(AtSpi::waitFor([&] { return !clientNamed("Vellora").has_value(); }, 20));
    x_.click(icon->first, icon->second);
    EXPECT_TRUE(AtSpi::waitFor([&] { return clientNamed("Vellora").has_value(); }, 20))
        << "a click on the icon did not bring the main window";
}

TEST_F(VelloraTrayTest, AllowInTheTraysRequestWindowLetsThePhoneInAtOnce) {
    const auto icon = panelWithTheIcon();
    ASSERT_TRUE(icon) << "the tray icon never docked\n" << vellora_.output();
    const auto phone = test::waitingProgramPhone(vellora_, port_);
    ASSERT_TRUE(phone);
    // However long the windows take on a busy machine, the phone is not
    // dropped from the waiting list for going quiet.
    phone->keepAsking();

    // The tray's menu opens on the other button and takes the keyboard: its
    // first item shows the drawings, the line under it only counts, the next
    // one opens the waiting phone's own window.
    const auto openFromTheTray = [&] {
        // A press soon after the last one on the same spot is half of a
        // double click, which opens no menu: a presenter's hand is never that
        // quick, so the test waits as long too.
        bool shown = false;
        for (int presses = 0; presses < 3 && !shown; ++presses) {
            AtSpi::waitFor([] { return false; }, doubleClickInterval);
            x_.click(icon->first, icon->second, 3);
            shown = AtSpi::waitFor([&] { return menuShown(); }, 10);
        }
        if (!shown) return false;
        x_.chord({XK_Down});
        x_.chord({XK_Down});
        x_.chord({XK_Return});
        return true;
    };
    ASSERT_TRUE(openFromTheTray()) << "the tray's menu never opened";
    std::optional<Window> client;
    ASSERT_TRUE(AtSpi::waitFor([&] { return (client = clientNamed("Ann's Phone wants to draw")).has_value(); }, 20))
        << "the request window never opened\n"
        << vellora_.output();
    // Escape is the safe way out: the window goes unanswered and the phone
    // still waits.
    ASSERT_TRUE(AtSpi::waitFor([&] { return x_.activeWindow() == *client; }, 20));
    x_.chord({XK_Escape});
    EXPECT_TRUE(AtSpi::waitFor([&] { return !clientNamed("Ann's Phone wants to draw").has_value(); }, 20))
        << "Escape left the request window open";
    EXPECT_EQ(phone->admission(), "pending");

    ASSERT_TRUE(openFromTheTray()) << "the tray's menu never opened again";
    const auto window = atspi_.find(app_, ATSPI_ROLE_DIALOG, "Ann's Phone wants to draw");
    ASSERT_TRUE(window) << "the request window never opened again\n" << vellora_.output();
    // Whole, inside the work area: clear of the panel and of the screen's edges.
    ASSERT_TRUE(AtSpi::waitFor([&] { return (client = clientNamed("Ann's Phone wants to draw")).has_value(); }, 20));
    expectInsideTheWorkArea(*client);
    const auto allow = atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Allow");
    ASSERT_TRUE(allow);
    // Drawn as the main window draws its Allow: the kit's accent face.
    const auto face = atspi_.extents(*allow);
    ASSERT_TRUE(face && face->width > 20);
    EXPECT_TRUE(AtSpi::waitFor(
        [&] { return x_.grab(face->x + 8, face->y + face->height / 2, 1, 1).pixels.front() == accentFace; }, 10))
        << std::hex << x_.grab(face->x + 8, face->y + face->height / 2, 1, 1).pixels.front();
    ASSERT_TRUE(atspi_.press(*allow));

    // The window goes with the answer, and the phone's very next asking is
    // let in and may draw.
    EXPECT_TRUE(AtSpi::waitFor([&] { return !clientNamed("Ann's Phone wants to draw").has_value(); }, 20))
        << "the window stayed after Allow";
    EXPECT_EQ(phone->admission(), "approved") << vellora_.output();
    const Json drawn = phone->events(Json::array({toJson(test::penBegin("s1")), toJson(test::penEnd("s1"))}));
    EXPECT_EQ(drawn.value("admission", ""), "approved") << drawn.dump();
    EXPECT_EQ(drawn.value("strokes", Json::array()).size(), 1u) << drawn.dump();
}

TEST_F(VelloraTrayTest, TheQuitQuestionSitsInsideTheWorkAreaAndEscapeKeepsEverything) {
    ASSERT_TRUE(panelWithTheIcon()) << "the tray icon never docked\n" << vellora_.output();
    const auto phone = phoneAllowedInTheWindow();
    ASSERT_TRUE(phone);
    const auto main = clientNamed("Vellora");
    ASSERT_TRUE(main);

    ASSERT_TRUE(chooseFromMenu("Vellora", "Quit Vellora")) << vellora_.output();
    ASSERT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL, "Quit Vellora?")) << "no question before quitting";
    // The question is the window that has the keyboard.
    Window question = None;
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            question = x_.activeWindow();
            return question != None && question != *main && x_.title(question) == "Vellora";
        },
        20));
    expectInsideTheWorkArea(question);
    const auto quit = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Quit");
    ASSERT_TRUE(quit);
    const auto face = atspi_.extents(*quit);
    ASSERT_TRUE(face && face->width > 20);
    EXPECT_EQ(x_.grab(face->x + 8, face->y + face->height / 2, 1, 1).pixels.front(), accentFace)
        << "Quit is not drawn as the kit's primary button";

    x_.chord({XK_Escape});
    EXPECT_TRUE(AtSpi::waitFor([&] { return !x_.viewable(question); }, 20)) << "Escape left the question open";
    EXPECT_FALSE(vellora_.exited()) << vellora_.output();
    EXPECT_EQ(phone->admission(), "approved") << "Cancel dropped the phone";
}

}  // namespace
}  // namespace vel
