// The hub steering the overlay: target screen and placement, visibility,
// spotlight following the pointer and the wheel, whiteboard, Escape and the
// codes card, with stand-ins for the window system that keep what they were
// told.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandRouter.h"
#include "app/DeviceApi.h"
#include "app/OverlayController.h"
#include "support/DrawnStrokes.h"
#include "support/FakeCodesPanel.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

using test::show;

using test::FakeCodesPanel;
using test::FakeHotKeys;
using test::FakeInkOverlay;
using test::FakeScreens;
using test::HubFixture;

// Two side-by-side screens; the second sits lower and has a panel at its top
// and a dock at its bottom.
const Screen leftScreen{41, "Built-in · eDP-1 (1280 × 800)", {0, 0, 1280, 800}, {0, 0, 1280, 800}};
const Screen rightScreen{67, "External · HDMI-1 (1920 × 1080)", {1280, 100, 1920, 1080}, {1280, 128, 1920, 1012}};

class OverlayTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<Hub> makeOverlayHub(ServiceMode mode = ServiceMode::withServices) {
        HubServices s = services(mode);
        screens->list = {leftScreen, rightScreen};
        s.screens = screens;
        s.overlay = overlay;
        s.codesPanel = codes;
        s.escapeKey = escape;
        hub = Hub::create(std::move(s));
        return hub;
    }
    void issue(const std::string& kind, const std::string& client, std::optional<bool> enabled = std::nullopt,
               std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt) {
        InkCommand command;
        command.kind = kind;
        command.enabled = enabled;
        command.x = x;
        command.y = y;
        hub->commandRouter().handleCommand(command, client);
    }
    // A device on the network, let in, starts a stroke.
    void beginStroke(const std::string& client) {
        ASSERT_EQ(hub->participants().registerDevice(client, test::credentialA, "Phone", "iPhone", Channel::network,
                                                     Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
        hub->deviceApi().applyRemote(
            {test::ink::begin(test::ink::stroke(client + "-stroke", "pen", "#FF3B30", 4,
                                                {InkPoint{0.1, 0.1, 0.5}, InkPoint{0.2, 0.2, 0.5}}),
                              1)},
            client, Channel::network);
        ASSERT_TRUE(hub->model().drafts().contains(client));
        ASSERT_TRUE(hub->deviceApi().inputTimes().contains(client));
    }

    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>(FakeScreens::Wheel::available);
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<FakeCodesPanel> codes = std::make_shared<FakeCodesPanel>();
    std::shared_ptr<FakeHotKeys> escape = std::make_shared<FakeHotKeys>();
    std::shared_ptr<Hub> hub;
};

TEST_F(OverlayTest, TheOverlayCoversTheTargetsFullFrameWithItsPanelsAsInsets) {
    makeOverlayHub();
    hub->overlayController().screen().setTargetID(rightScreen.id);
    beginStroke("phone");
    hub->overlayController().screen().updateOverlay();

    ASSERT_TRUE(overlay->frame.has_value());
    EXPECT_EQ(*overlay->frame, rightScreen.frame);
    EXPECT_DOUBLE_EQ(overlay->topInset, 28);
    EXPECT_DOUBLE_EQ(overlay->bottomInset, 40);
    EXPECT_TRUE(overlay->front);
    // Points measured on the old placement would land elsewhere.
    EXPECT_TRUE(hub->model().drafts().empty());
    EXPECT_TRUE(hub->deviceApi().inputTimes().empty());
}

TEST_F(OverlayTest, ScreenChangesKeepOrReplaceTheTarget) {
    struct Case {
        const char* name;
        std::vector<Screen> after;
        std::uint32_t target;
        std::optional<ScreenRect> overlayFrame;
    };
    const std::vector<Case> cases = {
        {"target moved in the list stays", {rightScreen, leftScreen}, rightScreen.id, rightScreen.frame},
        {"target unplugged hands over to the first", {leftScreen}, leftScreen.id, leftScreen.frame},
        // The overlay keeps its last frame when nothing is left to cover.
        {"no screen at all", {}, 0, rightScreen.frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeOverlayHub();
        hub->overlayController().screen().setTargetID(rightScreen.id);
        hub->overlayController().screen().updateOverlay();
        screens->list = c.after;
        screens->announceScreensChanged();
        EXPECT_EQ(hub->overlayController().screen().screens(), c.after);
        EXPECT_EQ(hub->overlayController().screen().targetID(), c.target);
        EXPECT_EQ(overlay->frame, c.overlayFrame);
    }
}

TEST_F(OverlayTest, PluggingTheOldTargetBackDoesNotMoveTheDrawing) {
    makeOverlayHub();
    hub->overlayController().screen().setTargetID(rightScreen.id);
    screens->list = {leftScreen};
    screens->announceScreensChanged();
    screens->list = {leftScreen, rightScreen};
    screens->announceScreensChanged();
    EXPECT_EQ(hub->overlayController().screen().targetID(), leftScreen.id);
}

TEST_F(OverlayTest, HidingTheDrawingsEndsTheZoomAndAWorkspaceChangeKeepsThemHidden) {
    makeOverlayHub();
    show(hub->model(), PresentationZoom{2, 0.3, 0.3});
    hub->overlayController().zoom().setZoomOwner("phone");
    beginStroke("phone");
    const std::int64_t revision = hub->model().revision();

    hub->overlayController().screen().setDrawingsVisible(false);
    EXPECT_FALSE(hub->overlayController().screen().visible());
    EXPECT_FALSE(overlay->front);
    EXPECT_DOUBLE_EQ(hub->model().zoom().scale, 1);
    EXPECT_FALSE(hub->overlayController().zoom().zoomOwner().has_value());
    EXPECT_TRUE(hub->model().drafts().empty());
    EXPECT_EQ(hub->model().revision(), revision + 1)
        << "the ended zoom, the dropped stroke and the hiding are one change";

    screens->announceActiveSpaceChanged();
    EXPECT_FALSE(overlay->front);

    hub->overlayController().screen().setDrawingsVisible(true);
    EXPECT_TRUE(overlay->front);
    overlay->front = false;
    screens->announceActiveSpaceChanged();
    EXPECT_TRUE(overlay->front);
}

TEST_F(OverlayTest, ResetEndsZoomAndSpotlightButKeepsTheSpotlightsPlace) {
    makeOverlayHub();
    show(hub->model(), PresentationZoom{3, 0.4, 0.4});
    show(hub->model(), Spotlight{true, 0.2, 0.7, 0.3, "rectangle", "blur", 0.5, 0.6});
    hub->overlayController().zoom().setZoomOwner("phone");
    hub->overlayController().zoom().setSpotlightOwner("phone");
    hub->overlayController().zoom().resetZoomAndSpotlight();
    EXPECT_DOUBLE_EQ(hub->model().zoom().scale, 1);
    EXPECT_FALSE(hub->model().spotlight().enabled);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.2);
    EXPECT_EQ(hub->model().spotlight().shape, "rectangle");
    EXPECT_FALSE(hub->overlayController().zoom().zoomOwner() || hub->overlayController().zoom().spotlightOwner());
}

TEST_F(OverlayTest, SpotlightMovesToPointsOnTheTargetOnly) {
    struct Case {
        const char* name;
        ScreenPoint point;
        double x;
        double y;
    };
    // The target is the right screen, 1920 × 1080 at (1280, 100).
    const std::vector<Case> cases = {
        {"top left corner", {1280, 100}, 0, 0},
        {"y counts from the top edge", {1280 + 480, 100 + 810}, 0.25, 0.75},
        {"on the other screen", {100, 100}, 0.5, 0.5},
        {"just past the bottom edge", {1500, 1180}, 0.5, 0.5},
        {"not a number", {std::nan(""), 500}, 0.5, 0.5},
        {"a movement too small to send", {1280 + 960 + 0.5, 100 + 540 + 0.5}, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeOverlayHub();
        hub->overlayController().screen().setTargetID(rightScreen.id);
        const std::int64_t revision = hub->model().revision();
        hub->overlayController().zoom().moveSpotlight(c.point);
        EXPECT_DOUBLE_EQ(hub->model().spotlight().x, c.x);
        EXPECT_DOUBLE_EQ(hub->model().spotlight().y, c.y);
        EXPECT_EQ(hub->model().revision() > revision, c.x != 0.5 || c.y != 0.5);
    }
}

TEST_F(OverlayTest, ResizingScalesAndClampsTheSpotlight) {
    struct Case {
        const char* name;
        double amount;
        double radius;
        double rectWidth;
    };
    const double grow = std::exp(0.06);
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"one step up", 1, 0.16 * grow, 0.4 * grow},
        {"three lines down", -3, 0.16 * std::exp(-0.18), 0.4 * std::exp(-0.18)},
        {"nothing", 0, 0.16, 0.4},
        {"not a number", std::nan(""), 0.16, 0.4},
        {"infinite", inf, 0.16, 0.4},
        {"far up stops at the largest", 500, 0.5, 1},
        {"far down stops at the smallest", -500, 0.025, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeOverlayHub();
        hub->overlayController().zoom().resizeSpotlight(c.amount);
        EXPECT_NEAR(hub->model().spotlight().radius, c.radius, 1e-12);
        EXPECT_NEAR(hub->model().spotlight().rectWidth, c.rectWidth, 1e-12);
    }
}

TEST_F(OverlayTest, KeyboardSpotlightFollowsThePointerUntilADeviceTakesIt) {
    makeOverlayHub();
    screens->at = {640, 200};
    hub->overlayController().zoom().toggleSpotlight();
    EXPECT_TRUE(hub->model().spotlight().enabled);
    EXPECT_EQ(hub->model().spotlight().effect, "dim");
    EXPECT_EQ(hub->overlayController().zoom().spotlightOwner(), std::string(wire::client::local));
    EXPECT_DOUBLE_EQ(hub->model().spotlight().y, 0.25);
    EXPECT_EQ(screens->grabs, 1);

    screens->at = {320, 400};
    advance(0.05);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.25);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().y, 0.5);

    // A resting pointer sends nothing.
    const std::int64_t resting = hub->model().revision();
    advance(0.2);
    EXPECT_EQ(hub->model().revision(), resting);

    issue("spotlight", "phone", std::nullopt, 0.8, 0.8);
    advance(0.05);
    EXPECT_FALSE(hub->overlayController().zoom().followsPointer());
    EXPECT_EQ(screens->releases, 1);
    screens->at = {100, 100};
    advance(0.1);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.8);

    // Pressing the key again switches it off rather than taking it back.
    hub->overlayController().zoom().toggleSpotlight();
    EXPECT_FALSE(hub->model().spotlight().enabled);
    EXPECT_FALSE(hub->overlayController().zoom().spotlightOwner().has_value());
}

TEST_F(OverlayTest, TheWheelResizesOnlyThePresentersSpotlightOverItsScreen) {
    struct Case {
        const char* name;
        ScreenPoint pointer;
        bool deviceOwns;
        bool swallowed;
    };
    const std::vector<Case> cases = {
        {"over the target", {600, 400}, false, true},
        {"over another screen", {2000, 500}, false, false},
        {"owned by a device", {600, 400}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeOverlayHub();
        screens->at = {600, 400};
        hub->overlayController().zoom().toggleSpotlight();
        screens->at = c.pointer;
        if (c.deviceOwns) hub->overlayController().zoom().setSpotlightOwner("phone");
        const double radius = hub->model().spotlight().radius;
        EXPECT_EQ(screens->scroll(1), c.swallowed);
        // The resize comes on a later turn, never from inside the grab.
        EXPECT_DOUBLE_EQ(hub->model().spotlight().radius, radius);
        settle();
        EXPECT_NEAR(hub->model().spotlight().radius, c.swallowed ? radius * std::exp(0.06) : radius, 1e-12);
        hub->overlayController().zoom().toggleSpotlight();
    }
}

TEST_F(OverlayTest, WithoutTheWheelTheSpotlightStillFollowsThePointer) {
    screens->wheelAvailable = false;
    makeOverlayHub();
    hub->overlayController().zoom().toggleSpotlight();
    screens->at = {320, 200};
    advance(0.05);
    EXPECT_DOUBLE_EQ(hub->model().spotlight().x, 0.25);
    EXPECT_FALSE(hub->overlayController().zoom().holdsScrollWheel());
}

TEST_F(OverlayTest, WhiteboardArmsEscapeAndShowsItsCloseButtonUntilEscapeCloses) {
    makeOverlayHub();
    hub->overlayController().mouse().toggleWhiteboard();
    EXPECT_EQ(hub->model().board(), "white");
    EXPECT_TRUE(hub->overlayController().keys().escapeArmed());
    EXPECT_EQ(escape->registeredSet, HotKeySet::escape);
    EXPECT_TRUE(overlay->closeButton);

    // Hidden drawings hide the button but Escape still closes the board.
    hub->overlayController().screen().setDrawingsVisible(false);
    EXPECT_FALSE(overlay->closeButton);
    hub->overlayController().screen().setDrawingsVisible(true);
    EXPECT_TRUE(overlay->closeButton);

    ASSERT_TRUE(escape->press(1));
    settle();
    EXPECT_TRUE(hub->model().board().empty());
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());
    EXPECT_TRUE(escape->registered.empty());
    EXPECT_FALSE(overlay->closeButton);
    // A second Escape belongs to the active application again.
    EXPECT_FALSE(escape->press(1));

    hub->overlayController().mouse().toggleWhiteboard();
    hub->overlayController().mouse().toggleWhiteboard();
    EXPECT_TRUE(hub->model().board().empty());
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());
}

TEST_F(OverlayTest, TheCloseButtonStaysHiddenWithoutATargetScreen) {
    makeOverlayHub();
    screens->list = {};
    screens->announceScreensChanged();
    hub->overlayController().mouse().toggleWhiteboard();
    EXPECT_FALSE(overlay->closeButton);
    EXPECT_TRUE(hub->overlayController().keys().escapeArmed());
}

TEST_F(OverlayTest, CodesCardTogglesOnTheTargetAndEscapeClosesIt) {
    makeOverlayHub();
    hub->overlayController().screen().setTargetID(rightScreen.id);
    hub->overlayController().keys().toggleConnectCodes();
    ASSERT_TRUE(codes->shownOn.has_value());
    EXPECT_EQ(codes->shownOn->id, rightScreen.id);
    EXPECT_TRUE(hub->overlayController().keys().escapeArmed());

    hub->overlayController().keys().escapePressed();
    EXPECT_FALSE(codes->visible());
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());

    // With the board up, Escape first closes the card, then the board.
    hub->overlayController().mouse().toggleWhiteboard();
    hub->overlayController().keys().toggleConnectCodes();
    hub->overlayController().keys().escapePressed();
    EXPECT_FALSE(codes->visible());
    EXPECT_EQ(hub->model().board(), "white");
    EXPECT_TRUE(hub->overlayController().keys().escapeArmed());
    hub->overlayController().keys().escapePressed();
    EXPECT_TRUE(hub->model().board().empty());
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());
}

TEST_F(OverlayTest, CodesCardNeedsATargetScreen) {
    makeOverlayHub();
    screens->list = {};
    screens->announceScreensChanged();
    hub->overlayController().keys().toggleConnectCodes();
    EXPECT_FALSE(codes->visible());
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());
}

TEST_F(OverlayTest, EscapeClosesTheCardFirstAndThenDropsTheMouseTool) {
    makeOverlayHub();
    hub->overlayController().mouse().setMouseTool(std::string("pen"));
    EXPECT_TRUE(hub->overlayController().keys().escapeArmed());
    hub->overlayController().keys().toggleConnectCodes();
    ASSERT_TRUE(codes->visible());

    ASSERT_TRUE(escape->press(1));
    EXPECT_FALSE(codes->visible());
    EXPECT_EQ(hub->overlayController().mouse().mouseTool(), std::optional<std::string>("pen"));
    EXPECT_TRUE(hub->overlayController().keys().escapeArmed());

    ASSERT_TRUE(escape->press(1));
    EXPECT_FALSE(hub->overlayController().mouse().mouseTool().has_value());
    EXPECT_FALSE(overlay->acceptsMouse);
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());
    EXPECT_TRUE(hub->model().board().empty());
}

TEST_F(OverlayTest, HidingTheDrawingsOrTheKeyboardSpotlightEndsTheMouseTool) {
    struct Case {
        const char* name;
        std::function<void(Hub&)> act;
    };
    const std::vector<Case> cases = {
        {"hiding the drawings", [](Hub& h) { h.overlayController().screen().setDrawingsVisible(false); }},
        {"the keyboard spotlight", [](Hub& h) { h.overlayController().zoom().toggleSpotlight(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeOverlayHub();
        hub->overlayController().mouse().setMouseTool(std::string("arrow"));
        ASSERT_TRUE(overlay->acceptsMouse);
        c.act(*hub);
        EXPECT_FALSE(hub->overlayController().mouse().mouseTool().has_value());
        EXPECT_FALSE(overlay->acceptsMouse);
    }
}

TEST_F(OverlayTest, AHubWithoutServicesNeverGrabsKeysOrFollowsThePointer) {
    makeOverlayHub(ServiceMode::withoutServices);
    hub->overlayController().mouse().toggleWhiteboard();
    EXPECT_FALSE(hub->overlayController().keys().escapeArmed());
    EXPECT_EQ(escape->registrations, 0);
    hub->overlayController().mouse().toggleWhiteboard();
    hub->overlayController().zoom().toggleSpotlight();
    EXPECT_TRUE(hub->model().spotlight().enabled);
    EXPECT_FALSE(hub->overlayController().zoom().followsPointer());
    EXPECT_EQ(screens->grabs, 0);
}

}  // namespace
}  // namespace vel
