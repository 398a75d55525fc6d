// The hub's side of Live view: starting and stopping captures of the target
// display, keeping the latest frame for devices and the overlay, and the
// status lines for every way a capture ends. The capture is a stand-in whose
// callbacks the test calls as the main queue would.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "app/StatusTexts.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "support/DrawnStrokes.h"
#include "support/FakeLiveView.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

using test::show;

using test::FakeInkOverlay;
using test::FakeLiveView;
using test::FakeScreens;
using test::HubFixture;

const Screen mainScreen{41, "Built-in · eDP-1 (1280 × 800)", {0, 0, 1280, 800}, {0, 0, 1280, 800}};
const Screen sideScreen{67, "External · HDMI-1 (1920 × 1080)", {1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}};

const Bytes jpegA{0xFF, 0xD8, 0xAA};
const Bytes jpegB{0xFF, 0xD8, 0xBB};

class LiveViewTest : public ::testing::Test, public HubFixture {
protected:
    void SetUp() override {
        HubServices s = services();
        screens->list = {mainScreen, sideScreen};
        s.screens = screens;
        s.overlay = overlay;
        s.liveView = live;
        hub = Hub::create(std::move(s));
        hub->overlayController().screen().setTargetID(mainScreen.id);
    }
    LiveViewController& controller() { return hub->liveViewController(); }
    void switchOn(LiveViewController::PermissionPrompt prompt = LiveViewController::PermissionPrompt::ask) {
        controller().switchPreview(true, prompt);
    }
    FakeLiveView::Capture& latest() { return *live->captures.back(); }
    static void frame(FakeLiveView::Capture& capture, const Bytes& jpeg, const std::string& text) {
        capture.callbacks.onFrame(LiveViewPort::Frame{jpeg, text});
    }
    Json document() { return hub->deviceApi().documents().stateObject("", -1); }

    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<FakeLiveView> live = std::make_shared<FakeLiveView>();
    std::shared_ptr<Hub> hub;
};

TEST_F(LiveViewTest, FramesOfTheTargetDisplayReachDevicesAndTheOverlayUntilSwitchedOff) {
    switchOn();
    ASSERT_EQ(live->captures.size(), 1U);
    EXPECT_EQ(latest().displayID, mainScreen.id);
    EXPECT_EQ(latest().quality, "smooth");
    EXPECT_EQ(statusText(controller().status.get()), "Starting Live view…");
    EXPECT_EQ(controller().previewDisplayID(), mainScreen.id);

    const std::int64_t before = controller().previewRevision();
    frame(latest(), jpegA, "AAAA");
    EXPECT_EQ(statusText(controller().status.get()), "Live view is on");
    EXPECT_EQ(controller().previewRevision(), before + 1);
    EXPECT_EQ(overlay->screenFrame, jpegA);
    Json state = document();
    EXPECT_EQ(state["preview"], "AAAA");
    EXPECT_EQ(state["blurReady"], true);
    // A device that has this frame is not sent it again.
    EXPECT_FALSE(hub->deviceApi().documents().stateObject("", controller().previewRevision()).contains("preview"));

    // Later frames change only the frame: nobody watching the hub hears of them.
    int notices = 0;
    hub->willChange.subscribe([&] { ++notices; });
    frame(latest(), jpegB, "BBBB");
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(document()["preview"], "BBBB");
    EXPECT_EQ(overlay->screenFrame, jpegB);

    show(hub->model(), PresentationZoom{2, 0.3, 0.3});
    const std::int64_t on = controller().previewRevision();
    controller().switchPreview(false, LiveViewController::PermissionPrompt::ask);
    EXPECT_TRUE(latest().dropped);
    EXPECT_EQ(statusText(controller().status.get()), "Live view is off");
    EXPECT_EQ(issueText(controller().status.get()), "");
    EXPECT_GT(controller().previewRevision(), on);
    EXPECT_EQ(document()["preview"], nullptr);
    EXPECT_FALSE(overlay->screenFrame.has_value());
    // A screen zoom magnifies the picture; it ends with it.
    EXPECT_EQ(hub->model().zoom().scale, 1);
}

// Making frames costs the computer most of Live view's work, so a capture
// makes them only while someone shows them: until its first frame (which
// settles the status), for a few seconds after a device took or tracked one,
// and while this computer shows the picture itself.
TEST_F(LiveViewTest, FramesAreMadeOnlyWhileSomeoneShowsThem) {
    const std::string credential(64, 'c');
    ASSERT_EQ(hub->participants().registerDevice("pad", credential, "Ada", "iPad", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    const auto poll = [&](std::int64_t knownPreview) {
        StateRequest request;
        request.client = "pad";
        request.credential = credential;
        request.knownPreview = knownPreview;
        hub->deviceApi().state(networkChannel, request);
    };

    switchOn();
    EXPECT_EQ(latest().demand, FrameDemand::wanted);
    frame(latest(), jpegA, "AAAA");
    EXPECT_EQ(statusText(controller().status.get()), "Live view is on");
    EXPECT_EQ(latest().demand, FrameDemand::idle) << "nobody asked for the picture";
    advance(3);
    EXPECT_EQ(latest().demand, FrameDemand::idle);

    // A device that tracks the frame's revision shows it: frames come at once
    // and keep coming while it polls.
    poll(controller().previewRevision());
    EXPECT_EQ(latest().demand, FrameDemand::wanted);
    advance(LiveViewController::viewerWindow - 1);
    EXPECT_EQ(latest().demand, FrameDemand::wanted);
    advance(2);
    EXPECT_EQ(latest().demand, FrameDemand::idle) << "the device stopped asking";

    // One that names no revision is sent the frame itself, which counts too;
    // the Bluetooth link never carries one, which does not.
    poll(-1);
    EXPECT_EQ(latest().demand, FrameDemand::wanted);
    advance(LiveViewController::viewerWindow + 1);
    ASSERT_EQ(latest().demand, FrameDemand::idle);
    hub->deviceApi().documents().documentFor(BluetoothController::channel, "", -1);
    EXPECT_EQ(latest().demand, FrameDemand::idle);

    // A screen zoom on this computer shows the picture here.
    PresentationZoom zoomed;
    zoomed.scale = 2;
    show(hub->model(), zoomed);
    advance(1.5);
    EXPECT_EQ(latest().demand, FrameDemand::wanted);
    hub->model().resetZoom();
    advance(1.5);
    EXPECT_EQ(latest().demand, FrameDemand::idle);

    // A new capture makes its first frame whoever watches.
    switchOn();
    ASSERT_EQ(live->captures.size(), 2U);
    EXPECT_EQ(latest().demand, FrameDemand::wanted);
}

// A device that names no frame is sent the latest, except over Bluetooth,
// whose narrow link never carries one: its document counts as holding the
// current frame whatever the device says it has.
TEST_F(LiveViewTest, EveryChannelButBluetoothIsSentTheFrameItLacks) {
    switchOn();
    frame(latest(), jpegA, "AAAA");
    struct Case {
        const char* name;
        const ChannelPolicy& channel;
        bool sent;
    };
    const Case cases[] = {
        {"network", networkChannel, true},
        {"any browser", PlainGuestsController::channel, true},
        {"usb", UsbController::channel, true},
        {"canvas window", LocalWindowController::canvasChannel, true},
        {"bluetooth", BluetoothController::channel, false},
    };
    for (const auto& [name, channel, sent] : cases) {
        SCOPED_TRACE(name);
        for (const std::int64_t known : {std::int64_t{-1}, controller().previewRevision() - 1}) {
            const StateDocument document = hub->deviceApi().documents().documentFor(channel, "", known);
            EXPECT_EQ(document.keys.contains("preview"), sent) << known;
        }
        const StateDocument current =
            hub->deviceApi().documents().documentFor(channel, "", controller().previewRevision());
        EXPECT_FALSE(current.keys.contains("preview"));
    }
}

TEST_F(LiveViewTest, DetailedQualityStartsADetailedCaptureAndSaysSo) {
    InkCommand detail = test::ink::command("previewQuality");
    detail.name = "detail";
    controller().handleCommand(detail, "local");
    ASSERT_EQ(controller().previewQuality.get(), "detail");
    switchOn();
    EXPECT_EQ(latest().quality, "detail");
    frame(latest(), jpegA, "AAAA");
    EXPECT_EQ(statusText(controller().status.get()), "Live view is on (detailed)");
}

TEST_F(LiveViewTest, EveryWayACaptureEndsLeavesLiveViewOffWithItsExplanation) {
    enum class Way { startFailed, endedWhileRunning };
    struct Case {
        const char* name;
        Way way;
        ScreenPreviewError error;
        const char* status;
        const char* issue;
        bool recordingNeeded;
        // The presenter is told in the footer too: their own answer to the
        // desktop's dialog, which they look away from the main window for.
        bool toldPresenter = false;
    };
    const std::vector<Case> cases = {
        {"displayGoneAtStart", Way::startFailed, ScreenPreviewError::displayDisconnected, "Live view didn't start",
         "That display was disconnected. Choose another display.", false},
        {"serverGoneAtStart", Way::startFailed, ScreenPreviewError::didNotStart, "Live view didn't start",
         "Your screen didn't start sharing. Quit and reopen Vellora, then try again.", false},
        {"deniedAtStart", Way::startFailed, ScreenPreviewError::permissionDenied, "Live view didn't start",
         "Vellora needs Screen Recording to show your screen on your devices.", true},
        {"displayGoneWhileRunning", Way::endedWhileRunning, ScreenPreviewError::displayDisconnected,
         "Live view stopped", "That display was disconnected. Choose another display.", false},
        {"serverGoneWhileRunning", Way::endedWhileRunning, ScreenPreviewError::didNotStart, "Live view stopped",
         "Your screen didn't start sharing. Quit and reopen Vellora, then try again.", false},
        {"stoppedWhileRunning", Way::endedWhileRunning, ScreenPreviewError::stopped, "Live view stopped",
         "Live view stopped. Turn it on again to retry.", false},
        {"dialogRefusedAtStart", Way::startFailed, ScreenPreviewError::screenNotChosen, "Live view didn't start",
         "You didn't choose a screen to share, so Live view is off. Turn it on again to choose one.", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchOn();
        FakeLiveView::Capture& capture = latest();
        if (c.way == Way::endedWhileRunning) frame(capture, jpegA, "AAAA");
        show(hub->model(), PresentationZoom{2, 0.5, 0.5});
        const std::int64_t before = controller().previewRevision();
        (c.way == Way::startFailed ? capture.callbacks.onStartFailed : capture.callbacks.onError)(c.error);
        EXPECT_FALSE(controller().previewEnabled.get());
        EXPECT_EQ(statusText(controller().status.get()), c.status);
        EXPECT_EQ(issueText(controller().status.get()), c.issue);
        EXPECT_EQ(controller().screenRecordingNeeded.get(), c.recordingNeeded);
        EXPECT_TRUE(capture.dropped);
        EXPECT_GT(controller().previewRevision(), before);
        EXPECT_EQ(document()["preview"], nullptr);
        EXPECT_FALSE(overlay->screenFrame.has_value());
        EXPECT_EQ(hub->model().zoom().scale, 1);
        const Notice told{.kind = Notice::Kind::screenNotRead, .reason = c.issue};
        EXPECT_EQ(hub->toast.get() == told, c.toldPresenter);
        // A device reads the reason from Live view's own line; its notice is
        // left to what concerns everyone who draws.
        EXPECT_NE(document().value("notice", ""), c.issue);
    }
}

TEST_F(LiveViewTest, ACaptureThatShowsNothingForFifteenSecondsIsGivenUp) {
    switchOn();
    advance(14.9);
    EXPECT_EQ(statusText(controller().status.get()), "Starting Live view…");
    advance(0.2);
    EXPECT_FALSE(controller().previewEnabled.get());
    EXPECT_EQ(statusText(controller().status.get()), "Live view stopped");
    EXPECT_EQ(issueText(controller().status.get()),
              "Your screen didn't start sharing. Quit and reopen Vellora, then try again.");
    EXPECT_TRUE(latest().dropped);

    // One frame in time is enough, however long the capture runs after it.
    switchOn();
    advance(10);
    frame(latest(), jpegA, "AAAA");
    advance(30);
    EXPECT_TRUE(controller().previewEnabled.get());
    EXPECT_EQ(statusText(controller().status.get()), "Live view is on");

    // A replaced capture's time-out does not end its successor.
    switchOn();
    advance(10);
    switchOn();
    advance(10);
    EXPECT_EQ(statusText(controller().status.get()), "Starting Live view…");
    advance(6);
    EXPECT_EQ(statusText(controller().status.get()), "Live view stopped");
}

TEST_F(LiveViewTest, TheDesktopsDialogTakesAsLongAsThePresenterLikesAndTheFifteenSecondsCountFromTheStream) {
    switchOn();
    advance(5);
    latest().callbacks.onAwaitingChoice();
    EXPECT_EQ(statusText(controller().status.get()), "Waiting for a screen to be chosen on the computer…");
    EXPECT_EQ(document().value("previewStatus", ""), "Waiting for a screen to be chosen on the computer…");
    // Long past the first-frame limit while the dialog is open.
    advance(60);
    EXPECT_TRUE(controller().previewEnabled.get());
    EXPECT_FALSE(latest().dropped);
    EXPECT_EQ(issueText(controller().status.get()), "");

    latest().callbacks.onStreamStarted();
    EXPECT_EQ(statusText(controller().status.get()), "Starting Live view…");
    advance(14.9);
    EXPECT_TRUE(controller().previewEnabled.get());
    advance(0.2);
    EXPECT_FALSE(controller().previewEnabled.get());
    EXPECT_EQ(statusText(controller().status.get()), "Live view stopped");
    EXPECT_TRUE(latest().dropped);

    // Chosen and started, a frame in time keeps it on.
    switchOn();
    latest().callbacks.onAwaitingChoice();
    advance(20);
    latest().callbacks.onStreamStarted();
    advance(3);
    frame(latest(), jpegA, "AAAA");
    advance(30);
    EXPECT_EQ(statusText(controller().status.get()), "Live view is on");
    // Said late by a capture that shows frames already, neither changes a thing.
    latest().callbacks.onAwaitingChoice();
    latest().callbacks.onStreamStarted();
    advance(30);
    EXPECT_EQ(statusText(controller().status.get()), "Live view is on");
    EXPECT_TRUE(controller().previewEnabled.get());

    // A replaced capture's word about the dialog does not touch its successor.
    switchOn();
    FakeLiveView::Capture& first = latest();
    switchOn();
    first.callbacks.onAwaitingChoice();
    EXPECT_EQ(statusText(controller().status.get()), "Starting Live view…");
    advance(15.1);
    EXPECT_EQ(statusText(controller().status.get()), "Live view stopped");
}

TEST_F(LiveViewTest, LateFramesAndErrorsOfAnEarlierCaptureAreIgnored) {
    switchOn();
    switchOn();
    ASSERT_EQ(live->captures.size(), 2U);
    FakeLiveView::Capture& first = *live->captures[0];
    EXPECT_TRUE(first.dropped);
    // Posted before the first capture was dropped, run after.
    frame(first, jpegA, "AAAA");
    first.callbacks.onError(ScreenPreviewError::displayDisconnected);
    first.callbacks.onStartFailed(ScreenPreviewError::didNotStart);
    EXPECT_TRUE(controller().previewEnabled.get());
    EXPECT_EQ(statusText(controller().status.get()), "Starting Live view…");
    EXPECT_FALSE(controller().preview().has_value());
    EXPECT_FALSE(overlay->screenFrame.has_value());

    frame(latest(), jpegB, "BBBB");
    EXPECT_EQ(controller().preview(), "BBBB");

    // Switched off, and a frame the capture posted before the stop runs
    // after it: the frame is not taken.
    controller().switchPreview(false, LiveViewController::PermissionPrompt::ask);
    const std::int64_t revision = controller().previewRevision();
    frame(latest(), jpegA, "AAAA");
    EXPECT_FALSE(controller().preview().has_value());
    EXPECT_FALSE(overlay->screenFrame.has_value());
    EXPECT_EQ(controller().previewRevision(), revision);
}

TEST_F(LiveViewTest, TheOverlayRedrawsForAFrameOnlyWhenItShowsThePicture) {
    switchOn();
    struct Case {
        const char* name;
        double zoom;
        bool spotlight;
        const char* effect;
        bool redraws;
    };
    const std::vector<Case> cases = {
        {"plain", 1, false, "dim", false},
        {"dimmingSpotlight", 1, true, "dim", false},
        {"blurringSpotlight", 1, true, "blur", true},
        {"zoomed", 2, false, "dim", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(hub->model(), PresentationZoom{c.zoom, 0.5, 0.5});
        show(hub->model(), Spotlight{.enabled = c.spotlight, .effect = c.effect});
        const int before = overlay->redraws;
        frame(latest(), jpegA, "AAAA");
        EXPECT_EQ(overlay->redraws > before, c.redraws);
    }
}

TEST_F(LiveViewTest, FramesOfTheWholeScreenNeverFeedTheZoomItsOwnPicture) {
    const Bytes jpegC{0xFF, 0xD8, 0xCC};
    struct Case {
        const char* name;
        bool wholeScreen;
        PresentationZoom zoom;
        bool blur;
        // What the overlay shows after frames B and C came while it showed A.
        Bytes shown;
    };
    const std::vector<Case> cases = {
        {"our windows left out, zoomed", false, {2, 0.5, 0.5}, false, jpegC},
        {"whole screen, zoomed", true, {2, 0.5, 0.5}, false, jpegA},
        {"whole screen, blurring spotlight", true, {1, 0.5, 0.5}, true, jpegA},
        {"whole screen, nothing shows the picture", true, {1, 0.5, 0.5}, false, jpegC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live->wholeScreen = c.wholeScreen;
        hub->model().resetZoom();
        show(hub->model(), Spotlight{.enabled = false});
        switchOn();
        frame(latest(), jpegA, "AAAA");
        ASSERT_EQ(overlay->screenFrame, jpegA);
        show(hub->model(), c.zoom);
        show(hub->model(), Spotlight{.enabled = c.blur, .effect = "blur"});
        frame(latest(), jpegB, "BBBB");
        frame(latest(), jpegC, "CCCC");
        EXPECT_EQ(overlay->screenFrame, c.shown);
        // Devices get every frame all the same.
        EXPECT_EQ(document()["preview"], "CCCC");
    }
    // Once the zoom is gone the overlay follows the screen again.
    hub->model().resetZoom();
    show(hub->model(), Spotlight{.enabled = false});
    frame(latest(), jpegB, "BBBB");
    EXPECT_EQ(overlay->screenFrame, jpegB);
}

TEST_F(LiveViewTest, AnotherTargetDisplayRestartsTheCaptureThere) {
    switchOn();
    frame(latest(), jpegA, "AAAA");
    hub->overlayController().screen().setTargetID(sideScreen.id);
    hub->overlayController().screen().updateOverlay();
    ASSERT_EQ(live->captures.size(), 2U);
    EXPECT_TRUE(live->captures[0]->dropped);
    EXPECT_EQ(latest().displayID, sideScreen.id);
    EXPECT_EQ(controller().previewDisplayID(), sideScreen.id);
    EXPECT_FALSE(controller().preview().has_value());
}

TEST_F(LiveViewTest, WithoutPermissionOnlyThePresenterIsEverAskedAndOnlyOnce) {
    live->allowed = false;
    switchOn(LiveViewController::PermissionPrompt::silent);
    EXPECT_EQ(live->permissionRequests, 0);
    EXPECT_TRUE(live->captures.empty());
    EXPECT_FALSE(controller().previewEnabled.get());
    EXPECT_TRUE(controller().screenRecordingNeeded.get());
    EXPECT_EQ(statusText(controller().status.get()), "Allow Screen Recording on your computer to use Live view");
    EXPECT_EQ(issueText(controller().status.get()),
              "Allow Screen Recording on your computer to use Live view. On the computer, open Vellora and click "
              "Open Screen Recording Settings.");

    switchOn(LiveViewController::PermissionPrompt::ask);
    switchOn(LiveViewController::PermissionPrompt::ask);
    EXPECT_EQ(live->permissionRequests, 1);
    EXPECT_EQ(issueText(controller().status.get()),
              "Vellora needs Screen Recording to show your screen on your devices. After you allow it, quit and "
              "reopen Vellora.");

    live->allowed = true;
    switchOn();
    EXPECT_FALSE(controller().screenRecordingNeeded.get());
    EXPECT_EQ(live->captures.size(), 1U);
}

TEST_F(LiveViewTest, ShuttingDownDropsTheCapture) {
    switchOn();
    hub->shutdown();
    EXPECT_TRUE(latest().dropped);
}

TEST(PreviewEncodingTest, WidthQualityAndHeightFollowTheQualityAndTheDisplay) {
    struct Case {
        const char* quality;
        int displayWidth;
        int displayHeight;
        int width;
        int height;
        int jpegQuality;
    };
    const std::vector<Case> cases = {
        {"smooth", 3024, 1964, 960, 623, 65}, {"detail", 3024, 1964, 1600, 1039, 80}, {"", 1920, 1080, 960, 540, 65},
        {"Detail", 1920, 1080, 960, 540, 65}, {"smooth", 100000, 10, 960, 1, 65},     {"smooth", 0, 1080, 960, 600, 65},
        {"detail", 1920, 0, 1600, 1000, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quality) + " " + std::to_string(c.displayWidth) + "x" +
                     std::to_string(c.displayHeight));
        const PreviewEncoding encoding = PreviewEncoding::of(c.quality);
        EXPECT_EQ(encoding.width, c.width);
        EXPECT_EQ(encoding.jpegQuality, c.jpegQuality);
        EXPECT_EQ(encoding.heightFor(c.displayWidth, c.displayHeight), c.height);
    }
}

}  // namespace
}  // namespace vel
