// The screenshot copy on a hub: the rate limit, the picture's width, the
// program's own windows out of the picture and back afterwards, and the one
// notice each outcome ends with. The screen, the codec and the clipboard are
// stand-ins here; the X11 capture and the real codec meet in the capture
// tests under Xvfb.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ActionLinksController.h"
#include "app/CommandRouter.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/LibraryController.h"
#include "app/OverlayController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "support/DrawnStrokes.h"
#include "support/FakeClipboard.h"
#include "support/FakeCodesPanel.h"
#include "support/FakeImageLibrary.h"
#include "support/HeldQueue.h"
#include "support/HubFixture.h"

namespace vel {
namespace {

using test::showBoard;

using test::FakeClipboard;
using test::FakeCodesPanel;
using test::FakeInkOverlay;
using test::FakeScreens;
using test::HubFixture;

RgbaImage filled(int width, int height, std::uint8_t red) {
    RgbaImage image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = red;
        image.pixels[i + 3] = 255;
    }
    return image;
}

// The overlay's still image: a picture of the asked width at the screen's
// aspect over the background it got.
std::shared_ptr<FakeInkOverlay> picturingOverlay() {
    auto overlay = std::make_shared<FakeInkOverlay>();
    overlay->renderImage = [screen = overlay.get()](const std::optional<RgbaImage>& background, int width,
                                                    InkOverlay::SpotlightLayer) -> std::optional<RgbaImage> {
        const ScreenRect frame = screen->frame.value_or(ScreenRect{});
        const int height = static_cast<int>(frame.height * width / frame.width);
        return background ? *background : filled(width, height, 0);
    };
    return overlay;
}

// A screen whose picture the test chooses; it notes what was on the screen
// when it was read.
class StandInCapture final : public ScreenCapture {
public:
    StandInCapture(FakeInkOverlay& overlay, FakeCodesPanel& panel) : overlay_(overlay), panel_(panel) {}
    bool allowed() const override { return permitted; }
    bool leavesOutOwnWindows() const override { return leavesOut; }
    std::optional<RgbaImage> capture(std::uint32_t displayID) override {
        ids.push_back(displayID);
        overlayShownWhileRead = overlayShownWhileRead || overlay_.front;
        panelShownWhileRead = panelShownWhileRead || panel_.shown;
        return picture;
    }
    std::optional<RgbaImage> read(std::uint32_t displayID, std::string& problem) override {
        problem = picture ? "" : why;
        return capture(displayID);
    }

    bool permitted = true;
    bool leavesOut = false;
    std::optional<RgbaImage> picture;
    // What read() says when there is no picture.
    std::string why;
    std::vector<std::uint32_t> ids;
    bool overlayShownWhileRead = false;
    bool panelShownWhileRead = false;

private:
    FakeInkOverlay& overlay_;
    FakeCodesPanel& panel_;
};

// Encodes as a short description instead of PNG, so a test can tell which
// picture reached the clipboard.
class DescribingCodec final : public ImageCodec {
public:
    Decoded decode(const Bytes&, const ImageLimits&) const override { return ImageCodecError::notAnImage; }
    Encoded encodePng(const RgbaImage& image) const override {
        if (failing) return ImageCodecError::encodingFailed;
        const std::string text = std::to_string(image.width) + "x" + std::to_string(image.height) + " red " +
                                 std::to_string(image.empty() ? 0 : image.pixels[0]);
        return Bytes(text.begin(), text.end());
    }
    bool failing = false;
};

class ScreenshotTest : public ::testing::Test {
protected:
    std::shared_ptr<Hub> makeHub(ScreenRect frame = {0, 0, 1280, 800}) { return makeHub(frame, desktop()); }
    std::shared_ptr<Hub> makeHub(ScreenRect frame, DesktopServices desktop,
                                 std::shared_ptr<ImageLibraryPort> library = nullptr) {
        HubServices services = fixture.services();
        if (library) services.openLibrary = [library] { return library; };
        screens->list = {Screen{42, "Screen", frame, frame}};
        services.screens = screens;
        services.overlay = overlay;
        services.codesPanel = panel;
        services.desktop = std::move(desktop);
        return Hub::create(services);
    }
    // The desktop's services these tests' hubs get unless a test says else.
    DesktopServices desktop() const {
        return DesktopServices{.imageCodec = codec,
                               .screenCapture = capture,
                               .clipboard = clipboard,
                               .imageQueue = std::make_shared<InlineSerialQueue>()};
    }
    // Lets the own windows leave the screen, then runs the rest of the copy.
    void finishCopy() { fixture.advance(ScreenshotCopier::captureSettleSeconds + 0.01, 0.01); }

    HubFixture fixture;
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeInkOverlay> overlay = picturingOverlay();
    std::shared_ptr<FakeCodesPanel> panel = std::make_shared<FakeCodesPanel>();
    std::shared_ptr<StandInCapture> capture = std::make_shared<StandInCapture>(*overlay, *panel);
    std::shared_ptr<DescribingCodec> codec = std::make_shared<DescribingCodec>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
};

TEST_F(ScreenshotTest, OneCopyStartsPerThreeSeconds) {
    auto hub = makeHub();
    struct Step {
        double after;
        bool started;
    };
    // Times after the first accepted request; a refused one does not move
    // the window.
    const std::vector<Step> steps = {{0, true}, {1, false}, {3, false}, {3.01, true}, {5, false}, {6.02, true}};
    const double start = fixture.clock.now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.after);
        fixture.clock.setNow(start + step.after);
        EXPECT_EQ(hub->overlayController().screenshots().copyScreenshot(), step.started);
    }
    finishCopy();
    EXPECT_EQ(capture->ids.size(), 3u);
}

// The screen is the presenter's to copy: a browser page on the network may
// not ask for it, an app on a device may.
TEST_F(ScreenshotTest, OnlyDevicesThatAreNotBrowserPagesCopyTheScreen) {
    auto hub = makeHub();
    ASSERT_EQ(test::admissionOf(test::joinAsBrowser(*hub, "page", test::credentialA)), "pending");
    InkCommand copy;
    copy.kind = "copyScreenshot";
    const std::pair<const char*, std::size_t> senders[] = {{"page", 0}, {"app", 1}};
    for (const auto& [client, copies] : senders) {
        SCOPED_TRACE(client);
        hub->commandRouter().handleCommand(copy, client);
        finishCopy();
        EXPECT_EQ(capture->ids.size(), copies);
    }
}

// The presenter's copy never waits behind the pictures devices send: their
// work has a queue of its own, and the copy is made and delivered while a
// phone's picture still waits for it.
TEST_F(ScreenshotTest, TheCopyDoesNotWaitBehindADevicesPicture) {
    auto presenter = std::make_shared<test::HeldQueue>();
    auto devices = std::make_shared<test::HeldQueue>();
    DesktopServices services = desktop();
    services.imageQueue = presenter;
    services.deviceImageQueue = devices;
    auto library = std::make_shared<test::FakeImageLibrary>();
    auto hub = makeHub({0, 0, 1280, 800}, std::move(services), library);
    const std::string credential(64, 'c');
    ASSERT_EQ(hub->participants().registerDevice("phone", credential, "Pat", "iPhone", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, fixture.clock.now()),
              AdmissionStatus::approved);
    InkCommand import;
    import.id = 1;
    import.kind = "importImage";
    import.imageData = "/9j/AAAA";
    EventsRequest request;
    request.client = "phone";
    request.credential = credential;
    request.events = {import};
    bool answered = false;
    hub->deviceApi().events(networkChannel, request, [&](DeviceReply) { answered = true; });
    ASSERT_EQ(devices->tasks.size(), 1u);
    EXPECT_TRUE(presenter->tasks.empty());

    capture->picture = filled(1600, 1000, 200);
    ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
    finishCopy();
    for (int round = 0; round < 4 && !clipboard->png; ++round) {
        presenter->runAll();
        fixture.settle();
    }
    EXPECT_EQ(clipboard->text(), "1600x1000 red 200");
    EXPECT_FALSE(answered);
    EXPECT_EQ(devices->tasks.size(), 1u);
}

TEST_F(ScreenshotTest, WithoutATargetScreenNothingStartsAndTheWindowStaysOpen) {
    auto hub = makeHub();
    screens->list.clear();
    hub->overlayController().screen().refreshScreens();
    EXPECT_FALSE(hub->overlayController().screenshots().copyScreenshot());
    screens->list = {Screen{42, "Screen", {0, 0, 1280, 800}, {0, 0, 1280, 800}}};
    hub->overlayController().screen().refreshScreens();
    EXPECT_TRUE(hub->overlayController().screenshots().copyScreenshot());
}

TEST_F(ScreenshotTest, ThePictureIsAsWideAsTheCaptureOrScreenWithinItsBounds) {
    struct Case {
        const char* name;
        std::optional<int> captureWidth;
        ScreenRect frame;
        std::optional<int> width;
    };
    const std::vector<Case> cases = {
        {"capture's own width", 5120, {0, 0, 2560, 1440}, 5120},
        {"screen width without capture", std::nullopt, {0, 0, 2560, 1440}, 2560},
        {"fraction dropped", std::nullopt, {0, 0, 1919.7, 1080}, 1919},
        {"too wide", std::nullopt, {0, 0, 10240, 2880}, 8192},
        {"too narrow", std::nullopt, {0, 0, 300, 200}, 320},
        {"narrow capture", 100, {0, 0, 300, 200}, 320},
        {"empty capture counts as none", 0, {0, 0, 1280, 800}, 1280},
        {"no width", std::nullopt, {0, 0, 0, 800}, std::nullopt},
        {"no height", 1280, {0, 0, 1280, 0}, std::nullopt},
        {"negative size", std::nullopt, {0, 0, -5, -5}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenshotCopier::screenshotWidth(c.captureWidth, c.frame), c.width);
    }
}

TEST_F(ScreenshotTest, ATallScreenNeverAsksForMoreThan64Megapixels) {
    struct Case {
        const char* name;
        std::optional<int> captureWidth;
        ScreenRect frame;
    };
    const std::vector<Case> cases = {
        {"portrait 4K at 8192", 8192, {0, 0, 2160, 3840}},
        {"a strip at 8192", 8192, {0, 0, 1000, 20000}},
        {"a strip at its own width", std::nullopt, {0, 0, 4000, 80000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<int> width = ScreenshotCopier::screenshotWidth(c.captureWidth, c.frame);
        ASSERT_TRUE(width.has_value());
        const long long height = static_cast<long long>(c.frame.height * *width / c.frame.width);
        EXPECT_LE(static_cast<long long>(*width) * height, ScreenshotCopier::maxScreenshotPixels);
        // Only as much narrower as the bound needs.
        const long long wider = static_cast<long long>(c.frame.height * (*width + 2) / c.frame.width);
        EXPECT_GT(static_cast<long long>(*width + 2) * wider, ScreenshotCopier::maxScreenshotPixels);
    }
    // A screen so tall that even one column is too much has no picture.
    EXPECT_EQ(ScreenshotCopier::screenshotWidth(std::nullopt, {0, 0, 1, 1e9}), std::nullopt);
}

TEST_F(ScreenshotTest, EachOutcomeEndsWithItsOneNotice) {
    struct Case {
        const char* name;
        bool permitted;
        bool capturing;
        // What the capture says when it gives no picture.
        std::string why;
        std::string board;
        bool snapshotFails;
        bool encodingFails;
        bool clipboardRefuses;
        Notice notice;
        std::optional<std::string> copied;
    };
    const std::string screen = "1600x1000 red 200";
    const std::string drawingsOnly = "1280x800 red 0";
    const Notice copied = Notice::of(Notice::Kind::screenshotCopied);
    const Notice failed = Notice::of(Notice::Kind::screenshotFailed);
    const std::vector<Case> cases = {
        {"screen and drawings", true, true, "", "", false, false, false, copied, screen},
        {"not allowed to read the screen", false, true, "", "", false, false, false,
         Notice::of(Notice::Kind::drawingsOnlyCopied), drawingsOnly},
        // Allowed but not read: nothing passes for the screenshot asked for.
        {"the screen could not be read", true, false, "", "", false, false, false, failed, std::nullopt},
        {"the screen could not be read, and the capture says why", true, false, "The picture came back black.", "",
         false, false, false, Notice{.kind = Notice::Kind::screenNotRead, .reason = "The picture came back black."},
         std::nullopt},
        {"no screen but the whiteboard hides it", true, false, "The picture came back black.", "white", false, false,
         false, copied, drawingsOnly},
        {"nothing composed", true, true, "", "", true, false, false, failed, std::nullopt},
        {"not encoded", true, true, "", "", false, true, false, failed, std::nullopt},
        {"clipboard refused", true, true, "", "", false, false, true, failed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture->permitted = c.permitted;
        capture->picture = c.capturing ? std::optional<RgbaImage>(filled(1600, 1000, 200)) : std::nullopt;
        capture->why = c.why;
        capture->ids.clear();
        overlay->failing = c.snapshotFails;
        overlay->requests.clear();
        codec->failing = c.encodingFails;
        clipboard->refusing = c.clipboardRefuses;
        clipboard->png.reset();
        auto hub = makeHub();
        showBoard(hub->model(), c.board);

        ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
        finishCopy();
        EXPECT_EQ(hub->toast.get(), c.notice);
        EXPECT_EQ(clipboard->text(), c.copied);
        EXPECT_EQ(capture->ids, c.permitted ? std::vector<std::uint32_t>{42} : std::vector<std::uint32_t>{});
        // A screen left unread composes nothing.
        if (c.permitted && !c.capturing && c.board.empty()) {
            EXPECT_TRUE(overlay->requests.empty());
            continue;
        }
        ASSERT_EQ(overlay->requests.size(), 1u);
        // Composed at the capture's resolution, with the spotlight.
        EXPECT_EQ(overlay->requests[0].width, c.capturing && c.permitted ? 1600 : 1280);
        EXPECT_EQ(overlay->requests[0].backgroundWidth,
                  c.capturing && c.permitted ? std::optional<int>(1600) : std::nullopt);
        EXPECT_EQ(overlay->requests[0].spotlight, InkOverlay::SpotlightLayer::drawn);
    }
}

TEST_F(ScreenshotTest, OwnWindowsLeaveTheScreenWhileItIsReadAndComeBackAfter) {
    capture->picture = filled(1280, 800, 9);
    auto hub = makeHub();
    panel->shown = true;
    hub->overlayController().screen().refreshOverlayVisibility();
    ASSERT_TRUE(overlay->front);

    ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
    // The screen is read only after the window system had a frame to take
    // them away.
    EXPECT_FALSE(overlay->front);
    EXPECT_FALSE(panel->shown);
    fixture.settle();
    EXPECT_TRUE(capture->ids.empty());
    finishCopy();
    EXPECT_EQ(capture->ids.size(), 1u);
    EXPECT_FALSE(capture->overlayShownWhileRead);
    EXPECT_FALSE(capture->panelShownWhileRead);
    EXPECT_TRUE(overlay->front);
    EXPECT_TRUE(panel->shown);
    EXPECT_TRUE(overlay->requests.at(0).shownWhileComposing);
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::screenshotCopied));
}

TEST_F(ScreenshotTest, ACaptureThatLeavesTheWindowsOutReadsTheScreenWhileTheyStayShown) {
    capture->picture = filled(1280, 800, 9);
    capture->leavesOut = true;
    auto hub = makeHub();
    panel->shown = true;
    hub->overlayController().screen().refreshOverlayVisibility();
    ASSERT_TRUE(overlay->front);

    ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
    EXPECT_TRUE(overlay->front);
    EXPECT_TRUE(panel->shown);
    // No frame to wait for: the screen is read on the loop's next turn.
    fixture.settle();
    EXPECT_EQ(capture->ids.size(), 1u);
    EXPECT_TRUE(capture->overlayShownWhileRead);
    EXPECT_TRUE(capture->panelShownWhileRead);
    EXPECT_TRUE(overlay->front);
    EXPECT_TRUE(panel->shown);
    EXPECT_EQ(clipboard->text(), "1280x800 red 9");
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::screenshotCopied));
}

TEST_F(ScreenshotTest, HiddenDrawingsStayHiddenAfterTheCopy) {
    capture->picture = filled(1280, 800, 9);
    auto hub = makeHub();
    hub->overlayController().screen().setDrawingsVisible(false);
    ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
    finishCopy();
    EXPECT_FALSE(overlay->front);
    EXPECT_FALSE(panel->shown);
    EXPECT_EQ(clipboard->text(), "1280x800 red 9");
}

TEST_F(ScreenshotTest, AHubGoneDuringTheCaptureCopiesNothing) {
    capture->picture = filled(1280, 800, 9);
    auto hub = makeHub();
    ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
    hub.reset();
    finishCopy();
    EXPECT_FALSE(clipboard->png.has_value());
    EXPECT_TRUE(overlay->requests.empty());
}

TEST_F(ScreenshotTest, WithoutTheImageServicesTheCopyFailsAloud) {
    struct Case {
        const char* name;
        bool codec;
        bool queue;
    };
    for (const Case& c : {Case{"no codec", false, true}, Case{"no image queue", true, false}}) {
        SCOPED_TRACE(c.name);
        clipboard->png.reset();
        DesktopServices services = desktop();
        if (!c.codec) services.imageCodec.reset();
        if (!c.queue) services.imageQueue.reset();
        auto hub = makeHub({0, 0, 1280, 800}, std::move(services));
        ASSERT_TRUE(hub->overlayController().screenshots().copyScreenshot());
        finishCopy();
        EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::screenshotFailed));
        EXPECT_FALSE(clipboard->png.has_value());
    }
}

TEST_F(ScreenshotTest, TheActionLinkAndShortcutTextsFollowTheRateLimit) {
    auto hub = makeHub();
    EXPECT_EQ(hub->actionLinks().runAction("screenshot", std::nullopt), "Copying screenshot");
    EXPECT_EQ(hub->actionLinks().runAction("screenshot", std::nullopt),
              "Already copying a screenshot. Try again in a few seconds.");
}

}  // namespace
}  // namespace vel
