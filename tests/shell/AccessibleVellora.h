#pragma once

// The real Vellora as a screen reader meets it: the program runs as a child
// on a private X server of the test's own and registers on a private AT-SPI
// bus, where the test reads and drives its windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramPhone.h"
#include "VelloraProcess.h"
#include "support/AtSpi.h"
#include "support/QtTestLoop.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel::test {

class AccessibleVelloraTest : public ::testing::Test {
protected:
    // Starts the X server and the accessibility bus, then the program with
    // `arguments` after its port; skips where either cannot run here.
    void launch(const std::vector<std::string>& arguments = {}) {
        if (auto why = test::XServer::missing()) GTEST_SKIP() << *why;
        if (auto why = test::AtSpi::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(std::filesystem::exists(velloraProgram())) << velloraProgram();
        ASSERT_TRUE(x_.start()) << x_.failure;
        ASSERT_TRUE(atspi_.start()) << atspi_.failure;
        beforeLaunch();
        if (HasFatalFailure() || IsSkipped()) return;
        std::vector<std::string> environment{"DISPLAY=" + x_.name, "QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND=software"};
        environment.insert(environment.end(), environment_.begin(), environment_.end());
        vellora_.extraEnvironment = atspi_.environment(environment);
        port_ = freeLoopbackPort();
        ASSERT_NE(port_, 0);
        std::vector<std::string> all = {"--port", std::to_string(port_)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(vellora_.start(all));
        ASSERT_TRUE(vellora_.waitForPort(port_, 30, turn)) << vellora_.output();
        const auto app = atspi_.application("Vellora");
        ASSERT_TRUE(app) << "the program never registered on the accessibility bus\n" << vellora_.output();
        app_ = *app;
    }

    // The X server as the program finds it at launch.
    virtual void beforeLaunch() {}

    // Chooses Vellora > Settings… in the main window's menu bar; the settings
    // window once it is there.
    std::optional<test::AtSpiNode> openSettingsFromMenu() {
        if (!atspi_.choose(app_, "Vellora", "Settings\u2026")) return std::nullopt;
        return atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora Settings");
    }

    // Goes to the settings tab named `name`.
    bool goTo(const test::AtSpiNode& window, const char* name) {
        const auto tab = atspi_.find(window, ATSPI_ROLE_PAGE_TAB, name);
        return tab && atspi_.press(*tab);
    }

    // A phone on the encrypted channel that the presenter allows in the main
    // window, where "Always allow this device" is on unless switched off.
    std::unique_ptr<ProgramPhone> phoneAllowedInTheWindow() {
        auto phone = waitingProgramPhone(vellora_, port_);
        if (!phone) return nullptr;
        const auto card = atspi_.find(app_, ATSPI_ROLE_PANEL, "Ann's Phone wants to draw");
        const auto allow = card ? atspi_.find(*card, ATSPI_ROLE_PUSH_BUTTON, "Allow") : std::nullopt;
        if (!allow || !atspi_.press(*allow)) {
            ADD_FAILURE() << "no request with an Allow button in the window\n" << vellora_.output();
            return nullptr;
        }
        if (!test::AtSpi::waitFor([&] { return phone->admission() == "approved"; }, 20)) {
            ADD_FAILURE() << "the phone allowed in the window was not let in\n" << vellora_.output();
            return nullptr;
        }
        return phone;
    }

    // One short turn of the test's loop, so the bus connections are served
    // while the test waits on the program.
    static void turn() {
        runLoopUntil([] { return false; }, 0.02);
    }

    // More of the program's environment (a Wayland session's variables, a
    // search path), each entry replacing one of the same name.
    std::vector<std::string> environment_;
    test::XServer x_;
    test::AtSpi atspi_;
    TempDir home_;
    VelloraProcess vellora_{home_.path()};
    std::uint16_t port_ = 0;
    test::AtSpiNode app_;
};

}  // namespace vel::test
