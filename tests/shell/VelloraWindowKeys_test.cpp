// The main window driven from the keyboard as a presenter does: Vellora runs
// on a private X server under openbox, the window has the keyboard, and the
// test presses real keys through XTest and reads the outcome over AT-SPI and
// from the window manager. The system-wide shortcuts are off, so every chord
// that acts here acts through the window's own keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AccessibleVellora.h"
#include "VelloraProcess.h"
#include "support/AtSpi.h"

// clang-format off
#include "support/XServer.h"
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;

class VelloraWindowKeysTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override {
        if (auto why = test::WindowManager::missing(test::Manager::openbox)) GTEST_SKIP() << *why;
        std::filesystem::create_directories(home_.path() / "config" / "vellora");
        // The note of the first close has a test of its own; here a close
        // only hides the window, so the next chord finds no note in the way.
        std::ofstream(home_.path() / "config" / "vellora" / "settings.json")
            << R"({"globalShortcutsDisabled": true, "closeNoteShown": true})";
        launch();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(focusMainWindow()) << vellora_.output();
    }
    void beforeLaunch() override { ASSERT_TRUE(manager_.start(x_, test::Manager::openbox)) << manager_.failure; }

    // Brings the main window forward as a pager does and waits until the
    // window manager has given it the keyboard.
    bool focusMainWindow() {
        std::optional<Window> window;
        if (!x_.waitFor([&] { return (window = x_.managedWindowNamed("Vellora")).has_value(); }, {}, turn, 30))
            return false;
        x_.activate(*window, true);
        return x_.waitFor([&] { return x_.activeWindow() == *window; }, {}, turn, 20);
    }

    // A second launch hands over to this copy, which shows its window again.
    void launchAgain() {
        test::VelloraProcess second(home_.path());
        second.extraEnvironment = vellora_.extraEnvironment;
        ASSERT_TRUE(second.start({}));
        ASSERT_TRUE(second.waitForExit(30)) << second.output();
    }

    bool showing(AtspiRole role, const QString& name) {
        const auto node = atspi_.find(app_, role, name, 0);
        return node && atspi_.hasState(*node, ATSPI_STATE_SHOWING);
    }
    bool checked(const QString& name) {
        const auto node = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, name, 0);
        return node && atspi_.hasState(*node, ATSPI_STATE_CHECKED);
    }
    bool mainWindowShown() { return x_.managedWindowNamed("Vellora").has_value(); }

    // The name of the control that has the keyboard focus, or empty.
    QString focusedName() {
        const auto node = atspi_.focused(app_);
        return node ? atspi_.name(*node) : QString();
    }

    test::WindowManager manager_;
};

TEST_F(VelloraWindowKeysTest, TheMenuKeysActWhileTheMainWindowHasTheKeyboard) {
    ASSERT_TRUE(atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Show drawings")) << vellora_.output();
    ASSERT_TRUE(checked("Show drawings"));
    const std::vector<KeySym> presenter = {XK_Control_L, XK_Alt_L, XK_Super_L};
    const auto with = [](std::vector<KeySym> keys, KeySym last) {
        keys.push_back(last);
        return keys;
    };
    struct Case {
        const char* what;
        std::vector<KeySym> keys;
        std::function<bool()> done;
        // Brings the window back to where the next case starts.
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"Ctrl+, opens the settings window",
         {XK_Control_L, XK_comma},
         [&] { return x_.managedWindowNamed("Vellora Settings").has_value(); },
         [&] {
             if (const auto settings = x_.managedWindowNamed("Vellora Settings")) x_.askToClose(*settings);
             x_.waitFor([&] { return !x_.managedWindowNamed("Vellora Settings"); }, {}, turn, 20);
         }},
        {"Alt+V opens the Vellora menu, and Escape closes it",
         {XK_Alt_L, XK_v},
         [&] { return showing(ATSPI_ROLE_MENU_ITEM, "Quit Vellora"); },
         [&] {
             x_.chord({XK_Escape});
             EXPECT_TRUE(AtSpi::waitFor([&] { return !showing(ATSPI_ROLE_MENU_ITEM, "Quit Vellora"); }, 20));
         }},
        {"F10 opens the first menu",
         {XK_F10},
         [&] { return showing(ATSPI_ROLE_MENU_ITEM, "About Vellora"); },
         [&] { x_.chord({XK_Escape}); }},
        {"Ctrl+Alt+Super+D hides the drawings", with(presenter, XK_d), [&] { return !checked("Show drawings"); },
         [&] {
             x_.chord(with(presenter, XK_d));
             EXPECT_TRUE(AtSpi::waitFor([&] { return checked("Show drawings"); }, 20));
         }},
        {"Ctrl+Alt+Super+W opens the whiteboard", with(presenter, XK_w),
         [&] { return atspi_.find(app_, ATSPI_ROLE_LABEL, "Whiteboard is on", 0).has_value(); },
         [&] {
             x_.chord(with(presenter, XK_w));
             EXPECT_TRUE(
                 AtSpi::waitFor([&] { return !atspi_.find(app_, ATSPI_ROLE_LABEL, "Whiteboard is on", 0); }, 20));
         }},
        {"Ctrl+H hides the window",
         {XK_Control_L, XK_h},
         [&] { return !mainWindowShown(); },
         [&] {
             if (!mainWindowShown()) launchAgain();
         }},
        {"Ctrl+W closes the window",
         {XK_Control_L, XK_w},
         [&] { return !mainWindowShown(); },
         [&] {
             if (!mainWindowShown()) launchAgain();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(focusMainWindow()) << vellora_.output();
        x_.chord(c.keys);
        EXPECT_TRUE(x_.waitFor(c.done, {}, turn, 20)) << vellora_.output();
        c.restore();
    }

    // Last: with no device connected Vellora quits without asking.
    ASSERT_TRUE(focusMainWindow());
    x_.chord({XK_Control_L, XK_q});
    const auto status = vellora_.waitForExit(30);
    ASSERT_TRUE(status) << "Ctrl+Q did not quit\n" << vellora_.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << vellora_.output();
}

TEST_F(VelloraWindowKeysTest, TheShortcutsPopoverClosesWithEscapeItsLinkOrAClickThatActsOnNothingElse) {
    // The system-wide shortcuts are off, and the footer says so.
    EXPECT_TRUE(AtSpi::waitFor([&] { return showing(ATSPI_ROLE_LABEL, "Keyboard shortcuts are off"); }, 20))
        << vellora_.output();
    const auto link = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "More shortcuts");
    ASSERT_TRUE(link) << vellora_.output();
    const auto centre = [&](const AtSpiNode& node) {
        const auto box = atspi_.extents(node);
        return box ? std::pair{box->x + box->width / 2, box->y + box->height / 2} : std::pair{-1, -1};
    };
    const auto open = [&] { return showing(ATSPI_ROLE_CHECK_BOX, "Use shortcuts in any app"); };
    const auto [linkX, linkY] = centre(*link);
    ASSERT_GE(linkX, 0);

    x_.click(linkX, linkY);
    ASSERT_TRUE(AtSpi::waitFor(open, 20)) << "the link did not open the popover";
    // Every shortcut's row stays inside the window.
    const auto window = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora");
    ASSERT_TRUE(window);
    const auto frame = atspi_.extents(*window);
    const auto choose = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Choose…");
    ASSERT_TRUE(choose);
    const auto chooseBox = atspi_.extents(*choose);
    ASSERT_TRUE(frame && chooseBox);
    EXPECT_LE(chooseBox->x + chooseBox->width, frame->x + frame->width) << "Choose… spills out of the window";

    x_.chord({XK_Escape});
    EXPECT_TRUE(AtSpi::waitFor([&] { return !open(); }, 20)) << "Escape did not close the popover";

    // Pressing the link again closes it.
    x_.click(linkX, linkY);
    ASSERT_TRUE(AtSpi::waitFor(open, 20));
    x_.click(linkX, linkY);
    EXPECT_TRUE(AtSpi::waitFor([&] { return !open(); }, 20)) << "the link did not close the popover";

    // A click beside it closes it and reaches nothing beneath: the Connect
    // card's iPhone or iPad tab stays unchosen (the card opens on Browser
    // while the encrypted link has no address of the presenter's own).
    x_.click(linkX, linkY);
    ASSERT_TRUE(AtSpi::waitFor(open, 20));
    const auto tab = atspi_.find(app_, ATSPI_ROLE_PAGE_TAB, "iPhone or iPad");
    const auto popoverSwitch = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Use shortcuts in any app");
    ASSERT_TRUE(tab && popoverSwitch);
    const auto [tabX, tabY] = centre(*tab);
    ASSERT_LT(tabX, atspi_.extents(*popoverSwitch)->x) << "the tab lies under the popover";
    ASSERT_FALSE(atspi_.hasState(*tab, ATSPI_STATE_SELECTED));
    x_.click(tabX, tabY);
    EXPECT_TRUE(AtSpi::waitFor([&] { return !open(); }, 20));
    EXPECT_FALSE(atspi_.hasState(*tab, ATSPI_STATE_SELECTED)) << "the closing click chose the tab beneath";
    // And the link's press did not open it again behind the test's back.
    EXPECT_FALSE(open());
}

TEST_F(VelloraWindowKeysTest, TabWalksTheControlsInReadingOrderAndSpaceOrEnterPressesThem) {
    ASSERT_TRUE(atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Show drawings")) << vellora_.output();
    // Forward round the window until the focus comes back to where it began.
    std::vector<QString> forward;
    for (int i = 0; i < 80; ++i) {
        x_.chord({XK_Tab});
        QString name;
        AtSpi::waitFor([&] { return !(name = focusedName()).isEmpty(); }, 5);
        if (!forward.empty() && name == forward.front()) break;
        forward.push_back(name);
    }
    const auto place = [&](const QString& name) {
        return std::find(forward.begin(), forward.end(), name) - forward.begin();
    };
    const auto last = static_cast<std::ptrdiff_t>(forward.size());
    QStringList round;
    for (const QString& name : forward) round << name;
    // The header, the strip, then the footer.
    for (const char* name : {"Undo", "Show drawings", "More shortcuts"})
        ASSERT_LT(place(name), last) << name << " is never reached by Tab: " << round.join(" | ").toStdString();
    EXPECT_LT(place("Undo"), place("Show drawings"));
    EXPECT_LT(place("Show drawings"), place("More shortcuts"));

    // Shift+Tab walks the same round backwards.
    std::vector<QString> backward;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        x_.chord({XK_Shift_L, XK_Tab});
        QString name;
        AtSpi::waitFor([&] { return !(name = focusedName()).isEmpty(); }, 5);
        backward.push_back(name);
    }
    // From the first control back round to it.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);

    // Space flips the focused switch; Enter presses the focused link.
    const auto tabTo = [&](const QString& name) {
        for (std::size_t i = 0; i < forward.size() && focusedName() != name; ++i) x_.chord({XK_Tab});
        return focusedName() == name;
    };
    ASSERT_TRUE(tabTo("Show drawings"));
    x_.chord({XK_space});
    EXPECT_TRUE(AtSpi::waitFor([&] { return !checked("Show drawings"); }, 20));
    ASSERT_TRUE(tabTo("More shortcuts"));
    x_.chord({XK_Return});
    EXPECT_TRUE(AtSpi::waitFor([&] { return showing(ATSPI_ROLE_CHECK_BOX, "Use shortcuts in any app"); }, 20));
}

}  // namespace
}  // namespace vel
