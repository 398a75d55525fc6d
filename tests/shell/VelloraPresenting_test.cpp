// The main window's Presenting card driven as a screen reader drives it:
// Vellora runs as a child process on a private X server and registers on a
// private AT-SPI bus. In a Wayland session Live view can't capture the
// screen, and switching it on brings up the help panel with its buttons;
// with the slides remote on, its block shows the banner, the missing
// permission step, the bring-forward switch (stored when flipped) and the way
// to the Permissions tab.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "AccessibleVellora.h"
#include "base/Json.h"
#include "support/AtSpi.h"
#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::AtSpi;

class VelloraPresentingTest : public test::AccessibleVelloraTest {
protected:
    std::filesystem::path settingsFile() const { return home_.path() / "config" / "vellora" / "settings.json"; }

    // The program's stored settings, or null while it has written none.
    Json stored() const {
        if (!std::filesystem::exists(settingsFile())) return Json();
        return json::parse(test::readFile(settingsFile())).value_or(Json());
    }
};

TEST_F(VelloraPresentingTest, InAWaylandSessionLiveViewOffersItsHelpPanelInsteadOfALine) {
    environment_ = {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-vellora-test"};
    launch();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto live = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Live view");
    ASSERT_TRUE(live) << vellora_.output();
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Open Screen Recording Settings", 0.5))
        << "no help before Live view is asked for";

    ASSERT_TRUE(atspi_.toggle(*live));
    const auto settings = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Open Screen Recording Settings");
    ASSERT_TRUE(settings) << "no help panel\n" << vellora_.output();
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Quit & Reopen"));
    EXPECT_TRUE(
        atspi_.find(app_, ATSPI_ROLE_LABEL, "Vellora needs Screen Recording to show your screen on your devices."));
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL, "After you allow it, quit and reopen Vellora."));
    // No desktop has a setting that lets a program capture a Wayland
    // screen: the panel says what to do instead.
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL,
                            "Vellora can see the screen only in an X11 session. If you logged in with Wayland, "
                            "choose an Xorg (X11) session at the login screen, then open Vellora again."));
    // The hub turned the switch back off.
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*live, ATSPI_STATE_CHECKED); }, 20));

    // Pressed, the button keeps the panel (and the program) as they were.
    ASSERT_TRUE(atspi_.press(*settings));
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Quit & Reopen"));
    EXPECT_FALSE(vellora_.exited()) << vellora_.output();
}

TEST_F(VelloraPresentingTest, TheSlidesRemoteBlockShowsWhatToDoAndKeepsTheBringForwardSwitch) {
    std::filesystem::create_directories(settingsFile().parent_path());
    test::writeFile(settingsFile(), R"({"slideRemoteEnabled": true})");
    launch();
    if (IsSkipped() || HasFatalFailure()) return;

    // The banner reads as one line: the headline, then the remote's advice.
    const auto banner = atspi_.find(app_, ATSPI_ROLE_LABEL,
                                    [](const QString& name) { return name.startsWith("Waiting for a slideshow. "); });
    ASSERT_TRUE(banner) << vellora_.output();
    // Nothing here lets the remote read Chrome's tree: the one step missing.
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Allow Google Slides Control\u2026"));
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL, "Only needed for Google Slides in Chrome."));

    const auto forward = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Work in other apps while presenting");
    ASSERT_TRUE(forward) << vellora_.output();
    EXPECT_FALSE(atspi_.hasState(*forward, ATSPI_STATE_CHECKED));
    ASSERT_TRUE(atspi_.toggle(*forward));
    EXPECT_TRUE(AtSpi::waitFor([&] { return stored().value("slideRemoteBringForward", false) == true; }, 20))
        << stored().dump();
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*forward, ATSPI_STATE_CHECKED); }, 20));

    // "Permissions…" opens the settings window on its Permissions tab.
    const auto permissions = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Permissions\u2026");
    ASSERT_TRUE(permissions) << vellora_.output();
    ASSERT_TRUE(atspi_.press(*permissions));
    const auto window = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora Settings");
    ASSERT_TRUE(window) << vellora_.output();
    const auto tab = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "Permissions");
    ASSERT_TRUE(tab);
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*tab, ATSPI_STATE_CHECKED); }, 20));

    // Turned off, the block is its switch alone.
    const auto remote = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Slides remote");
    ASSERT_TRUE(remote);
    ASSERT_TRUE(atspi_.toggle(*remote));
    EXPECT_TRUE(AtSpi::waitFor(
        [&] { return !atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Work in other apps while presenting", 0); }, 20));
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Permissions\u2026", 0));
}

}  // namespace
}  // namespace vel
