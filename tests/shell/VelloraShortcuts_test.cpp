// The real program's system-wide keys on a private X server, pressed with
// XTest: Control+Alt+Super+W opens the whiteboard over every window, Escape
// closes it again, and a shortcut another program already holds is named on
// standard error while the others still work.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VelloraProcess.h"

// clang-format off
#include "support/XServer.h"
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::XServer;

constexpr unsigned long belowColour = 0x336699;
constexpr unsigned long boardColour = 0xFFFFFF;
// A program built with sanitizers on a busy machine starts slowly; this is
// only how long a test that fails waits before it says so.
constexpr double limitSeconds = 120;

std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", value);
    return text;
}

TEST(VelloraShortcutsTest, TheWhiteboardComesWithItsShortcutAndGoesWithEscape) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    ASSERT_TRUE(std::filesystem::exists(test::velloraProgram())) << test::velloraProgram();
    XServer x;
    ASSERT_TRUE(x.start()) << x.failure;
    ASSERT_TRUE(x.startCompositor()) << x.failure;
    x.plainWindow(0, 0, XServer::width, XServer::height, belowColour);
    // Right of the main window, which opens at launch at the top left.
    constexpr int probeX = XServer::width - 80;
    constexpr int probeY = XServer::height / 2;
    ASSERT_TRUE(x.waitFor([&] { return x.pixel(probeX, probeY) == belowColour; }));

    // Another program holds Control+Alt+Super+Z before Vellora starts.
    const auto code = [&](KeySym sym) { return XKeysymToKeycode(x.display, sym); };
    const std::vector<KeyCode> modifiers = {code(XK_Control_L), code(XK_Alt_L), code(XK_Super_L)};
    XGrabKey(x.display, code(XK_z), ControlMask | Mod1Mask | Mod4Mask, x.root, False, GrabModeAsync, GrabModeAsync);
    XSync(x.display, False);
    const auto press = [&](std::vector<KeyCode> keys) {
        for (KeyCode key : keys) XTestFakeKeyEvent(x.display, key, True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(x.display, *it, False, CurrentTime);
        XSync(x.display, False);
    };

    test::TempDir home;
    test::VelloraProcess vellora(home.path());
    vellora.extraEnvironment = {"DISPLAY=" + x.name, "QT_QPA_PLATFORM=xcb"};
    const std::uint16_t port = test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(vellora.start({"--port", std::to_string(port)}));
    ASSERT_TRUE(x.waitFor([&] { return x.viewableWindowNamed("Vellora drawing").has_value() || vellora.exited(); }, {},
                          {}, limitSeconds))
        << vellora.output();
    ASSERT_FALSE(vellora.exited()) << vellora.output();
    // The refusal is said once every other key is held, so the keys may be
    // pressed as soon as it shows.
    ASSERT_TRUE(x.waitFor([&] {
        return vellora.output().find("shortcut Ctrl+Alt+Super+Z refused: 10\n") != std::string::npos;
    })) << vellora.output();

    // With Num Lock on, as on many keyboards.
    press({code(XK_Num_Lock)});
    std::vector<KeyCode> whiteboard = modifiers;
    whiteboard.push_back(code(XK_w));
    press(whiteboard);
    EXPECT_TRUE(x.waitFor([&] { return x.pixel(probeX, probeY) == boardColour; }, {}, {}, limitSeconds))
        << hex(x.pixel(probeX, probeY)) << "\n"
        << vellora.output();

    press({code(XK_Escape)});
    EXPECT_TRUE(x.waitFor([&] { return x.pixel(probeX, probeY) == belowColour; }, {}, {}, limitSeconds))
        << hex(x.pixel(probeX, probeY)) << "\n"
        << vellora.output();

    const std::optional<int> status = vellora.stop(SIGTERM, limitSeconds);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << vellora.output();
}

}  // namespace
}  // namespace vel
