// Copying the target screen with the drawing on it to the clipboard. The
// screen is read while the program's own windows are out of the way, the
// canvas is composed over it at the picture's own resolution, and the slow
// parts (reading the screen, PNG encoding) run on the image queue while the
// overlay keeps drawing.

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "app/Hub.h"
#include "drawing/OverlayGeometry.h"

namespace vel {

namespace {

void failScreenshot(Hub& hub) {
    hub.showNotice(std::string(Hub::screenshotFailedText));
}

void deliverScreenshot(Hub& hub, const ImageCodec::Encoded& png, bool includesScreen) {
    // The clipboard keeps what it held unless there is a picture to replace
    // it with.
    if (!std::holds_alternative<Bytes>(png) || !hub.clipboard || !hub.clipboard->setPng(std::get<Bytes>(png))) {
        failScreenshot(hub);
        return;
    }
    hub.showNotice(std::string(includesScreen ? Hub::screenshotCopiedText : Hub::drawingsOnlyCopiedText));
}

void composeScreenshot(Hub& hub, std::optional<RgbaImage> screenImage, const Screen& screen) {
    if (screenImage && screenImage->empty()) screenImage.reset();
    const std::optional<int> width =
        Hub::screenshotWidth(screenImage ? std::optional<int>(screenImage->width) : std::nullopt, screen.frame);
    if (!width || !hub.overlay || !hub.imageCodec || !hub.imageQueue) {
        failScreenshot(hub);
        return;
    }
    std::optional<RgbaImage> composed =
        hub.overlay->snapshotImage(screenImage, *width, InkOverlay::SpotlightLayer::drawn, *hub.imageCodec);
    if (!composed || composed->empty()) {
        failScreenshot(hub);
        return;
    }
    // A whiteboard hides the screen anyway, so nothing is missing then.
    const bool includesScreen = screenImage.has_value() || !hub.model.board.empty();
    MainQueue* main = &hub.queue;
    hub.imageQueue->async(
        [codec = hub.imageCodec, image = std::move(*composed), main, weak = hub.weak_from_this(), includesScreen] {
            ImageCodec::Encoded png = codec->encodePng(image);
            main->post([weak, png = std::move(png), includesScreen] {
                if (const std::shared_ptr<Hub> hub = weak.lock()) deliverScreenshot(*hub, png, includesScreen);
            });
        });
}

// Brings back what was hidden for the capture, as the hub's state now says.
void restoreOwnWindows(Hub& hub, bool panelWasShown) {
    hub.refreshOverlayVisibility();
    if (panelWasShown && hub.codesPanel && !hub.codesPanel->visible()) {
        if (const std::optional<Screen> screen = hub.target()) hub.codesPanel->show(*screen);
    }
}

}  // namespace

std::optional<int> Hub::screenshotWidth(std::optional<int> captureWidth, const ScreenRect& screenFrame) {
    const OverlaySize bounds{screenFrame.width, screenFrame.height};
    if (!(bounds.width > 0) || !(bounds.height > 0)) return std::nullopt;
    // Screen frames here are in device pixels already.
    double wanted = captureWidth && *captureWidth > 0 ? *captureWidth : std::trunc(bounds.width);
    wanted = std::clamp(wanted, static_cast<double>(minScreenshotWidth), static_cast<double>(maxScreenshotWidth));
    int width = static_cast<int>(wanted);
    // A tall screen at a wide width would ask for hundreds of megabytes; the
    // picture narrows instead, keeping its aspect.
    const double widest =
        std::floor(std::sqrt(static_cast<double>(maxScreenshotPixels) * bounds.width / bounds.height));
    if (widest < width) width = std::max(1, static_cast<int>(widest));
    for (;;) {
        const std::optional<int> height = snapshotPixelHeight(bounds, width);
        if (!height) return std::nullopt;
        if (static_cast<long long>(width) * *height <= maxScreenshotPixels) return width;
        if (width == 1) return std::nullopt;
        --width;
    }
}

bool Hub::copyScreenshot() {
    const std::optional<Screen> screen = target();
    if (!screen) return false;
    const double now = clock.now();
    if (now - lastScreenshot <= screenshotInterval) return false;
    lastScreenshot = now;

    const std::weak_ptr<Hub> weak = weak_from_this();
    if (!screenCapture || !imageQueue || !screenCapture->allowed()) {
        queue.post([weak, screen = *screen] {
            if (const std::shared_ptr<Hub> hub = weak.lock()) composeScreenshot(*hub, std::nullopt, screen);
        });
        return true;
    }

    // The overlay and the codes card (with its pairing codes) must not be in
    // the picture: they leave the screen first, and the window system gets a
    // frame to take them away before the screen is read.
    const bool panelShown = codesPanel && codesPanel->visible();
    if (overlay) overlay->orderOut();
    if (panelShown) codesPanel->hide();
    MainQueue* main = &queue;
    queue.postAfter(captureSettleSeconds,
                    [weak, main, capture = screenCapture, images = imageQueue, screen = *screen, panelShown] {
                        if (weak.expired()) return;
                        images->async([weak, main, capture, screen, panelShown] {
                            std::optional<RgbaImage> picture = capture->capture(screen.id);
                            main->post([weak, picture = std::move(picture), screen, panelShown]() mutable {
                                const std::shared_ptr<Hub> hub = weak.lock();
                                if (!hub) return;
                                restoreOwnWindows(*hub, panelShown);
                                composeScreenshot(*hub, std::move(picture), screen);
                            });
                        });
                    });
    return true;
}

}  // namespace vel
