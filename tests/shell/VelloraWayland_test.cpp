// The program end to end in headless Wayland desktops with XWayland, as a
// presenter on GNOME or sway runs it: its overlay stays an overlay whatever
// Qt plugins are installed, and while a guest's marks show, clicks away from
// them still reach native Wayland windows as well as X11 ones. On sway the
// overlay is a surface of the desktop's own overlay layer, read off the
// screen with grim.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool, Status) clash
// with them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusMessage>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NotificationSession.h"
#include "ScreenPictures.h"
#include "VelloraProcess.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "platform/linux/portal/PipeWireFrames.h"
#include "support/HangReport.h"
#include "support/PipeWireSource.h"
#include "support/QtTestLoop.h"
#include "support/WaylandSession.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::WaylandSession;
using Desktop = WaylandSession::Desktop;
using test::coloursNear;

constexpr int screenWidth = WaylandSession::screenWidth;
constexpr int screenHeight = WaylandSession::screenHeight;

// A thick pen line across the middle of the view, begun and ended.
Json strokeAcrossTheMiddle() {
    std::vector<InkPoint> points;
    for (double x = 0.1; x <= 0.9001; x += 0.1) points.push_back(InkPoint{x, 0.5, 1.0});
    return test::penLine(points, 24);
}

// The number of "press" lines a click logger wrote.
int pressesIn(const std::string& log) {
    int count = 0;
    for (std::size_t at = log.find("press 1 "); at != std::string::npos; at = log.find("press 1 ", at + 1)) ++count;
    return count;
}

class VelloraWaylandTest : public ::testing::Test {
protected:
    // Skips where the desktop cannot run here, then starts it.
    void startDesktop(Desktop desktop) {
        // A wait with no limit of its own (an X server that stops answering)
        // then ends with every thread's stack, before the runner's limit.
        test::HangReport::install(std::chrono::seconds(480));
        this->desktop = desktop;
        if (auto why = session.missing(desktop)) GTEST_SKIP() << *why;
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
        test::qtApp();
        ASSERT_TRUE(session.start(desktop)) << session.failure;
        // mutter's XWayland wants its cookie from this process too.
        if (!session.value("XAUTHORITY").empty()) ::setenv("XAUTHORITY", session.value("XAUTHORITY").c_str(), 1);
        ASSERT_TRUE(x.attach(session.value("DISPLAY"))) << x.failure;
    }

    // GNOME with a native window over the whole screen, which the clicks
    // reach before the program runs. A desktop just started may drop the
    // very first click of a new pointer.
    void startGnomeUnderANativeWindow(test::ChildProcess& native) {
        startDesktop(Desktop::gnome);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, true, "native"))
            << native.out() << session.logs();
        int warmUp = 0;
        for (int attempt = 0; attempt < 3 && warmUp == 0; ++attempt)
            warmUp = clicksReaching(native, {{screenWidth / 2, screenHeight / 4}});
        ASSERT_EQ(warmUp, 1) << native.out() << session.failure;
    }

    // Starts the program in the desktop as a presenter would: no Qt platform
    // named, every way to the screen open to it. Waits until it listens and
    // shows its overlay through XWayland, or on sway and KDE its main window
    // (the overlay is no X window there).
    void launch() {
        notifications = std::make_unique<test::NotificationSession>();
        ASSERT_TRUE(notifications->start());
        std::filesystem::create_directories(home.path() / "config" / "vellora");
        // The note of the first close has tests of its own.
        test::writeFile(home.path() / "config" / "vellora" / "settings.json", R"({"closeNoteShown": true})");
        vellora.sessionBus = notifications->address;
        vellora.extraEnvironment = session.clientEnvironment();
        vellora.unsetEnvironment = {"QT_QPA_PLATFORM"};
        port = test::freeLoopbackPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(vellora.start({"--port", std::to_string(port), "--browser-guests"}));
        // Generous: a sanitized build on a busy machine starts slowly.
        ASSERT_TRUE(vellora.waitForPort(port, 120, turn)) << vellora.output() << session.logs();
        if (desktop != Desktop::gnome) {
            ASSERT_TRUE(waitUntil([&] { return x.managedWindowNamed("Vellora").has_value(); }, 90))
                << "the program showed no main window\n"
                << vellora.output();
            return;
        }
        ASSERT_TRUE(waitUntil([&] { return x.viewableWindowNamed("Vellora drawing").has_value(); }, 90))
            << "the program showed no overlay through XWayland\n"
            << vellora.output();
    }

    // Starts the program as the desktop's own user, in that user's home,
    // runtime folder and session bus, as a presenter's desktop starts it:
    // commands the desktop runs for its shortcuts then find the running
    // copy. Waits until it listens and shows its overlay.
    void launchAsDesktopUser() {
        const auto ids = session.userIds();
        ASSERT_TRUE(ids.has_value()) << "the desktop's user has no passwd entry";
        const std::filesystem::path home = session.folder() / "home";
        const std::filesystem::path config = home / ".config";
        std::filesystem::create_directories(config / "vellora");
        test::writeFile(config / "vellora" / "settings.json", R"({"closeNoteShown": true})");
        for (const std::filesystem::path& made : {config, config / "vellora", config / "vellora" / "settings.json"})
            ASSERT_EQ(::chown(made.c_str(), ids->first, ids->second), 0) << made;
        vellora.launcher = session.asUser();
        vellora.sessionBus = session.value("DBUS_SESSION_BUS_ADDRESS");
        vellora.extraEnvironment = session.clientEnvironment();
        for (const std::string& entry : {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(),
                                         "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                                         "XDG_RUNTIME_DIR=" + session.value("XDG_RUNTIME_DIR")})
            vellora.extraEnvironment.push_back(entry);
        vellora.unsetEnvironment = {"QT_QPA_PLATFORM"};
        port = test::freeLoopbackPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(vellora.start({"--port", std::to_string(port)}));
        ASSERT_TRUE(vellora.waitForPort(port, 120, turn)) << vellora.output() << session.logs();
        ASSERT_TRUE(waitUntil([&] { return x.viewableWindowNamed("Vellora drawing").has_value(); }, 90))
            << "the program showed no overlay through XWayland\n"
            << vellora.output();
    }

    // The presenter closes the main window, which the program shows at
    // launch; it goes on with its overlay.
    void closeMainWindow() {
        std::optional<Window> mainWindow;
        ASSERT_TRUE(waitUntil([&] { return (mainWindow = x.managedWindowNamed("Vellora")).has_value(); }, 90))
            << "the program showed no main window";
        // A sanitized program on a busy machine may take long to hear it, and
        // one asked before its window was fully set up may not hear it at
        // all: the presenter asks again, as a person would click again.
        auto asked = std::chrono::steady_clock::time_point{};
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!x.viewable(*mainWindow)) return true;
                if (std::chrono::steady_clock::now() - asked > std::chrono::seconds(10)) {
                    x.askToClose(*mainWindow);
                    asked = std::chrono::steady_clock::now();
                }
                return false;
            },
            60))
            << "the main window did not close";
    }

    // The program's main window shows and holds the keyboard: asked for it
    // as a pager would, where the desktop did not give it at once.
    void mainWindowTakesTheKeyboard() {
        std::optional<Window> mainWindow;
        ASSERT_TRUE(waitUntil(
            [&] {
                mainWindow = x.managedWindowNamed("Vellora");
                return mainWindow && x.viewable(*mainWindow);
            },
            90))
            << "the program showed no main window\n"
            << vellora.output();
        auto asked = std::chrono::steady_clock::time_point{};
        ASSERT_TRUE(waitUntil(
            [&] {
                if (x.activeWindow() == *mainWindow) return true;
                if (std::chrono::steady_clock::now() - asked > std::chrono::seconds(5)) {
                    x.activate(*mainWindow, true);
                    asked = std::chrono::steady_clock::now();
                }
                return false;
            },
            60))
            << "the main window never held the keyboard";
    }

    // Closes the main window; the keyboard goes back to the native window.
    // The program then has its moment to answer (settle).
    void closeMainWindowAndSettle() {
        ASSERT_NO_FATAL_FAILURE(closeMainWindow());
        const std::optional<Window> mainWindow = x.managedWindowNamed("Vellora");
        EXPECT_TRUE(waitUntil([&] { return !mainWindow || x.activeWindow() != *mainWindow; }, 30))
            << "the closed main window kept the keyboard";
        settle();
    }

    // A few seconds before the presenter clicks after the keyboard moved:
    // mutter, slow on a busy computer, may let the overlay's input shape go
    // seconds after the change, and the program renews it again a few
    // seconds after each change.
    void settle() {
        waitUntil([] { return false; }, 7);
    }

    // A browser guest joins and the presenter lets it in.
    struct Guest {
        std::string token;
        test::HttpHeaders headers;
    };
    void guestJoins(Guest& guest) {
        std::optional<std::string> link;
        ASSERT_TRUE(
            waitUntil([&] { return (link = test::lineAfter(vellora.output(), "Any browser: ")).has_value(); }, 20))
            << vellora.output();
        const auto tokenAt = link->find("/plain/?t=");
        ASSERT_NE(tokenAt, std::string::npos) << *link;
        const std::string token = link->substr(tokenAt + 10);
        const std::string credential = crypto::hexLower(crypto::randomBytes(32));
        const test::HttpHeaders asGuest{{"X-Vellora-Controller", credential}};
        const Json join{{"client", "b1"}, {"credential", credential}, {"name", "Bo"}};
        const auto joined = test::httpPost(port, "/plain/api/join?t=" + token, join.dump());
        ASSERT_EQ(test::admissionOf(joined), "pending") << joined.status << " " << joined.body;
        test::FakeNotificationServer& server = *notifications->server;
        ASSERT_TRUE(waitUntil([&] { return !server.notifies().empty(); }, 20)) << vellora.output();
        server.service.emitSignal("ActionInvoked", {QVariant::fromValue(*server.shown.begin()), QString("allow")});
        std::string admission;
        ASSERT_TRUE(waitUntil(
            [&] {
                admission = test::admissionOf(test::httpGet(port, "/plain/api/state?client=b1&t=" + token, asGuest));
                return admission != "pending";
            },
            20));
        ASSERT_EQ(admission, "approved");
        guest = Guest{token, asGuest};
    }

    // A browser guest joins, the presenter lets it in, and its stroke
    // across the middle of the screen is taken.
    void guestDrawsAcrossTheMiddle() {
        Guest guest;
        ASSERT_NO_FATAL_FAILURE(guestJoins(guest));
        ASSERT_NO_FATAL_FAILURE(guestDraws(guest, strokeAcrossTheMiddle()));
    }

    void guestDraws(const Guest& guest, const Json& events) {
        const Json batch{{"client", "b1"}, {"events", events}};
        const auto sent = test::httpPost(port, "/plain/api/events?t=" + guest.token, batch.dump(), guest.headers);
        ASSERT_EQ(test::admissionOf(sent), "approved") << sent.status << " " << sent.body;
    }

    // The overlay's place on the screen, as the X side has it.
    std::optional<std::array<int, 4>> overlayPlace() {
        const std::optional<Window> overlay = x.viewableWindowNamed("Vellora drawing");
        XWindowAttributes a{};
        if (!overlay || !XGetWindowAttributes(x.display, *overlay, &a)) return std::nullopt;
        return std::array<int, 4>{a.x, a.y, a.width, a.height};
    }

    // Clicks at each point and waits until the logger has seen them all;
    // the number it saw.
    int clicksReaching(test::ChildProcess& logger, const std::vector<std::pair<int, int>>& points) {
        const int before = pressesIn(logger.out());
        for (const auto& [px, py] : points) {
            EXPECT_TRUE(session.click(px, py)) << session.failure;
        }
        const auto wanted = before + static_cast<int>(points.size());
        waitUntil(
            [&] {
                logger.drain(0);
                return pressesIn(logger.out()) >= wanted;
            },
            5);
        return pressesIn(logger.out()) - before;
    }

    // Turns the test's Qt loop (the notification server answers there)
    // until `done` holds; false at the limit.
    bool waitUntil(const std::function<bool()>& done, double limitSeconds) {
        return test::runLoopUntil(done, limitSeconds);
    }

    // The middle of the X11 window with this title, in the desktop's layout
    // (XWayland's root spans it).
    std::pair<int, int> x11WindowCentre(const std::string& title) {
        std::optional<Window> window;
        EXPECT_TRUE(waitUntil([&] { return (window = x.managedWindowNamed(title)).has_value(); }, 30))
            << "no window " << title;
        if (!window) return {0, 0};
        XWindowAttributes a{};
        XGetWindowAttributes(x.display, *window, &a);
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(x.display, *window, x.root, a.width / 2, a.height / 2, &rootX, &rootY, &child);
        return {rootX, rootY};
    }

    static void turn() {
        test::runLoopUntil([] { return false; }, 0.02);
    }

    // Whether the screen shows the stroke across the middle along its row
    // (sway, KDE).
    bool strokeShows(test::WaylandSession::Screenshot& shot) {
        if (!session.screenshot(shot)) return false;
        for (int column : {screenWidth / 5, screenWidth / 2, screenWidth * 4 / 5})
            if (!coloursNear(shot.at(column, screenHeight / 2), test::penLineColour, 8)) return false;
        return true;
    }

    void stopProgram() {
        // Generous: a sanitized program on a busy machine ends slowly, reading
        // its own symbols for the sanitizer's last checks.
        const auto status = vellora.stop(SIGTERM, 90);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << (status ? "" : "the program did not end within 90 s of SIGTERM\n") << vellora.output();
    }

    WaylandSession session{VELLORA_SOURCE_DIR "/tests/support", VELLORA_BUILD_DIR "/tests"};
    Desktop desktop = Desktop::sway;
    test::XServer x;
    std::unique_ptr<test::NotificationSession> notifications;
    test::TempDir home;
    // Declared last, so the program ends before its bus and desktop go.
    test::VelloraProcess vellora{home.path()};
    std::uint16_t port = 0;
};

// Where Qt's Wayland platform is installed, Qt would take it in a Wayland
// session, and the overlay would be an ordinary window that sway tiles.
TEST_F(VelloraWaylandTest, OnSwayTheOverlayIsNoManagedWindowWithQtsWaylandPlatformInstalled) {
    if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so") &&
        !std::filesystem::exists("/usr/lib/aarch64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"))
        GTEST_SKIP() << "qt6-wayland is not installed (scripts/install-deps.sh)";
    startDesktop(Desktop::sway);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(launch());
    // The main window is there too, managed as an X11 client of sway's.
    const auto windowsInTree = [&] {
        const test::Finished tree = session.swaymsg({"-t", "get_tree"});
        return tree.out;
    };
    std::string tree;
    ASSERT_TRUE(waitUntil(
        [&] {
            tree = windowsInTree();
            return tree.find("\"name\": \"Vellora\"") != std::string::npos;
        },
        90))
        << "the main window never showed in sway's tree:\n"
        << tree << vellora.output();
    const auto parsed = json::parse(tree);
    ASSERT_TRUE(parsed.has_value());
    // Every window sway manages, with the protocol it came through.
    std::vector<std::pair<std::string, std::string>> managed;
    const std::function<void(const Json&)> walk = [&](const Json& node) {
        if (node.value("type", "") == "con" || node.value("type", "") == "floating_con") {
            if (node.contains("shell")) managed.emplace_back(node.value("name", ""), node.value("shell", ""));
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (node.contains(children)) {
                for (const Json& child : node[children]) walk(child);
            }
        }
    };
    walk(*parsed);
    for (const auto& [name, shell] : managed) {
        EXPECT_NE(name, "Vellora drawing") << "sway manages the overlay as a " << shell << " window";
        if (name == "Vellora") EXPECT_EQ(shell, "xwayland") << "the main window took Qt's Wayland platform";
    }
    stopProgram();
}

// sway tiles every ordinary window: the main window, shown at launch, would
// take a column of the screen and squeeze the presenter's own windows. It
// floats above them there instead, as a tool window does, and the
// presenter's window keeps the whole screen.
TEST_F(VelloraWaylandTest, OnSwayTheMainWindowFloatsOverThePresentersWindow) {
    startDesktop(Desktop::sway);
    if (IsSkipped() || HasFatalFailure()) return;
    test::ChildProcess native;
    ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, false, "native"))
        << native.out() << session.logs();
    ASSERT_NO_FATAL_FAILURE(launch());
    // Each window sway manages: its name, whether it floats, its width.
    struct Placed {
        std::string name;
        bool floating;
        int width;
    };
    std::vector<Placed> placed;
    std::string tree;
    const auto read = [&] {
        placed.clear();
        tree = session.swaymsg({"-t", "get_tree"}).out;
        const auto parsed = json::parse(tree);
        if (!parsed) return;
        const std::function<void(const Json&, bool)> walk = [&](const Json& node, bool floating) {
            if (node.contains("shell"))
                placed.push_back({node.value("name", ""), floating, node["rect"].value("width", 0)});
            if (node.contains("nodes"))
                for (const Json& child : node["nodes"]) walk(child, floating);
            if (node.contains("floating_nodes"))
                for (const Json& child : node["floating_nodes"]) walk(child, true);
        };
        walk(*parsed, false);
    };
    const auto named = [&](const std::string& name) -> const Placed* {
        for (const Placed& p : placed)
            if (p.name == name) return &p;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            read();
            return named("Vellora") != nullptr;
        },
        60))
        << "the main window never showed in sway's tree:\n"
        << tree;
    // sway settles the layout a moment after the window maps.
    waitUntil([] { return false; }, 1.0);
    read();
    ASSERT_NE(named("Vellora"), nullptr) << tree;
    EXPECT_TRUE(named("Vellora")->floating) << "sway tiles the main window, " << named("Vellora")->width << " px wide";
    ASSERT_NE(named("native"), nullptr) << tree;
    EXPECT_EQ(named("native")->width, screenWidth) << "the presenter's window was squeezed";
    stopProgram();
}

// Away from the marks and from each other: above and below the stroke across
// the middle, and beside its ends.
const std::vector<std::pair<int, int>> awayFromTheMarks{{screenWidth / 2, screenHeight / 4},
                                                        {screenWidth / 4, screenHeight * 3 / 4},
                                                        {screenWidth * 19 / 20, screenHeight / 2}};

// GNOME reads the overlay's X11 input shape, but mutter lets it go whenever
// the keyboard moves to or from an X11 window: clicks away from the marks
// must reach the native window below once the program's own main window has
// held the keyboard, again after it held it once more, and an X11 window's
// clicks too.
TEST_F(VelloraWaylandTest, OnGnomeClicksAwayFromTheMarksReachNativeAndX11Windows) {
    test::ChildProcess native;
    startGnomeUnderANativeWindow(native);
    if (IsSkipped() || HasFatalFailure()) return;

    ASSERT_NO_FATAL_FAILURE(launch());
    // The main window the program shows at launch holds the keyboard, and
    // gives it back to the native window when the presenter closes it.
    ASSERT_NO_FATAL_FAILURE(mainWindowTakesTheKeyboard());
    Guest guest;
    ASSERT_NO_FATAL_FAILURE(guestJoins(guest));
    ASSERT_NO_FATAL_FAILURE(guestDraws(guest, strokeAcrossTheMiddle()));
    ASSERT_NO_FATAL_FAILURE(closeMainWindowAndSettle());
    // The overlay covers only the marks' area with some room around it (the
    // whole screen only while the stroke was revealed): a click beside the
    // stroke's end falls inside it.
    const auto fitted = overlayPlace();
    ASSERT_TRUE(fitted.has_value());
    EXPECT_LT((*fitted)[2] * (*fitted)[3], screenWidth * screenHeight / 2) << "the overlay covers the screen";
    const auto [besideX, besideY] = awayFromTheMarks.back();
    EXPECT_TRUE(besideX >= (*fitted)[0] && besideX < (*fitted)[0] + (*fitted)[2] && besideY >= (*fitted)[1] &&
                besideY < (*fitted)[1] + (*fitted)[3])
        << "the point beside the stroke's end is not within the overlay";
    EXPECT_EQ(clicksReaching(native, awayFromTheMarks), 3)
        << "after the main window held the keyboard, clicks away from the marks did not reach the native window:\n"
        << native.out();

    // A second mark far from the first: the overlay grows to cover both,
    // covers the whole screen while it is revealed, then gives that back.
    // Clicks beside it, and between the two, still pass.
    const Json upperLeft = Json::array(
        {toJson(test::ink::begin(
             test::ink::stroke("line-2", "pen", "#FF00FF", 24, {InkPoint{0.1, 0.2, 1.0}, InkPoint{0.3, 0.2, 1.0}}), 3)),
         toJson(test::ink::end("line-2", 4))});
    ASSERT_NO_FATAL_FAILURE(guestDraws(guest, upperLeft));
    settle();
    const auto grown = overlayPlace();
    ASSERT_TRUE(grown.has_value());
    EXPECT_TRUE((*grown)[1] < (*fitted)[1] && (*grown)[3] < screenHeight) << "the overlay did not take the new mark in";
    EXPECT_EQ(clicksReaching(
                  native,
                  {{screenWidth / 2, screenHeight / 5}, {screenWidth / 5, screenHeight / 3}, awayFromTheMarks.back()}),
              3)
        << "beside the second mark, clicks did not reach the native window:\n"
        << native.out();

    // The presenter starts the program again: the main window comes
    // forward, takes the keyboard and is closed once more.
    test::VelloraProcess again{home.path()};
    again.sessionBus = vellora.sessionBus;
    again.extraEnvironment = vellora.extraEnvironment;
    again.unsetEnvironment = vellora.unsetEnvironment;
    ASSERT_TRUE(again.start({}));
    const auto handedOver = again.waitForExit(120);
    ASSERT_TRUE(handedOver && WIFEXITED(*handedOver)) << again.output();
    ASSERT_NO_FATAL_FAILURE(mainWindowTakesTheKeyboard());
    ASSERT_NO_FATAL_FAILURE(closeMainWindowAndSettle());
    EXPECT_EQ(clicksReaching(native, awayFromTheMarks), 3)
        << "after the main window held the keyboard once more, clicks away from the marks did not reach the "
           "native window:\n"
        << native.out();

    // An X11 window over the native one still gets its clicks through the
    // overlay, once it holds the keyboard and the program had its moment.
    test::ChildProcess x11;
    ASSERT_TRUE(session.startClickLogger(x11, WaylandSession::Toolkit::x11, true, "x11")) << x11.out();
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::optional<Window> logger = x.managedWindowNamed("x11");
            return logger && x.activeWindow() == *logger;
        },
        30))
        << "the X11 window never held the keyboard";
    settle();
    EXPECT_EQ(clicksReaching(x11, {awayFromTheMarks.front()}), 1) << "the X11 window got no click:\n" << x11.out();
    EXPECT_TRUE(x.viewableWindowNamed("Vellora drawing").has_value()) << "the overlay went away";
    stopProgram();
}

// A presenter works in two windows while a guest draws in the screen's top
// left corner, away from both: a small window of another program's that
// bypasses the manager (as a panel or a launcher does) over the native one.
// Each new mark is a new picture of the overlay, and mutter takes each
// picture of it with an input region covering all of it; the pointer still
// goes where it went until it crosses into another window, and there the
// click would stop at the overlay. So: a click in the small window, a new
// mark, and a click in the native window beside it must reach that window,
// again and again. Neither click moves the keyboard, so nothing else on the
// desktop changes meanwhile. Each mark comes after the overlay has shown
// nothing new for a while, as a guest's first mark does, when mutter may be
// slow to take the overlay's next picture.
TEST_F(VelloraWaylandTest, OnGnomeAClickRightAfterAGuestsNewMarkReachesTheWindowThePointerMovedTo) {
    test::ChildProcess native;
    startGnomeUnderANativeWindow(native);
    if (IsSkipped() || HasFatalFailure()) return;

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    Guest guest;
    ASSERT_NO_FATAL_FAILURE(guestJoins(guest));
    constexpr int boxX = screenWidth * 3 / 5, boxY = screenHeight * 3 / 5, boxWidth = 400, boxHeight = 250;
    test::ChildProcess box;
    ASSERT_TRUE(session.startAsUser(
        box,
        {"/usr/bin/python3", (session.folder() / "tools" / "click-logger.py").string(), "--title=box",
         "--override-redirect=" + std::to_string(boxX) + "," + std::to_string(boxY) + "," + std::to_string(boxWidth) +
             "," + std::to_string(boxHeight)},
        {"GDK_BACKEND=x11"}));
    ASSERT_TRUE(box.waitForOutput("ready\n", 30)) << box.out();
    // What the program does about the desktop's changes so far (the box
    // coming, the guest's notification) is done before the first mark.
    settle();
    const std::pair<int, int> inTheBox{boxX + boxWidth / 2, boxY + boxHeight / 2};
    const std::pair<int, int> besideIt{screenWidth / 10, screenHeight * 9 / 10};
    std::string missed;
    int event = 0;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(clicksReaching(box, {inTheBox}), 1) << "round " << round << "\n" << box.out();
        waitUntil([] { return false; }, 1.5);
        const std::string name = "corner-" + std::to_string(round);
        const double row = 0.02 + 0.02 * round;
        const Json begun = toJson(test::ink::begin(
            test::ink::stroke(name, "pen", "#FF00FF", 6, {InkPoint{0.02, row, 1.0}, InkPoint{0.2, row, 1.0}}),
            ++event));
        const Json batch{{"client", "b1"}, {"events", Json::array({begun, toJson(test::ink::end(name, ++event))})}};
        const auto sent = test::httpPost(port, "/plain/api/events?t=" + guest.token, batch.dump(), guest.headers);
        ASSERT_EQ(test::admissionOf(sent), "approved") << sent.status << " " << sent.body;
        // The overlay shows the mark.
        waitUntil([] { return false; }, 1.0);
        if (clicksReaching(native, {besideIt}) != 1) missed += " " + std::to_string(round);
    }
    EXPECT_EQ(missed, "") << "right after a guest's new mark, a click beside the small window stopped at the overlay "
                             "in rounds"
                          << missed << "\n"
                          << native.out();
    stopProgram();
}

// What a screen cast of GNOME's own shows of the stroke across the middle,
// frame by frame: whether part of the stroke is hidden (sampled every 40 px
// along its row), and whether a witness shows, a small window of another
// program's that bypasses the manager as the overlay does.
class FramesOfTheStroke {
public:
    static constexpr unsigned long witnessColour = 0x33CC33;
    // Left of the stroke, on its row, where mutter places the native
    // window when it leaves full screen: inside that window's old place.
    static constexpr int witnessX = 40, witnessY = WaylandSession::screenHeight / 2 - 40, witnessSize = 80;

    struct Seen {
        std::chrono::steady_clock::time_point at;
        bool hidden = false;
        bool witnessShows = false;
    };

    explicit FramesOfTheStroke(std::unique_ptr<PipeWireFrames> frames) : frames_(std::move(frames)) {
        reader_ = std::thread([this] {
            std::uint64_t last = 0;
            while (!stopping_) {
                const std::optional<PipeWireFrames::Picture> picture = frames_->next(last, 0.1);
                if (!picture || !picture->picture) continue;
                const BgrxPicture& shown = *picture->picture;
                const Seen seen{
                    std::chrono::steady_clock::now(), hides(shown),
                    coloursNear(test::bgrxAt(shown, witnessX + witnessSize / 2, shown.height / 2), witnessColour, 16)};
                const std::lock_guard lock(mutex_);
                // Pictures PipeWire's thread replaced before this one read them.
                if (last != 0) skipped_ += picture->sequence - last - 1;
                last = picture->sequence;
                seen_.push_back(seen);
            }
        });
    }
    ~FramesOfTheStroke() {
        stopping_ = true;
        reader_.join();
    }
    FramesOfTheStroke(const FramesOfTheStroke&) = delete;
    FramesOfTheStroke& operator=(const FramesOfTheStroke&) = delete;

    std::vector<Seen> since(std::chrono::steady_clock::time_point from) {
        const std::lock_guard lock(mutex_);
        std::vector<Seen> seen;
        for (const Seen& frame : seen_)
            if (frame.at >= from) seen.push_back(frame);
        return seen;
    }
    std::uint64_t skipped() {
        const std::lock_guard lock(mutex_);
        return skipped_;
    }

private:
    static bool hides(const BgrxPicture& picture) {
        const int row = picture.height / 2;
        for (int column = picture.width * 3 / 20; column <= picture.width * 17 / 20; column += 40)
            if (!coloursNear(test::bgrxAt(picture, column, row), test::penLineColour, 16)) return true;
        return false;
    }

    std::unique_ptr<PipeWireFrames> frames_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::uint64_t skipped_ = 0;
    std::thread reader_;
};

// A native window switched to full screen goes over everything the manager
// stacks; the overlay's marks must still show over it in every frame the
// desktop paints, on the way in and on the way back. GNOME Shell's own
// picture of the window's old size, which it lays for a frame over every
// window (the witness too) as the size changes, is counted apart: no window
// can stand above it.
TEST_F(VelloraWaylandTest, OnGnomeTheMarksStayOverANativeWindowTurningFullScreenInEveryFrame) {
    test::ChildProcess native;
    startGnomeUnderANativeWindow(native);
    if (IsSkipped() || HasFatalFailure()) return;
    if (!test::PrivatePipeWire::available()) GTEST_SKIP() << "pipewire is not installed";

    test::ChildProcess pipewire;
    const std::filesystem::path conf = session.folder() / "tools" / "pipewire.conf";
    std::ofstream(conf) << test::PrivatePipeWire::configuration();
    std::filesystem::permissions(conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::others_read);
    ASSERT_TRUE(session.startAsUser(pipewire, {"/usr/bin/pipewire", "-c", conf.string()}));
    const std::string socket = session.value("XDG_RUNTIME_DIR") + "/pipewire-0";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); }, 20)) << pipewire.out();
    test::ChildProcess cast;
    ASSERT_TRUE(session.startAsUser(
        cast, {"/usr/bin/python3", (session.folder() / "tools" / "mutter-screencast.py").string()}));
    ASSERT_TRUE(waitUntil(
        [&] {
            cast.drain(0);
            const std::size_t at = cast.out().find("node ");
            return at != std::string::npos && cast.out().find('\n', at) != std::string::npos;
        },
        30))
        << cast.out() << session.logs();
    const auto node = static_cast<std::uint32_t>(std::stoul(cast.out().substr(cast.out().find("node ") + 5)));
    test::PipeWireLinker linker;
    ASSERT_TRUE(linker.start(test::PrivatePipeWire::connectTo(socket), node));
    std::string error;
    std::unique_ptr<PipeWireFrames> stream =
        PipeWireFrames::open(test::PrivatePipeWire::connectTo(socket), node, error);
    ASSERT_TRUE(stream) << error;

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(guestDrawsAcrossTheMiddle());
    ASSERT_NO_FATAL_FAILURE(closeMainWindowAndSettle());
    test::ChildProcess witness;
    ASSERT_TRUE(session.startAsUser(
        witness,
        {"/usr/bin/python3", (session.folder() / "tools" / "click-logger.py").string(), "--title=witness",
         "--colour=#33cc33",
         "--override-redirect=" + std::to_string(FramesOfTheStroke::witnessX) + "," +
             std::to_string(FramesOfTheStroke::witnessY) + "," + std::to_string(FramesOfTheStroke::witnessSize) + "," +
             std::to_string(FramesOfTheStroke::witnessSize)},
        {"GDK_BACKEND=x11"}));
    ASSERT_TRUE(witness.waitForOutput("ready\n", 30)) << witness.out();
    FramesOfTheStroke frames(std::move(stream));
    const auto whole = [&] {
        const std::vector<FramesOfTheStroke::Seen> seen = frames.since({});
        return !seen.empty() && !seen.back().hidden && seen.back().witnessShows;
    };
    ASSERT_TRUE(waitUntil(whole, 30)) << "the stroke and the witness never showed whole before the switches";

    // The native window starts full screen: each round leaves it and
    // enters it again with F11, as a presenter would.
    int hiddenFrames = 0;
    int underEverything = 0;
    int allFrames = 0;
    std::string where;
    std::string whereUnderEverything;
    for (int round = 0; round < 3; ++round) {
        for (const char* state : {"off", "on"}) {
            const std::string said = std::string("fullscreen ") + state + "\n";
            native.drain(0);
            const std::size_t before = native.out().size();
            const auto from = std::chrono::steady_clock::now();
            // A key of mutter's remote desktop, a new device each time, is
            // now and then lost before any window hears it: pressed again,
            // as a person would.
            bool heard = false;
            for (int press = 0; press < 3 && !heard; ++press) {
                ASSERT_TRUE(session.remoteDesktop({"key", "0xffc8"})) << session.failure;
                heard = waitUntil(
                    [&] {
                        native.drain(0);
                        return native.out().find("key F11\n", before) != std::string::npos;
                    },
                    3);
            }
            ASSERT_TRUE(heard) << "the native window never heard F11:\n" << native.out().substr(before);
            ASSERT_TRUE(waitUntil(
                [&] {
                    native.drain(0);
                    return native.out().find(said, before) != std::string::npos;
                },
                10))
                << "the native window did not turn full screen " << state << ":\n"
                << native.out().substr(before);
            const auto switched = std::chrono::steady_clock::now();
            // The desktop's own effect of the switch, and what mutter
            // restacks once the window's new size comes, end well within this.
            waitUntil([] { return false; }, 1.5);
            for (const FramesOfTheStroke::Seen& frame : frames.since(from)) {
                ++allFrames;
                if (!frame.hidden) continue;
                const std::string when =
                    std::string(" [") + state + " " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(frame.at - switched).count()) +
                    " ms]";
                ++(frame.witnessShows ? hiddenFrames : underEverything);
                (frame.witnessShows ? where : whereUnderEverything) += when;
            }
            EXPECT_TRUE(whole()) << "after full screen " << state
                                 << ", the stroke or the witness stayed hidden in the latest frame";
        }
    }
    std::printf(
        "of %d frames, %d hid part of the stroke while the witness showed, %d hid both:%s (%llu pictures replaced "
        "before they were read)\n",
        allFrames, hiddenFrames, underEverything, whereUnderEverything.c_str(),
        static_cast<unsigned long long>(frames.skipped()));
    EXPECT_GT(allFrames, 0);
    EXPECT_EQ(hiddenFrames, 0) << "frames with part of the stroke hidden while the witness showed, by when the native "
                                  "window said it had switched:"
                               << where;
    stopProgram();
}

// GNOME hears keys for every app only through its own custom keyboard
// shortcuts, which gsd-media-keys grabs from the shell and answers by running
// their commands. Once Vellora's are added there the way Settings adds them,
// Ctrl+Alt+Super+D brings hidden drawings back and hides them again while a
// native window has the keyboard, and that window never hears the keys.
TEST_F(VelloraWaylandTest, OnGnomeTheDesktopsOwnShortcutsWorkWhileANativeWindowHasTheKeyboard) {
    if (::access(WaylandSession::mediaKeysProgram, X_OK) != 0)
        GTEST_SKIP() << "gnome-settings-daemon is not installed (scripts/install-deps.sh)";
    if (::access(VELLORA_BUILD_DIR "/tests/gnome-custom-shortcuts", X_OK) != 0)
        GTEST_SKIP() << "gnome-custom-shortcuts was not built";
    startDesktop(Desktop::gnome);
    if (IsSkipped() || HasFatalFailure()) return;
    test::ChildProcess mediaKeys;
    ASSERT_TRUE(session.startMediaKeys(mediaKeys)) << session.failure;
    test::ChildProcess native;
    ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, true, "native"))
        << native.out() << session.logs();
    ASSERT_NO_FATAL_FAILURE(launchAsDesktopUser());
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    // The presenter hid the drawings to use a native app, and clicked it:
    // it has the keyboard (a desktop just started may drop a first click).
    const std::vector<std::string> quiet{"LSAN_OPTIONS=exitcode=0"};
    const test::Finished hidden =
        session.runAsUser({test::velloraProgram().string(), "--action", "toggle-drawings"}, quiet);
    ASSERT_EQ(hidden.status, 0) << hidden.out << hidden.err << vellora.output();
    ASSERT_TRUE(waitUntil([&] { return !x.viewableWindowNamed("Vellora drawing").has_value(); }, 30))
        << vellora.output();
    int focused = 0;
    for (int attempt = 0; attempt < 3 && focused == 0; ++attempt)
        focused = clicksReaching(native, {{screenWidth / 2, screenHeight / 4}});
    ASSERT_EQ(focused, 1) << native.out() << session.failure;
    ASSERT_TRUE(session.remoteDesktop({"key", "0x61"})) << session.failure;
    ASSERT_TRUE(waitUntil(
        [&] {
            native.drain(0);
            return native.out().find("key a\n") != std::string::npos;
        },
        10))
        << "the native window did not get the keyboard:\n"
        << native.out();

    const int grabsBefore = WaylandSession::grabsDone(mediaKeys);
    const test::Finished added = session.runAsUser(
        {(session.folder() / "tools" / "gnome-custom-shortcuts").string(), "add", test::velloraProgram().string()});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    // The daemon hears of the new entries from dconf and grabs their keys.
    ASSERT_TRUE(waitUntil([&] { return WaylandSession::grabsDone(mediaKeys) > grabsBefore; }, 30))
        << "gsd-media-keys did not take the new shortcuts";

    // Control_L, Alt_L, Super_L and d, held down together.
    const std::string ctrlAltSuperD = "0xffe3,0xffe9,0xffeb,0x64";
    ASSERT_TRUE(session.remoteDesktop({"chord", ctrlAltSuperD})) << session.failure;
    EXPECT_TRUE(waitUntil([&] { return x.viewableWindowNamed("Vellora drawing").has_value(); }, 60))
        << "the shortcut did not bring the drawings back\n"
        << vellora.output() << "\n--- gsd-media-keys\n"
        << WaylandSession::tail(mediaKeys) << session.logs();
    ASSERT_TRUE(session.remoteDesktop({"chord", ctrlAltSuperD})) << session.failure;
    EXPECT_TRUE(waitUntil([&] { return !x.viewableWindowNamed("Vellora drawing").has_value(); }, 60))
        << "the shortcut did not hide the drawings again\n"
        << vellora.output() << "\n--- gsd-media-keys\n"
        << WaylandSession::tail(mediaKeys) << session.logs();
    native.drain(0);
    EXPECT_EQ(native.out().find("key d"), std::string::npos) << "the native window heard the shortcut:\n"
                                                             << native.out();
    stopProgram();
}

// Desktops that offer layer-shell: sway reads no X11 input shape, and KWin's
// XWayland keeps the pointer for a full-screen X window whatever its shape.
// The overlay reaches the screen there through the desktop's overlay layer,
// its marks in their place over the native window (read off the screen with
// grim on sway, KWin's own screenshots on KDE), and clicks away from them
// reach that window, and an X11 window beside it.
class VelloraLayerDesktopTest : public VelloraWaylandTest, public ::testing::WithParamInterface<Desktop> {};

TEST_P(VelloraLayerDesktopTest, ClicksAwayFromTheMarksReachNativeAndX11Windows) {
    startDesktop(GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    test::ChildProcess native;
    // Alone on the workspace, sway gives it the whole screen; KWin is told to.
    ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, desktop == Desktop::kde, "native"))
        << native.out() << session.logs();
    ASSERT_EQ(clicksReaching(native, {{screenWidth / 2, screenHeight / 4}}), 1) << native.out() << session.failure;

    test::WaylandSession::Screenshot before;
    ASSERT_TRUE(session.screenshot(before)) << session.failure;

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    ASSERT_NO_FATAL_FAILURE(guestDrawsAcrossTheMiddle());

    // The line runs along the middle row from a tenth to nine tenths of the
    // width; above it and beyond its ends the native window shows.
    const int middle = screenHeight / 2;
    test::WaylandSession::Screenshot shot;
    EXPECT_TRUE(waitUntil([&] { return strokeShows(shot); }, 30))
        << "the stroke never showed on the screen: " << std::hex << shot.at(screenWidth / 2, middle) << "\n"
        << session.failure << vellora.output();
    for (const auto& [px, py] : awayFromTheMarks)
        EXPECT_EQ(shot.at(px, py), before.at(px, py)) << "the window is hidden at " << px << "," << py;
    EXPECT_EQ(shot.at(screenWidth / 20, middle), before.at(screenWidth / 20, middle)) << "the stroke is out of place";
    EXPECT_FALSE(x.viewableWindowNamed("Vellora drawing").has_value())
        << "the X11 overlay shows, taking every click meant for native windows";

    EXPECT_EQ(clicksReaching(native, awayFromTheMarks), 3)
        << "clicks away from the marks did not reach the native window:\n"
        << native.out();

    // A second window: sway gives it the right half of the screen, KWin puts
    // it on top of the full-screen one.
    test::ChildProcess x11;
    ASSERT_TRUE(session.startClickLogger(x11, WaylandSession::Toolkit::x11, false, "x11")) << x11.out();
    const std::pair<int, int> onX11 =
        desktop == Desktop::sway ? std::pair{screenWidth * 3 / 4, screenHeight / 4} : x11WindowCentre("x11");
    EXPECT_EQ(clicksReaching(x11, {onX11}), 1) << "the X11 window got no click:\n" << x11.out();
    stopProgram();
}

// The desktop runs the command bound to a key, whatever window has the
// keyboard: on sway the line Settings shows for a `bindsym`, on KDE a custom
// shortcut as System Settings adds one ("Add Command": a desktop file whose
// Exec is the command, its key held by KWin's global shortcuts). It toggles
// the drawings while a native window is in front, and that window never
// hears the key. The desktop runs commands as its own user, which cannot
// reach a program the test runs as root; the bound command is then run by
// the test as the program's user, exactly as the desktop was asked to run it.
TEST_P(VelloraLayerDesktopTest, TheKeysBoundInTheDesktopToggleTheDrawingsWhileANativeWindowHasTheKeyboard) {
    if (GetParam() == Desktop::sway && test::findProgram("wtype").empty())
        GTEST_SKIP() << "wtype is not installed (scripts/install-deps.sh)";
    startDesktop(GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    const std::filesystem::path commandFile = session.folder() / "home" / "bound-command";
    const std::filesystem::path relay = session.folder() / "tools" / "bound-command.sh";
    test::writeFile(relay,
                    "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >\"$HOME/bound-command.part\"\n"
                    "mv \"$HOME/bound-command.part\" \"$HOME/bound-command\"\n");
    std::filesystem::permissions(relay, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    // The command Settings names, with the relay where the program's path
    // goes, bound to Ctrl+Alt+Super+D.
    const std::string command = relay.string() + " --action toggle-drawings";
    if (desktop == Desktop::sway) {
        const test::Finished bound = session.swaymsg({"bindsym Ctrl+Mod1+Mod4+d exec " + command});
        ASSERT_EQ(bound.status, 0) << bound.out << bound.err;
    } else {
        ASSERT_TRUE(session.bindCommandInKde("vellora-toggle-drawings", command, "Ctrl+Alt+Meta+D")) << session.failure;
    }

    test::ChildProcess native;
    ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, desktop == Desktop::kde, "native"))
        << native.out() << session.logs();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    ASSERT_NO_FATAL_FAILURE(guestDrawsAcrossTheMiddle());
    test::WaylandSession::Screenshot shot;
    ASSERT_TRUE(waitUntil([&] { return strokeShows(shot); }, 30)) << "the stroke never showed\n"
                                                                  << session.failure << vellora.output();

    // The presenter clicks the native window, which takes the keyboard: a
    // key typed there reaches it (a desktop under load may drop the first
    // key of a new virtual keyboard, so it tries again).
    const auto typeKeys = [&](const std::vector<std::string>& wtype, const std::vector<int>& kwinKeys) {
        if (desktop == Desktop::kde) return session.chord(kwinKeys);
        test::ChildProcess keys;
        std::vector<std::string> argv{"wtype"};
        argv.insert(argv.end(), wtype.begin(), wtype.end());
        if (!session.startAsUser(keys, argv)) return false;
        const std::optional<int> status = keys.waitExit(30);
        session.failure = "wtype failed: " + keys.out();
        return status == 0;
    };
    constexpr int keyA = 30;
    if (desktop == Desktop::sway) {
        // sway says which window has the keyboard; a key typed through a new
        // virtual keyboard may be lost while the window takes its keymap.
        ASSERT_TRUE(session.click(screenWidth / 2, screenHeight / 4)) << session.failure;
        const auto focusedName = [&] {
            const test::Finished tree = session.swaymsg({"-t", "get_tree"});
            const auto parsed = json::parse(tree.out);
            std::string name;
            const std::function<void(const Json&)> walk = [&](const Json& node) {
                if (node.value("focused", false)) name = node.value("name", "");
                for (const char* children : {"nodes", "floating_nodes"})
                    if (node.contains(children))
                        for (const Json& child : node[children]) walk(child);
            };
            if (parsed) walk(*parsed);
            return name;
        };
        ASSERT_TRUE(waitUntil([&] { return focusedName() == "native"; }, 10))
            << "the native window does not have the keyboard: " << focusedName();
    } else {
        bool typed = false;
        for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
            ASSERT_TRUE(session.click(screenWidth / 2, screenHeight / 4)) << session.failure;
            ASSERT_TRUE(typeKeys({"a"}, {keyA})) << session.failure;
            typed = waitUntil(
                [&] {
                    native.drain(0);
                    return native.out().find("key a\n") != std::string::npos;
                },
                10);
        }
        ASSERT_TRUE(typed) << "the native window did not get the keyboard:\n" << native.out();
    }

    constexpr int leftCtrl = 29, leftAlt = 56, leftMeta = 125, keyD = 32;
    for (const bool shownAfter : {false, true}) {
        std::error_code error;
        std::filesystem::remove(commandFile, error);
        ASSERT_TRUE(typeKeys({"-M", "ctrl", "-M", "alt", "-M", "logo", "d", "-m", "logo", "-m", "alt", "-m", "ctrl"},
                             {leftCtrl, leftAlt, leftMeta, keyD}))
            << session.failure;
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(commandFile); }, 10))
            << "the desktop ran no command for the keys\n"
            << session.logs();
        std::vector<std::string> argv;
        {
            std::ifstream in(commandFile);
            for (std::string line; std::getline(in, line);) argv.push_back(line);
        }
        ASSERT_EQ(argv.size(), 3u);
        EXPECT_EQ(argv[0], relay.string());
        test::VelloraProcess command{home.path()};
        command.sessionBus = notifications->address;
        command.extraEnvironment = session.clientEnvironment();
        command.unsetEnvironment = {"QT_QPA_PLATFORM"};
        ASSERT_TRUE(command.start({argv[1], argv[2]}));
        const auto status = command.waitForExit(60);
        ASSERT_TRUE(status && WIFEXITED(*status)) << command.output();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << command.output();
        if (shownAfter) {
            EXPECT_TRUE(waitUntil([&] { return strokeShows(shot); }, 20)) << "the keys did not bring the drawings back";
        } else {
            EXPECT_TRUE(waitUntil([&] { return !strokeShows(shot) && shot.width > 0; }, 20))
                << "the keys did not hide the drawings";
        }
    }
    native.drain(0.2);
    EXPECT_EQ(native.out().find("key d"), std::string::npos) << "the bound keys reached the window too";
    stopProgram();
}

// Two monitors in a Wayland session: XWayland calls them XWAYLAND0 and
// XWAYLAND1, names nobody knows them by. A guest picking the screen to draw
// on sees the desktop's own names for them. The headless desktops' monitors
// are all of one model, so their connectors tell them apart.
class VelloraMonitorNamesTest : public VelloraWaylandTest, public ::testing::WithParamInterface<Desktop> {};

TEST_P(VelloraMonitorNamesTest, AGuestSeesTheMonitorsByTheDesktopsNames) {
    session.monitors = 2;
    startDesktop(GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(launch());
    Guest guest;
    ASSERT_NO_FATAL_FAILURE(guestJoins(guest));
    const auto state = test::httpGet(port, "/plain/api/state?client=b1&t=" + guest.token, guest.headers);
    const auto parsed = json::parse(state.body);
    ASSERT_TRUE(parsed && parsed->contains("screens")) << state.status << " " << state.body;
    std::vector<std::string> names;
    for (const Json& screen : (*parsed)["screens"]) names.push_back(screen.value("name", ""));
    std::sort(names.begin(), names.end());
    const std::vector<std::string> wanted =
        GetParam() == Desktop::sway ? std::vector<std::string>{"External · headless (HEADLESS-1) (1920 × 1080)",
                                                               "External · headless (HEADLESS-2) (1920 × 1080)"}
                                    : std::vector<std::string>{"External · MetaVirtualMonitor (Meta-0) (1920 × 1080)",
                                                               "External · MetaVirtualMonitor (Meta-1) (1920 × 1080)"};
    EXPECT_EQ(names, wanted);
    stopProgram();
}

INSTANTIATE_TEST_SUITE_P(OnSwayAndGnome, VelloraMonitorNamesTest, ::testing::Values(Desktop::sway, Desktop::gnome),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param == Desktop::sway ? "sway" : "gnome");
                         });

INSTANTIATE_TEST_SUITE_P(OnSwayAndKde, VelloraLayerDesktopTest, ::testing::Values(Desktop::sway, Desktop::kde),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param == Desktop::sway ? "sway" : "kde");
                         });

}  // namespace
}  // namespace vel
