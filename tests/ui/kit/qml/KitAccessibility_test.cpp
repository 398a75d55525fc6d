// The kit's controls driven as a screen reader drives them: the gallery runs
// as a child process on a private X server, registers on a private AT-SPI
// bus, and the test presses, toggles and chooses through AT-SPI alone, then
// reads the effect from the gallery's accessible status line.

#include <gtest/gtest.h>

#include "support/AtSpi.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel::test {
namespace {

class KitAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        if (auto why = AtSpi::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(x_.start()) << x_.failure;
        ASSERT_TRUE(atspi_.start()) << atspi_.failure;
        std::vector<std::string> env = atspi_.environment(isolatedEnvironment(x_.name, home_.path()));
        env.push_back("QT_QUICK_BACKEND=software");
        ASSERT_TRUE(gallery_.start({KIT_GALLERY}, env));
        const auto app = atspi_.application("kit-gallery");
        ASSERT_TRUE(app) << "the gallery never registered on the accessibility bus";
        app_ = *app;
    }

    // The status line's text, once it reads `expected`.
    bool statusBecomes(const QString& expected) {
        return AtSpi::waitFor([&] { return atspi_.find(app_, ATSPI_ROLE_LABEL, expected, 0).has_value(); }, 20);
    }

    // A click on the middle of the node, as a person makes it.
    void click(const AtSpiNode& node) {
        const auto box = atspi_.extents(node);
        ASSERT_TRUE(box);
        Display* d = x_.display;
        XTestFakeMotionEvent(d, -1, box->x + box->width / 2, box->y + box->height / 2, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    }
    void key(KeySym sym) {
        Display* d = x_.display;
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
        XSync(d, False);
    }
    bool menuOpen(double limitSeconds = 20) {
        return atspi_.find(app_, ATSPI_ROLE_LIST, "Screen", limitSeconds).has_value();
    }
    bool menuClosed() {
        return AtSpi::waitFor([&] { return !atspi_.find(app_, ATSPI_ROLE_LIST, "Screen", 0); }, 20);
    }

    XServer x_;
    AtSpi atspi_;
    test::TempDir home_;
    SideProcess gallery_;
    AtSpiNode app_;
};

TEST_F(KitAccessibilityTest, PressingAButtonDoesWhatAClickDoesOnce) {
    const auto button = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Say Hello");
    ASSERT_TRUE(button);
    ASSERT_TRUE(atspi_.press(*button));
    EXPECT_TRUE(statusBecomes("Presses: 1"));
    ASSERT_TRUE(atspi_.press(*button));
    EXPECT_TRUE(statusBecomes("Presses: 2")) << "one press, one click: never two";

    const auto disabled = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Unavailable");
    ASSERT_TRUE(disabled);
    // Qt 6.4 reports every Quick item as enabled, so only the effect tells.
    atspi_.press(*disabled);
    const auto primary = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Continue");
    ASSERT_TRUE(primary);
    ASSERT_TRUE(atspi_.press(*primary));
    // Had the disabled button acted, its report would have come first.
    EXPECT_TRUE(statusBecomes("Primary pressed"));
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_LABEL, "Unavailable pressed", 0));
}

TEST_F(KitAccessibilityTest, TogglingTheSwitchReachesItsOwner) {
    const auto toggle = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Show drawings");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(atspi_.hasState(*toggle, ATSPI_STATE_CHECKED));
    ASSERT_TRUE(atspi_.toggle(*toggle));
    EXPECT_TRUE(statusBecomes("Show drawings: on"));
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*toggle, ATSPI_STATE_CHECKED); }, 20));
    ASSERT_TRUE(atspi_.toggle(*toggle));
    EXPECT_TRUE(statusBecomes("Show drawings: off"));
}

TEST_F(KitAccessibilityTest, OpeningThePickerAndChoosingARow) {
    const auto picker = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Screen");
    ASSERT_TRUE(picker);
    EXPECT_EQ(atspi_.description(*picker).toStdString(), "Projector");
    ASSERT_TRUE(atspi_.press(*picker));
    const auto list = atspi_.find(app_, ATSPI_ROLE_LIST, "Screen");
    ASSERT_TRUE(list) << "the menu did not open";
    // Each row is a button without chrome; the chosen one carries "selected".
    const auto selected = atspi_.find(*list, ATSPI_ROLE_PUSH_BUTTON, "Projector");
    ASSERT_TRUE(selected);
    EXPECT_TRUE(atspi_.hasState(*selected, ATSPI_STATE_SELECTED));
    const auto row = atspi_.find(*list, ATSPI_ROLE_PUSH_BUTTON, "Studio Display");
    ASSERT_TRUE(row);
    EXPECT_FALSE(atspi_.hasState(*row, ATSPI_STATE_SELECTED));
    ASSERT_TRUE(atspi_.press(*row));
    EXPECT_TRUE(statusBecomes("Screen: Studio Display"));
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.description(*picker) == "Studio Display"; }, 20));
    EXPECT_TRUE(menuClosed()) << "choosing closes the menu";
}

TEST_F(KitAccessibilityTest, AClickElsewhereWhileTheMenuIsOpenOnlyClosesIt) {
    const auto picker = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Screen");
    const auto hello = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Say Hello");
    ASSERT_TRUE(picker && hello);
    click(*picker);
    ASSERT_TRUE(menuOpen());
    click(*hello);
    ASSERT_TRUE(menuClosed());
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL, "Ready", 0)) << "the click reached the button under the backdrop";
    click(*hello);
    EXPECT_TRUE(statusBecomes("Presses: 1")) << "once the menu is closed the button takes clicks again";
}

TEST_F(KitAccessibilityTest, EscapeClosesTheMenuAndSecondPressOfThePickerToo) {
    const auto picker = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Screen");
    ASSERT_TRUE(picker);
    click(*picker);
    ASSERT_TRUE(menuOpen());
    key(XK_Escape);
    EXPECT_TRUE(menuClosed()) << "Escape";
    ASSERT_TRUE(atspi_.press(*picker));
    ASSERT_TRUE(menuOpen());
    ASSERT_TRUE(atspi_.press(*picker));
    EXPECT_TRUE(menuClosed()) << "pressing the open picker's button again";
}

}  // namespace
}  // namespace vel::test

namespace vel::test {
namespace {

TEST_F(KitAccessibilityTest, TheFirstRunCardHandsOnTheTickedUseCasesOrEveryTool) {
    const auto use = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Use These Tools");
    const auto every = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Show Every Tool");
    const auto presenting = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Presenting");
    const auto teaching = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Teaching");
    ASSERT_TRUE(use && every && presenting && teaching);
    EXPECT_EQ(atspi_.description(*presenting).toStdString(), "Talks, slides and meetings");
    EXPECT_TRUE(
        atspi_.find(app_, ATSPI_ROLE_LABEL, "Pen, Laser pointer, Spotlight, Zoom, Arrow, Highlighter, Timer", 0));

    atspi_.press(*use);  // nothing ticked: the button is off
    ASSERT_TRUE(atspi_.press(*presenting));
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*presenting, ATSPI_STATE_SELECTED); }, 20));
    ASSERT_TRUE(atspi_.press(*teaching));
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*teaching, ATSPI_STATE_SELECTED); }, 20));
    ASSERT_TRUE(atspi_.press(*use));
    // Had the first press acted, its report would have come first and said less.
    EXPECT_TRUE(statusBecomes("Use cases: presenting, teaching"));

    ASSERT_TRUE(atspi_.press(*teaching));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*teaching, ATSPI_STATE_SELECTED); }, 20))
        << "a second press unticks";
    ASSERT_TRUE(atspi_.press(*every));
    EXPECT_TRUE(statusBecomes("Use cases: every tool"));
}

}  // namespace
}  // namespace vel::test
