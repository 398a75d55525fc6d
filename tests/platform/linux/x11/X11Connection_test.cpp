// The main thread's X adapters on one connection, as the program runs them,
// against a real Xvfb: each keeps the root events it asked for while the
// others come, change theirs and go; the two key sets and the pointer's two
// users each get their own events and only those.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "platform/linux/x11/X11Screens.h"

// clang-format off
#include "support/XServer.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::XServer;

class X11ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
        connection = X11Connection::open(server.name);
        ASSERT_NE(connection, nullptr);
        connection->pumpOn(loop);
    }
    void TearDown() override {
        if (connection) connection->stopPump();
    }

    bool turnUntil(const std::function<bool()>& done) {
        return server.waitFor(done, {}, [this] { loop.runOnce(0.02); });
    }
    // Turns the loop a few times, for what must not happen.
    void settle() {
        XSync(server.display, False);
        for (int i = 0; i < 10; ++i) loop.runOnce(0.02);
    }
    void switchDesktop(long desktop) {
        XChangeProperty(server.display, server.root, XInternAtom(server.display, "_NET_CURRENT_DESKTOP", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSync(server.display, False);
    }
    KeyCode code(KeySym sym) const { return XKeysymToKeycode(server.display, sym); }
    void key(KeySym sym, bool down) { XTestFakeKeyEvent(server.display, code(sym), down, CurrentTime); }
    void chord(const std::vector<KeySym>& keys) {
        for (KeySym k : keys) key(k, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*it, false);
        XSync(server.display, False);
    }

    SystemClock clock;
    PollLoop loop{clock};
    XServer server;
    std::shared_ptr<X11Connection> connection;
};

GlobalHotKeysPort::Actions recording(HotKeySet set, std::vector<std::uint32_t>& into) {
    GlobalHotKeysPort::Actions actions;
    for (const HotKeyRow& row : hotKeyRows(set)) actions[row.id] = [&into, id = row.id] { into.push_back(id); };
    return actions;
}

TEST_F(X11ConnectionTest, TheScreensHearWorkspaceSwitchesWhateverTheOverlayWatches) {
    std::unique_ptr<X11Screens> screens = X11Screens::open(loop, connection);
    ASSERT_NE(screens, nullptr);
    std::unique_ptr<X11OverlaySupport> support = X11OverlaySupport::open(connection);
    ASSERT_NE(support, nullptr);
    int spaces = 0;
    screens->onActiveSpaceChanged.listen([&] { ++spaces; });

    // While the overlay follows the stacking, both are served: a window
    // shown over a kept one is put back under it, and a switch is heard.
    support->followStacking(loop);
    const Window kept = server.plainWindow(0, 0, 100, 100, 0xFF0000);
    support->keepOnTop(kept, OverlayWindowSystem::Layer::overlay);
    XSetWindowAttributes attributes{};
    const Window later = XCreateWindow(server.display, server.root, 0, 0, 50, 50, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, 0, &attributes);
    XMapRaised(server.display, later);
    XSync(server.display, False);
    const auto keptOnTop = [&] {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(server.display, server.root, &rootReturn, &parent, &children, &count);
        const bool top = count > 0 && children[count - 1] == kept;
        if (children) XFree(children);
        return top;
    };
    EXPECT_TRUE(turnUntil(keptOnTop));
    switchDesktop(1);
    EXPECT_TRUE(turnUntil([&] { return spaces == 1; }));

    // The overlay stops, then goes: the screens' own events stay selected.
    support->stopFollowingStacking();
    switchDesktop(2);
    EXPECT_TRUE(turnUntil([&] { return spaces == 2; }));
    support.reset();
    switchDesktop(3);
    EXPECT_TRUE(turnUntil([&] { return spaces == 3; }));

    // Screens gone too: nothing is selected on the root any more.
    screens.reset();
    EXPECT_EQ(connection->rootEvents(), NoEventMask);
    // The server has done what the shared connection sent before this
    // connection asks.
    XSync(connection->display(), False);
    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(server.display, server.root, &rootAttributes);
    EXPECT_EQ(rootAttributes.all_event_masks & (PropertyChangeMask | SubstructureNotifyMask), NoEventMask);
}

TEST_F(X11ConnectionTest, ShortcutsAndEscapeEachRunOnlyTheirOwnKeys) {
    std::unique_ptr<X11GlobalHotKeys> shortcuts = X11GlobalHotKeys::open(loop, connection);
    std::unique_ptr<X11GlobalHotKeys> escape = X11GlobalHotKeys::open(loop, connection);
    ASSERT_NE(shortcuts, nullptr);
    ASSERT_NE(escape, nullptr);
    std::vector<std::uint32_t> fired;
    std::vector<std::uint32_t> escapes;
    shortcuts->registerKeys(HotKeySet::shortcuts, recording(HotKeySet::shortcuts, fired));
    escape->registerKeys(HotKeySet::escape, recording(HotKeySet::escape, escapes));
    ASSERT_EQ(escape->heldIds(), (std::vector<std::uint32_t>{1}));

    chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_d});
    ASSERT_TRUE(turnUntil([&] { return fired.size() == 1; }));
    chord({XK_Escape});
    ASSERT_TRUE(turnUntil([&] { return escapes.size() == 1; }));
    settle();
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(escapes, (std::vector<std::uint32_t>{1}));

    // A shortcut held while the server repeats it, and Escape pressed
    // meanwhile: the server sends both to the active shortcut grab, so the
    // shortcut runs once and Escape not at all.
    XAutoRepeatOn(server.display);
    ASSERT_TRUE(XkbSetAutoRepeatRate(server.display, XkbUseCoreKbd, 5, 5));
    for (KeySym k : {XK_Control_L, XK_Alt_L, XK_Super_L, XK_z}) key(k, true);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return shortcuts->repeatsSeen() >= 3; }));
    XAutoRepeatOff(server.display);
    key(XK_Escape, true);
    key(XK_Escape, false);
    for (KeySym k : {XK_z, XK_Super_L, XK_Alt_L, XK_Control_L}) key(k, false);
    XSync(server.display, False);
    settle();
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(escapes, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(escape->repeatsSeen(), 0u);

    // Each set is ready for its next press: neither kept the other's keys
    // as still down.
    chord({XK_Escape});
    chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_d});
    EXPECT_TRUE(turnUntil([&] { return escapes.size() == 2 && fired.size() == 3; }));

    // A keyboard map change reaches both sets.
    const unsigned shortcutChanges = shortcuts->keyboardChanges();
    const unsigned escapeChanges = escape->keyboardChanges();
    KeySym same = XK_F20;
    XChangeKeyboardMapping(server.display, code(XK_F12), 1, &same, 1);
    XSync(server.display, False);
    EXPECT_TRUE(turnUntil(
        [&] { return shortcuts->keyboardChanges() > shortcutChanges && escape->keyboardChanges() > escapeChanges; }));

    // Once the escape set goes, Escape is free and the shortcuts still work.
    escape.reset();
    chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_d});
    EXPECT_TRUE(turnUntil([&] { return fired.size() == 4; }));
}

TEST_F(X11ConnectionTest, TheWheelGrabAndThePointerCatcherEachGetTheirOwnButtons) {
    std::unique_ptr<X11Screens> screens = X11Screens::open(loop, connection);
    ASSERT_NE(screens, nullptr);
    std::unique_ptr<X11OverlaySupport> support = X11OverlaySupport::open(connection);
    ASSERT_NE(support, nullptr);
    support->followStacking(loop);
    std::vector<double> scrolls;
    ASSERT_TRUE(screens->grabScrollWheel([&](double amount) {
        scrolls.push_back(amount);
        return true;
    }));
    std::vector<std::pair<OverlayWindowSystem::PointerPhase, double>> phases;
    support->takePointer(100, 100, 400, 300, [&](OverlayWindowSystem::PointerPhase phase, double x, double) {
        phases.emplace_back(phase, x);
    });

    XTestFakeMotionEvent(server.display, 0, 200, 200, CurrentTime);
    XTestFakeButtonEvent(server.display, Button4, True, CurrentTime);
    XTestFakeButtonEvent(server.display, Button4, False, CurrentTime);
    XTestFakeButtonEvent(server.display, Button5, True, CurrentTime);
    XTestFakeButtonEvent(server.display, Button5, False, CurrentTime);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return scrolls.size() == 2; }));
    EXPECT_EQ(scrolls, (std::vector<double>{1.0, -1.0}));

    XTestFakeButtonEvent(server.display, Button1, True, CurrentTime);
    XTestFakeMotionEvent(server.display, 0, 250, 200, CurrentTime);
    XTestFakeButtonEvent(server.display, Button1, False, CurrentTime);
    XSync(server.display, False);
    ASSERT_TRUE(turnUntil([&] { return phases.size() == 3; }));
    EXPECT_EQ(phases, (std::vector<std::pair<OverlayWindowSystem::PointerPhase, double>>{
                          {OverlayWindowSystem::PointerPhase::press, 100},
                          {OverlayWindowSystem::PointerPhase::drag, 150},
                          {OverlayWindowSystem::PointerPhase::release, 150}}));
    EXPECT_EQ(scrolls.size(), 2u);

    // Without the grab, a wheel over the catcher is no scroll, and the
    // pointer is not left frozen waiting for one.
    screens->releaseScrollWheel();
    XTestFakeButtonEvent(server.display, Button4, True, CurrentTime);
    XTestFakeButtonEvent(server.display, Button4, False, CurrentTime);
    XTestFakeButtonEvent(server.display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(server.display, Button1, False, CurrentTime);
    XSync(server.display, False);
    EXPECT_TRUE(turnUntil([&] { return phases.size() == 5; }));
    EXPECT_EQ(scrolls.size(), 2u);
}

}  // namespace
}  // namespace vel
