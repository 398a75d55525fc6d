#include "app/ZoomSpotlight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/CommandRouter.h"
#include "app/ControllerContext.h"
#include "app/LiveViewController.h"
#include "app/OverlayScreen.h"
#include "app/WhileAlive.h"
#include "base/Clock.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// Pointer following polls at 30 Hz; a resting pointer must not cost a model
// revision (and a round of device traffic) per tick.
constexpr double cursorInterval = 1.0 / 30.0;
constexpr double spotlightMoveThreshold = 0.0005;
// A scroll step of one line (or 40 pixels) grows the spotlight by e^0.06.
constexpr double scrollGrowth = 0.06;

bool hasArea(const ScreenRect& frame) {
    return frame.width > 0 && frame.height > 0;
}

}  // namespace

ZoomSpotlight::ZoomSpotlight(const ControllerContext& context, LifeWatch alive, OverlayScreen& screen,
                             CommandRouter& router, LiveViewController& liveView, std::shared_ptr<InkOverlay> overlay,
                             std::shared_ptr<ScreenSource> source, std::function<void()> spotlightTurnsOn,
                             std::function<void()> shown)
    : context_(context),
      alive_(std::move(alive)),
      liveView_(liveView),
      screen_(screen),
      router_(router),
      overlay_(std::move(overlay)),
      source_(std::move(source)),
      spotlightTurnsOn_(std::move(spotlightTurnsOn)),
      shown_(std::move(shown)) {}

ZoomSpotlight::~ZoomSpotlight() {
    context_.queue.cancel(cursorTimer_);
    stopScrollResize();
    // Callbacks left on services watch the overlay's life and go quiet by
    // themselves; clearing them here could clear a successor hub's.
}

void ZoomSpotlight::dropZoom() {
    context_.model.resetZoom();
    zoomOwner_.reset();
}

void ZoomSpotlight::endSpotlight() {
    DrawingModel& model = context_.model;
    if (!model.spotlight().enabled) return;
    spotlightOwner_.reset();
    model.hideSpotlight();
}

void ZoomSpotlight::resetZoomAndSpotlight() {
    DrawingModel& model = context_.model;
    zoomOwner_.reset();
    spotlightOwner_.reset();
    model.resetZoomAndSpotlight();
    shown_();
}

void ZoomSpotlight::toggleSpotlight() {
    if (context_.model.spotlight().enabled) {
        endSpotlight();
        return;
    }
    spotlightTurnsOn_();
    InkCommand on;
    on.kind = "spotlight";
    on.enabled = true;
    on.effect = "dim";
    router_.handleCommand(on, std::string(wire::client::local));
    followCursor();
}

void ZoomSpotlight::followCursor() {
    if (cursorTimer_ != 0) {
        context_.queue.cancel(cursorTimer_);
        cursorTimer_ = 0;
    }
    if (!context_.servicesOn()) return;
    moveSpotlight(source_->pointer());
    startScrollResize();
    cursorTimer_ = context_.queue.repeating(
        cursorInterval, whileAlive(alive_, this, [](ZoomSpotlight& self) {
            if (self.context_.model.spotlight().enabled && self.spotlightOwner_ == wire::client::local) {
                self.moveSpotlight(self.source_->pointer());
                return;
            }
            self.context_.queue.cancel(self.cursorTimer_);
            self.cursorTimer_ = 0;
            self.stopScrollResize();
        }));
}

void ZoomSpotlight::moveSpotlight(ScreenPoint point) {
    const std::optional<Screen> screen = screen_.target();
    if (!screen) return;
    const ScreenRect& frame = screen->frame;
    if (!hasArea(frame) || !frame.contains(point)) return;
    const double x = (point.x - frame.x) / frame.width;
    const double y = (point.y - frame.y) / frame.height;
    const Spotlight& spotlight = context_.model.spotlight();
    if (std::abs(x - spotlight.x) <= spotlightMoveThreshold && std::abs(y - spotlight.y) <= spotlightMoveThreshold) {
        return;
    }
    context_.model.moveSpotlight(x, y);
}

void ZoomSpotlight::resizeSpotlight(double amount) {
    if (amount == 0 || !std::isfinite(amount)) return;
    context_.model.resizeSpotlight(std::exp(scrollGrowth * amount));
}

void ZoomSpotlight::startScrollResize() {
    if (scrollResizing_) return;
    const LifeWatch weak = alive_;
    scrollResizing_ = source_->grabScrollWheel([weak, this](double amount) {
        if (!weak.lock()) return false;
        // Only the presenter's own spotlight over its screen takes the wheel;
        // every other scroll belongs to the window under the pointer.
        if (!context_.model.spotlight().enabled || spotlightOwner_ != wire::client::local) return false;
        const std::optional<Screen> screen = screen_.target();
        if (!screen || !hasArea(screen->frame)) return false;
        if (!screen->frame.contains(source_->pointer())) return false;
        context_.queue.post(whileAlive(weak, this, [amount](ZoomSpotlight& later) { later.resizeSpotlight(amount); }));
        return true;
    });
}

void ZoomSpotlight::stopScrollResize() {
    if (!scrollResizing_) return;
    scrollResizing_ = false;
    source_->releaseScrollWheel();
}

bool ZoomSpotlight::screenZoom(const InkCommand& command, const std::string& client) {
    if (!command.value || !std::isfinite(*command.value)) return false;
    // The zoom magnifies the Live view picture; without one there is nothing
    // to show but an empty backdrop.
    const bool hasPicture = liveView_.previewEnabled.get() && overlay_->hasScreenFrame();
    if (*command.value > 1 && !hasPicture) {
        context_.notices.showOutcome(client, Notice::of(Notice::Kind::zoomNeedsPicture));
        return false;
    }
    // The advice no longer holds once the picture is there to zoom into.
    context_.notices.withdrawOutcome(client, Notice::of(Notice::Kind::zoomNeedsPicture));
    context_.model.apply(command, std::string(wire::client::local));
    if (context_.model.zoom().scale > 1) {
        zoomOwner_ = client;
    } else {
        zoomOwner_.reset();
    }
    return true;
}

void ZoomSpotlight::spotlight(const InkCommand& command, const std::string& client) {
    DrawingModel& model = context_.model;
    model.apply(command, std::string(wire::client::local));
    // Turning it on, or steering it from a device, makes the sender the one
    // the spotlight follows; the computer's own pointer only steers it while
    // it is already the computer's.
    const bool claims = command.enabled.value_or(false) || (command.x && !context_.isOnThisComputer(client));
    if (claims) {
        spotlightOwner_ = client;
    } else if (!model.spotlight().enabled) {
        spotlightOwner_.reset();
    }
    // The blur is drawn from the Live view picture.
    const Spotlight& now = model.spotlight();
    LiveViewController& liveView = liveView_;
    if (now.enabled && now.effect == "blur" && !liveView.previewEnabled.get()) {
        liveView.switchPreview(true, liveView.promptFor(client));
    }
}

bool ZoomSpotlight::ownerPresent(const std::optional<std::string>& owner, double now) const {
    if (!owner || *owner == wire::client::local) return true;
    const ControllerParticipant* entry = context_.participants.find(*owner);
    if (!entry || entry->paused || entry->status != ParticipantStatus::approved) return false;
    return now - entry->seen < linkOf(entry->channel).ownerWindow;
}

void ZoomSpotlight::dropAbsentOwners(double now) {
    DrawingModel& model = context_.model;
    if (!ownerPresent(zoomOwner_, now)) {
        zoomOwner_.reset();
        if (model.zoom().scale > 1) model.resetZoom();
    }
    if (!ownerPresent(spotlightOwner_, now)) {
        spotlightOwner_.reset();
        if (model.spotlight().enabled) model.hideSpotlight();
    }
}

}  // namespace vel
