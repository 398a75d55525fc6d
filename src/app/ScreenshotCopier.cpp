#include "app/ScreenshotCopier.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "app/OverlayScreen.h"
#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/OverlayGeometry.h"

namespace vel {

ScreenshotCopier::ScreenshotCopier(const ControllerContext& context, LifeWatch alive, OverlayScreen& screen,
                                   std::shared_ptr<InkOverlay> overlay, std::shared_ptr<CodesPanel> codesPanel,
                                   const DesktopServices& desktop)
    : context_(context),
      alive_(std::move(alive)),
      screen_(screen),
      overlay_(std::move(overlay)),
      codesPanel_(std::move(codesPanel)),
      desktop_(desktop) {}

std::optional<int> ScreenshotCopier::screenshotWidth(std::optional<int> captureWidth, const ScreenRect& screenFrame) {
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

bool ScreenshotCopier::copyScreenshot(const std::string& client) {
    const std::optional<Screen> screen = screen_.target();
    if (!screen) return false;
    const double now = context_.clock.now();
    if (now - lastScreenshot_ <= screenshotInterval) return false;
    lastScreenshot_ = now;

    const LifeWatch weak = alive_;
    const std::shared_ptr<ScreenCapture>& screenCapture = desktop_.screenCapture;
    const std::shared_ptr<SerialQueue>& imageQueue = desktop_.imageQueue;
    if (!imageQueue || !screenCapture->allowed()) {
        context_.queue.post(whileAlive(weak, this, [screen = *screen, client](ScreenshotCopier& self) {
            self.compose(std::nullopt, screen, client);
        }));
        return true;
    }

    MainQueue* main = &context_.queue;
    // `panelShown`: whether the codes card was up when the program's windows
    // left the screen; nullopt when nothing left it.
    const auto captureAndCompose = [weak, main, self = this, capture = screenCapture, images = imageQueue,
                                    screen = *screen, client](std::optional<bool> panelShown) {
        images->async([weak, main, self, capture, screen, panelShown, client] {
            std::string problem;
            std::optional<RgbaImage> picture = capture->read(screen.id, problem);
            main->post(whileAlive(weak, self,
                                  [picture = std::move(picture), screen, panelShown, problem = std::move(problem),
                                   client](ScreenshotCopier& later) mutable {
                                      if (panelShown) later.restoreOwnWindows(*panelShown);
                                      later.composeRead(std::move(picture), screen, problem, client);
                                  }));
        });
    };
    // Nothing needs to leave the screen, so nothing blinks.
    if (screenCapture->leavesOutOwnWindows()) {
        captureAndCompose(std::nullopt);
        return true;
    }

    // The overlay and the codes card (with its pairing codes) must not be in
    // the picture: they leave the screen first, and the window system gets a
    // frame to take them away before the screen is read.
    const bool panelShown = codesPanel_->visible();
    overlay_->orderOut();
    if (panelShown) codesPanel_->hide();
    context_.queue.postAfter(captureSettleSeconds, [weak, captureAndCompose, panelShown] {
        if (weak.expired()) return;
        captureAndCompose(panelShown);
    });
    return true;
}

void ScreenshotCopier::fail(const std::string& client) {
    context_.notices.showOutcome(client, Notice::of(Notice::Kind::screenshotFailed));
}

void ScreenshotCopier::deliver(const ImageCodec::Encoded& png, bool includesScreen, const std::string& client) {
    const std::shared_ptr<Clipboard>& clipboard = desktop_.clipboard;
    // The clipboard keeps what it held unless there is a picture to replace
    // it with.
    if (!std::holds_alternative<Bytes>(png) || !clipboard->setPng(std::get<Bytes>(png))) {
        fail(client);
        return;
    }
    context_.notices.showOutcome(
        client, Notice::of(includesScreen ? Notice::Kind::screenshotCopied : Notice::Kind::drawingsOnlyCopied));
}

void ScreenshotCopier::composeRead(std::optional<RgbaImage> screenImage, const Screen& screen,
                                   const std::string& problem, const std::string& client) {
    if (screenImage && screenImage->empty()) screenImage.reset();
    // The screen may be read but was not: a copy without it would pass for
    // the screenshot asked for. Only a whiteboard, which hides the screen
    // anyway, makes it whole.
    if (!screenImage && context_.model.board().empty()) {
        context_.notices.showOutcome(client, problem.empty()
                                                 ? Notice::of(Notice::Kind::screenshotFailed)
                                                 : Notice{.kind = Notice::Kind::screenNotRead, .reason = problem});
        return;
    }
    compose(std::move(screenImage), screen, client);
}

void ScreenshotCopier::compose(std::optional<RgbaImage> screenImage, const Screen& screen, const std::string& client) {
    if (screenImage && screenImage->empty()) screenImage.reset();
    const std::optional<int> width =
        screenshotWidth(screenImage ? std::optional<int>(screenImage->width) : std::nullopt, screen.frame);
    const std::shared_ptr<ImageCodec> codec = desktop_.imageCodec;
    const std::shared_ptr<SerialQueue> images = desktop_.imageQueue;
    if (!width || !codec || !images) {
        fail(client);
        return;
    }
    std::optional<RgbaImage> composed =
        overlay_->snapshotImage(screenImage, *width, InkOverlay::SpotlightLayer::drawn, *codec);
    if (!composed || composed->empty()) {
        fail(client);
        return;
    }
    // A whiteboard hides the screen anyway, so nothing is missing then.
    const bool includesScreen = screenImage.has_value() || !context_.model.board().empty();
    MainQueue* main = &context_.queue;
    images->async([codec, image = std::move(*composed), main, weak = alive_, self = this, includesScreen, client] {
        ImageCodec::Encoded png = codec->encodePng(image);
        main->post(whileAlive(weak, self, [png = std::move(png), includesScreen, client](ScreenshotCopier& later) {
            later.deliver(png, includesScreen, client);
        }));
    });
}

void ScreenshotCopier::restoreOwnWindows(bool panelWasShown) {
    screen_.refreshOverlayVisibility();
    if (panelWasShown && !codesPanel_->visible()) {
        if (const std::optional<Screen> screen = screen_.target()) codesPanel_->show(*screen);
    }
}

}  // namespace vel
