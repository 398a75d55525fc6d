#pragma once

// The real program on a private X server of the test's own, as a presenter
// runs it: its windows on that screen, its requests on the notification
// server of a private session bus, and the test's Qt loop turning while the
// test waits, so that the server answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NotificationSession.h"
#include "VelloraProcess.h"
#include "support/QtTestLoop.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel::test {

class VelloraOnXTest : public ::testing::Test {
protected:
    enum class Compositor { none, picom };

    // Skips where the X server (with a compositor when asked) or a private
    // bus cannot run here, then starts the X server.
    void startX(Compositor compositor = Compositor::none) {
        if (auto why = test::XServer::missing()) GTEST_SKIP() << *why;
        if (compositor == Compositor::picom) {
            if (auto why = test::XServer::missingCompositor()) GTEST_SKIP() << *why;
        }
        if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(std::filesystem::exists(velloraProgram())) << velloraProgram();
        qtApp();
        ASSERT_TRUE(x.start()) << x.failure;
        if (compositor == Compositor::picom) {
            ASSERT_TRUE(x.startCompositor()) << x.failure;
        }
    }

    // Starts the X server without a compositor and openbox on it, as a
    // plain desktop has them; skips where openbox cannot run here.
    void startXUnderOpenbox() {
        if (auto why = test::WindowManager::missing(test::Manager::openbox)) GTEST_SKIP() << *why;
        startX(Compositor::none);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(manager.start(x, test::Manager::openbox)) << manager.failure;
    }

    // The note of the first close has a test of its own; elsewhere closing
    // the main window only hides it.
    void closeNoteAlreadyShown() {
        std::filesystem::create_directories(home.path() / "config" / "vellora");
        std::ofstream(home.path() / "config" / "vellora" / "settings.json") << R"({"closeNoteShown": true})";
    }

    // Starts the session bus (which may start `activatable` services on
    // demand) with its notification server, then the program on the X server
    // with `arguments` after its port, and waits until it listens.
    void launch(const std::vector<std::string>& arguments = {},
                const std::vector<std::filesystem::path>& activatable = {}) {
        session = std::make_unique<NotificationSession>(activatable);
        ASSERT_TRUE(session->start());
        vellora.sessionBus = session->address;
        vellora.extraEnvironment = {"DISPLAY=" + x.name, "QT_QPA_PLATFORM=xcb"};
        port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        std::vector<std::string> all = {"--port", std::to_string(port)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(vellora.start(all));
        ASSERT_TRUE(vellora.waitForPort(port, 30, turn)) << vellora.output();
    }

    // Waits until the program shows its overlay and its main window (as a
    // client of the window manager); `onEvent` sees the X events meanwhile.
    void waitForWindows(const std::function<void(const XEvent&)>& onEvent = {}) {
        ASSERT_TRUE(x.waitFor([&] { return (overlay = x.viewableWindowNamed("Vellora drawing")).has_value(); }, onEvent,
                              turn, 30))
            << "the program showed no overlay\n"
            << vellora.output();
        ASSERT_TRUE(
            x.waitFor([&] { return (mainWindow = x.managedWindowNamed("Vellora")).has_value(); }, onEvent, turn, 30))
            << "the program showed no main window";
    }

    FakeNotificationServer& notifications() { return *session->server; }

    // One short turn of the test's Qt loop.
    static void turn() {
        runLoopUntil([] { return false; }, 0.02);
    }

    test::XServer x;
    // Only when started; it ends before the X server does.
    test::WindowManager manager;
    std::unique_ptr<NotificationSession> session;
    TempDir home;
    // Declared last, so the program ends before its bus and screen go.
    VelloraProcess vellora{home.path()};
    std::uint16_t port = 0;
    // Once waitForWindows() found them.
    std::optional<Window> overlay;
    std::optional<Window> mainWindow;
};

}  // namespace vel::test
