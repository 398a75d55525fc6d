// The program's main window driven as a screen reader drives it: Vellora runs
// as a child process on a private X server and registers on a private AT-SPI
// bus; a browser guest asks to join over loopback HTTP, the test presses the
// window's "Allow" through AT-SPI alone, and the guest's drawing is then
// accepted.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "AccessibleVellora.h"
#include "VelloraProcess.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/DrawingRecords.h"
#include "support/AtSpi.h"
#include "support/QtTestLoop.h"

// clang-format off
#include "support/XServer.h"
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;
using test::VelloraProcess;
using test::XServer;

class VelloraMainWindowTest : public test::AccessibleVelloraTest {
protected:
    void SetUp() override {
        launch({"--browser-guests"});
        if (IsSkipped() || HasFatalFailure()) return;
        std::optional<std::string> link;
        ASSERT_TRUE(AtSpi::waitFor(
            [&] { return (link = test::lineAfter(vellora_.output(), "Any browser: ")).has_value(); }, 20))
            << vellora_.output();
        const auto tokenAt = link->find("/plain/?t=");
        ASSERT_NE(tokenAt, std::string::npos) << *link;
        token_ = link->substr(tokenAt + 10);
    }

    // A browser guest named `name` asks to join; its admission word.
    std::string join(const std::string& client, const std::string& name) {
        credential_ = crypto::hexLower(crypto::randomBytes(32));
        const Json body{{"client", client}, {"credential", credential_}, {"name", name}};
        return test::admissionOf(test::httpPost(port_, "/plain/api/join?t=" + token_, body.dump()));
    }
    // The guest's admission once it is no longer pending (or "pending" at the limit).
    std::string admissionSettles(const std::string& client) {
        std::string admission;
        AtSpi::waitFor(
            [&] {
                admission = test::admissionOf(test::httpGet(port_, "/plain/api/state?client=" + client + "&t=" + token_,
                                                            {{"X-Vellora-Controller", credential_}}));
                return admission != "pending";
            },
            20);
        return admission;
    }

    std::string token_;
    std::string credential_;
};

TEST_F(VelloraMainWindowTest, PressingAllowInTheWindowLetsTheWaitingGuestDraw) {
    const auto window = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora");
    ASSERT_TRUE(window) << "no window titled Vellora\n" << vellora_.output();
    ASSERT_EQ(join("b1", "Bo"), "pending") << vellora_.output();

    const auto card = atspi_.find(app_, ATSPI_ROLE_PANEL, "Bo wants to draw");
    ASSERT_TRUE(card) << "the request never showed in the window\n" << vellora_.output();
    const auto allow = atspi_.find(*card, ATSPI_ROLE_PUSH_BUTTON, "Allow");
    ASSERT_TRUE(allow);
    ASSERT_TRUE(atspi_.press(*allow));
    ASSERT_EQ(admissionSettles("b1"), "approved") << vellora_.output();

    const Json batch{{"client", "b1"},
                     {"events", test::penLine({InkPoint{0.2, 0.5, 1.0}, InkPoint{0.8, 0.5, 1.0}}, 8)}};
    const auto sent =
        test::httpPost(port_, "/plain/api/events?t=" + token_, batch.dump(), {{"X-Vellora-Controller", credential_}});
    ASSERT_EQ(test::admissionOf(sent), "approved") << sent.status << " " << sent.body;
    EXPECT_EQ(json::parse(sent.body)->value("ack", -1), 2) << sent.body;

    // The request is gone from the window and the guest is listed by name.
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.find(app_, ATSPI_ROLE_PANEL, "Bo wants to draw", 0); }, 20));
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL, "Bo"));
}

TEST_F(VelloraMainWindowTest, PressingDontAllowTurnsTheGuestAway) {
    ASSERT_EQ(join("b2", "Eve"), "pending") << vellora_.output();
    const auto card = atspi_.find(app_, ATSPI_ROLE_PANEL, "Eve wants to draw");
    ASSERT_TRUE(card) << vellora_.output();
    const auto deny = atspi_.find(*card, ATSPI_ROLE_PUSH_BUTTON, "Don't Allow");
    ASSERT_TRUE(deny);
    ASSERT_TRUE(atspi_.press(*deny));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.find(app_, ATSPI_ROLE_PANEL, "Eve wants to draw", 0); }, 20));

    // The guest's page asks on as it waits, and hears it was turned away;
    // told so, it may ask again ("Join again"), and the presenter sees the
    // new request.
    const Json body{{"client", "b2"}, {"credential", credential_}, {"name", "Eve"}};
    const auto ask = [&] {
        return test::admissionOf(test::httpPost(port_, "/plain/api/join?t=" + token_, body.dump()));
    };
    EXPECT_EQ(ask(), "denied") << vellora_.output();
    EXPECT_EQ(ask(), "denied") << "asking on without a pause is the same question";
    AtSpi::waitFor([] { return false; }, ParticipantRegistry::askAgainPause + 0.5);
    EXPECT_EQ(ask(), "pending") << vellora_.output();
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_PANEL, "Eve wants to draw")) << vellora_.output();
}

// Only the first of several cards fits the strip: the strip counts them and
// names each device, and a name brings its card into view with the keyboard
// on its Allow button.
TEST_F(VelloraMainWindowTest, SeveralWaitingGuestsAreCountedAndEachIsReachedByName) {
    for (const auto& [client, name] : {std::pair{"g1", "Ana"}, std::pair{"g2", "Bo"}, std::pair{"g3", "Cy"}})
        ASSERT_EQ(join(client, name), "pending") << vellora_.output();
    const auto strip = atspi_.find(app_, ATSPI_ROLE_PANEL, "Requests: 3 devices want to draw");
    ASSERT_TRUE(strip) << "the requests strip does not count its cards\n" << vellora_.output();
    EXPECT_TRUE(atspi_.find(*strip, ATSPI_ROLE_HEADING, "3 devices want to draw"));
    const auto card = atspi_.find(*strip, ATSPI_ROLE_PANEL, "Cy wants to draw");
    ASSERT_TRUE(card);
    const auto allow = atspi_.find(*card, ATSPI_ROLE_PUSH_BUTTON, "Allow");
    ASSERT_TRUE(allow);
    // Whether the button lies inside the strip's scrolling part, below the
    // names.
    const auto inView = [&] {
        const auto area = atspi_.extents(*strip);
        const auto button = atspi_.extents(*allow);
        return area && button && button->height > 0 && button->y >= area->y &&
               button->y + button->height <= area->y + area->height;
    };
    EXPECT_FALSE(inView()) << "the third card already fits: nothing to reach";

    const auto show = atspi_.find(*strip, ATSPI_ROLE_PUSH_BUTTON, "Show the request from Cy");
    ASSERT_TRUE(show) << vellora_.output();
    // The window takes the keyboard as a person's click gives it.
    const auto heading = atspi_.extents(*strip);
    ASSERT_TRUE(heading);
    x_.click(heading->x + heading->width - 8, heading->y + 8);
    ASSERT_TRUE(atspi_.press(*show));
    EXPECT_TRUE(AtSpi::waitFor([&] { return inView() && atspi_.hasState(*allow, ATSPI_STATE_FOCUSED); }, 20))
        << "the named card is not brought into view with the keyboard on Allow";
}

// "Check for Updates…" answers at the top of the column: the answer is
// brought into view wherever the presenter had scrolled. This copy cannot
// update itself, so the answer is the failure card saying so, once.
TEST_F(VelloraMainWindowTest, CheckForUpdatesBringsItsAnswerIntoView) {
    const auto window = atspi_.find(app_, ATSPI_ROLE_FRAME, "Vellora");
    ASSERT_TRUE(window) << vellora_.output();
    const auto frame = atspi_.extents(*window);
    ASSERT_TRUE(frame);
    // The column scrolled to its end, the wheel over it.
    for (int i = 0; i < 40; ++i) x_.click(frame->x + frame->width / 2, frame->y + frame->height / 2, 5);
    const auto tile = atspi_.find(app_, ATSPI_ROLE_PANEL, "Connections");
    ASSERT_TRUE(tile);
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            const auto box = atspi_.extents(*tile);
            return box && box->y < frame->y;
        },
        20))
        << "the column did not scroll";

    ASSERT_TRUE(atspi_.choose(app_, "Vellora", "Check for Updates\u2026")) << vellora_.output();
    const QString cannot =
        "This copy of Vellora can't update itself. Download the latest version from vellora.example.";
    const auto answer = atspi_.find(app_, ATSPI_ROLE_LABEL, cannot);
    ASSERT_TRUE(answer) << vellora_.output();
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            const auto box = atspi_.extents(*answer);
            return box && box->height > 0 && box->y >= frame->y && box->y + box->height <= frame->y + frame->height;
        },
        20))
        << "the updater's answer is out of view";
}

// The About box is wide enough for its title and says which version runs.
TEST_F(VelloraMainWindowTest, TheAboutBoxShowsItsWholeTitleAndTheVersion) {
    ASSERT_TRUE(atspi_.choose(app_, "Vellora", "About Vellora")) << vellora_.output();
    std::optional<AtSpiNode> box;
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            for (AtspiRole role : {ATSPI_ROLE_ALERT, ATSPI_ROLE_DIALOG, ATSPI_ROLE_FRAME})
                if ((box = atspi_.find(app_, role, "About Vellora", 0))) return true;
            return false;
        },
        20))
        << vellora_.output();
    EXPECT_TRUE(atspi_.find(*box, ATSPI_ROLE_LABEL,
                            [](const QString& text) { return text.startsWith("Version " VELLORA_VERSION " ("); }));
    std::optional<AtSpi::Extents> size;
    EXPECT_TRUE(AtSpi::waitFor(
        [&] {
            size = atspi_.extents(*box);
            return size && size->width >= 300;
        },
        20))
        << "the box is " << (size ? size->width : 0) << " wide, too narrow for its title";
}

TEST_F(VelloraMainWindowTest, ClosingTheWindowKeepsTheProgramAndASecondLaunchShowsItAgain) {
    std::optional<Window> window;
    ASSERT_TRUE(x_.waitFor([&] { return (window = x_.viewableWindowNamed("Vellora")).has_value(); }, {}, turn, 20))
        << vellora_.output();
    // Each time the window comes on screen its footer teaches the next
    // shortcut: the launch was the first appearance.
    const auto tip = [&](const QString& name, double limit = 20) {
        return atspi_.find(app_, ATSPI_ROLE_LABEL, QStringLiteral("Shortcut: ") + name, limit).has_value();
    };
    EXPECT_TRUE(tip(QStringLiteral("Undo, Ctrl+Alt+Super+Z"))) << vellora_.output();
    x_.askToClose(*window);
    // The main window itself: the note shown after the first close carries
    // the program's name as its title too.
    ASSERT_TRUE(x_.waitFor([&] { return !x_.viewable(*window); }, {}, turn, 20));
    // Still running and still serving.
    EXPECT_FALSE(vellora_.exited()) << vellora_.output();
    EXPECT_TRUE(test::portAnswers(port_));

    // The second copy hands over to the first and ends.
    VelloraProcess second(home_.path());
    second.extraEnvironment = vellora_.extraEnvironment;
    ASSERT_TRUE(second.start({}));
    const auto status = second.waitForExit(30);
    ASSERT_TRUE(status) << second.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second.output();
    EXPECT_TRUE(x_.waitFor([&] { return x_.viewableWindowNamed("Vellora").has_value(); }, {}, turn, 20))
        << "the window did not come back\n"
        << vellora_.output();
    EXPECT_TRUE(tip(QStringLiteral("Clear drawings, Ctrl+Alt+Super+X"))) << "the next tip";
}

TEST_F(VelloraMainWindowTest, ShowDrawingsFromTheMenuBarHidesTheDrawingsAndTheMenuShowsTheNewState) {
    const auto visibility = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Show drawings");
    ASSERT_TRUE(visibility) << vellora_.output();
    ASSERT_TRUE(atspi_.hasState(*visibility, ATSPI_STATE_CHECKED));

    const auto view = atspi_.find(app_, ATSPI_ROLE_MENU_ITEM, "View");
    ASSERT_TRUE(view) << "no View menu in the menu bar";
    ASSERT_TRUE(atspi_.press(*view));
    auto item = atspi_.find(app_, ATSPI_ROLE_MENU_ITEM, "Show Drawings");
    ASSERT_TRUE(item);
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*item, ATSPI_STATE_SHOWING); }, 20))
        << "the View menu did not open";
    EXPECT_TRUE(atspi_.hasState(*item, ATSPI_STATE_CHECKED));
    EXPECT_EQ(atspi_.description(*item).toStdString(), "Ctrl+Alt+Super+D");
    ASSERT_TRUE(atspi_.press(*item));

    // Once: the drawings are hidden, not hidden and shown again.
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*visibility, ATSPI_STATE_CHECKED); }, 20));
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.hasState(*item, ATSPI_STATE_SHOWING); }, 20))
        << "the menu stayed open";

    // Opened again, the item shows the hub's new state.
    ASSERT_TRUE(atspi_.press(*view));
    ASSERT_TRUE(AtSpi::waitFor([&] { return atspi_.hasState(*item, ATSPI_STATE_SHOWING); }, 20));
    EXPECT_FALSE(atspi_.hasState(*item, ATSPI_STATE_CHECKED));
}

// A projector over the right half of the screen, set up before the program
// starts.
class VelloraTwoScreensTest : public VelloraMainWindowTest {
protected:
    void beforeLaunch() override {
        x_.addMonitor("PROJECTOR", XServer::width / 2, 0, XServer::width / 2, XServer::height, {300, 400});
        XSync(x_.display, False);
    }
};

TEST_F(VelloraTwoScreensTest, ChoosingAScreenInTheStripsPickerDrawsOnIt) {
    const auto picker = atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Drawing on");
    ASSERT_TRUE(picker) << "the picker never showed for two screens\n" << vellora_.output();
    // The button names the screen drawn on now.
    const QString before = atspi_.description(*picker);
    const QString projector =
        QStringLiteral("External · PROJECTOR (%1 × %2)").arg(XServer::width / 2).arg(XServer::height);
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(atspi_.press(*picker));
    const auto list = atspi_.find(app_, ATSPI_ROLE_LIST, "Drawing on");
    ASSERT_TRUE(list) << "the picker's list did not open";
    EXPECT_TRUE(atspi_.find(*list, ATSPI_ROLE_PUSH_BUTTON, projector)) << "no row for the projector";
    const auto other =
        atspi_.find(*list, ATSPI_ROLE_PUSH_BUTTON, [&](const QString& n) { return !n.isEmpty() && n != before; });
    ASSERT_TRUE(other) << "no row for the other screen";
    const QString chosen = atspi_.name(*other);
    ASSERT_TRUE(atspi_.press(*other));

    // The hub draws on the chosen screen now, and the list has closed.
    EXPECT_TRUE(AtSpi::waitFor([&] { return atspi_.description(*picker) == chosen; }, 20))
        << atspi_.description(*picker).toStdString() << " instead of " << chosen.toStdString();
    EXPECT_TRUE(AtSpi::waitFor([&] { return !atspi_.find(app_, ATSPI_ROLE_LIST, "Drawing on", 0); }, 20));
}

TEST_F(VelloraMainWindowTest, WithOneScreenThereIsNothingToChoose) {
    ASSERT_TRUE(atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Show drawings")) << vellora_.output();
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Drawing on", 0));
}

}  // namespace
}  // namespace vel
