#include "app/LiveViewController.h"

#include <utility>

#include "app/StatusTexts.h"
#include "base/Clock.h"
#include "connections/protocol/Wire.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

LiveViewController::LiveViewController(const ControllerContext& context, std::shared_ptr<InkOverlay> overlay,
                                       std::shared_ptr<LiveViewPort> port)
    : status(context.willChange, {}),
      previewEnabled(context.willChange, false),
      previewQuality(context.willChange, "smooth"),
      screenRecordingNeeded(context.willChange, false),
      liveView_(std::move(port)),
      context_(context),
      overlay_(std::move(overlay)) {}

LiveViewController::~LiveViewController() {
    *self_ = nullptr;
    stopCapture();
}

LiveViewController::PermissionPrompt LiveViewController::promptFor(const std::string& client) const {
    return context_.isOnThisComputer(client) ? PermissionPrompt::ask : PermissionPrompt::silent;
}

void LiveViewController::stopCapture() {
    context_.queue.cancel(startupTimeout_);
    startupTimeout_ = 0;
    // Dropping the stream ends it; whatever it had already posted finds
    // another capture number and is ignored.
    previewStream_.reset();
    ++capture_;
}

void LiveViewController::switchPreview(bool on, PermissionPrompt prompt) {
    previewEnabled = on;
    togglePreview(prompt);
}

void LiveViewController::togglePreview(PermissionPrompt prompt) {
    stopCapture();
    clearPreview();
    using Phase = LiveViewStatus::Phase;
    if (!previewEnabled.get()) {
        status = LiveViewStatus{};
        return;
    }
    if (!liveView_->screenRecordingAllowed()) {
        if (prompt == PermissionPrompt::ask && !requestedScreenPermission_) {
            requestedScreenPermission_ = true;
            liveView_->requestScreenRecording();
        }
        previewEnabled = false;
        screenRecordingNeeded = true;
        status = LiveViewStatus{.phase = Phase::needsPermission, .askedHere = prompt == PermissionPrompt::ask};
        return;
    }
    screenRecordingNeeded = false;
    const std::uint32_t display = display_;
    previewDisplayID_ = display;
    status = LiveViewStatus{.phase = Phase::starting};
    const std::uint64_t capture = capture_;
    receivedFrame_ = false;
    const std::weak_ptr<LiveViewController*> weak = self_;
    // The time allowed covers everything up to the first frame, however
    // long the start itself takes, except the desktop's dialog.
    armStartupTimeout(capture);
    LiveViewPort::Callbacks callbacks;
    callbacks.onFrame = [weak, capture](const LiveViewPort::Frame& frame) {
        if (const auto self = weak.lock(); self && *self) (*self)->deliverFrame(capture, frame);
    };
    callbacks.onStartFailed = [weak, capture](ScreenPreviewError error) {
        if (const auto self = weak.lock(); self && *self) (*self)->deliverError(capture, Phase::didNotStart, error);
    };
    callbacks.onError = [weak, capture](ScreenPreviewError error) {
        if (const auto self = weak.lock(); self && *self) (*self)->deliverError(capture, Phase::stopped, error);
    };
    callbacks.onAwaitingChoice = [weak, capture] {
        if (const auto self = weak.lock(); self && *self) (*self)->awaitChoice(capture);
    };
    callbacks.onStreamStarted = [weak, capture] {
        if (const auto self = weak.lock(); self && *self) (*self)->streamStarted(capture);
    };
    demand_ = FrameDemand::wanted;
    previewStream_ = liveView_->start(display, previewQuality.get(), std::move(callbacks));
}

void LiveViewController::armStartupTimeout(std::uint64_t capture) {
    context_.queue.cancel(startupTimeout_);
    const std::weak_ptr<LiveViewController*> weak = self_;
    startupTimeout_ = context_.queue.postAfter(firstFrameTimeout, [weak, capture] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        LiveViewController& controller = **self;
        controller.startupTimeout_ = 0;
        if (controller.capture_ == capture && !controller.receivedFrame_)
            controller.deliverError(capture, LiveViewStatus::Phase::stopped, ScreenPreviewError::didNotStart);
    });
}

// The presenter answers the desktop's dialog in their own time: nothing is
// given up meanwhile, and devices read that a screen is being chosen.
void LiveViewController::awaitChoice(std::uint64_t capture) {
    if (capture != capture_ || receivedFrame_) return;
    context_.queue.cancel(startupTimeout_);
    startupTimeout_ = 0;
    status = LiveViewStatus{.phase = LiveViewStatus::Phase::choosing};
}

void LiveViewController::streamStarted(std::uint64_t capture) {
    if (capture != capture_ || receivedFrame_) return;
    armStartupTimeout(capture);
    if (status.get().phase != LiveViewStatus::Phase::starting)
        status = LiveViewStatus{.phase = LiveViewStatus::Phase::starting};
}

void LiveViewController::noteViewer(std::int64_t knownPreview) {
    if (knownPreview < 0 && !preview_) return;
    lastViewerAt_ = context_.clock.uptime();
    updateDemand();
}

void LiveViewController::updateDemand() {
    if (!previewStream_) return;
    const DrawingModel& model = context_.model;
    const bool shownHere = model.zoom().scale > 1 || (model.spotlight().enabled && model.spotlight().effect == "blur");
    const bool shownOnDevice = lastViewerAt_ && context_.clock.uptime() - *lastViewerAt_ < viewerWindow;
    const FrameDemand demand = !receivedFrame_ || shownHere || shownOnDevice ? FrameDemand::wanted : FrameDemand::idle;
    if (demand == demand_) return;
    demand_ = demand;
    previewStream_->setDemand(demand);
}

void LiveViewController::tick(double) {
    updateDemand();
}

void LiveViewController::deliverFrame(std::uint64_t capture, const LiveViewPort::Frame& frame) {
    if (capture != capture_ || !previewStream_) return;
    // Switched off, but the stop has not run yet.
    if (!previewEnabled.get()) return;
    if (!receivedFrame_) {
        receivedFrame_ = true;
        context_.queue.cancel(startupTimeout_);
        startupTimeout_ = 0;
        updateDemand();
    }
    preview_ = frame.base64;
    ++previewRevision_;
    InkOverlay& overlay = *overlay_;
    // Only a zoomed screen or a blurring spotlight shows the picture here.
    const DrawingModel& model = context_.model;
    const bool shownHere = model.zoom().scale > 1 || (model.spotlight().enabled && model.spotlight().effect == "blur");
    // Frames of the whole screen hold the zoom's own picture once it shows:
    // the picture from before it stays, or the zoom would magnify itself.
    if (!(shownHere && overlayHasFrame_ && liveView_->framesShowOwnWindows())) {
        overlay.setScreenFrame(frame.jpeg);
        // The picture the zoom advice asked to wait for is there.
        if (!overlayHasFrame_) context_.notices.withdrawOutcomes(Notice::of(Notice::Kind::zoomNeedsPicture));
        overlayHasFrame_ = true;
        if (shownHere) overlay.setNeedsDisplay();
    }
    const LiveViewStatus running{.phase = LiveViewStatus::Phase::running, .detailed = previewQuality.get() == "detail"};
    // Assigned only when it differs: a frame alone notifies no observer, and
    // devices read it from their next state document.
    status.setIfChanged(running);
}

void LiveViewController::deliverError(std::uint64_t capture, LiveViewStatus::Phase phase, ScreenPreviewError error) {
    if (capture != capture_) return;
    previewEnabled = false;
    clearPreview();
    status = LiveViewStatus{.phase = phase, .error = error};
    screenRecordingNeeded = error == ScreenPreviewError::permissionDenied;
    stopCapture();
    // The presenter answered the desktop's dialog away from the main window,
    // whose Live view lines may be scrolled out of view: the footer, which
    // always shows, says what came of it, as it does for a copy's refusal.
    if (error == ScreenPreviewError::screenNotChosen)
        context_.notices.showPresenterNotice(
            Notice{.kind = Notice::Kind::screenNotRead, .reason = std::string(userText(error))});
}

void LiveViewController::clearPreview() {
    preview_.reset();
    ++previewRevision_;
    overlay_->setScreenFrame(std::nullopt);
    overlayHasFrame_ = false;
    // A screen zoom magnifies the picture, so it ends with it. Devices hear
    // of the model only when that changed it: the display choice resets the
    // zoom itself and announces the move once.
    const PresentationZoom none;
    DrawingModel& model = context_.model;
    if (model.zoom().scale != none.scale || model.zoom().x != none.x || model.zoom().y != none.y) model.resetZoom();
}

// The system is asked at most once per run, whichever asks first: this or
// the hub's own start of Live view. The page itself is the window's to open.
void LiveViewController::openScreenRecordingSettings() {
    if (!liveView_ || (requestedScreenPermission_ && !liveView_->asksInItsOwnDialog())) return;
    requestedScreenPermission_ = true;
    liveView_->requestScreenRecording();
}

std::span<const std::string_view> LiveViewController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::liveView>;
}

void LiveViewController::handleCommand(const InkCommand& command, const std::string& client) {
    if (command.kind == "preview") {
        previewEnabled = command.enabled.value_or(false);
        togglePreview(promptFor(client));
        return;
    }
    if (command.kind == "previewQuality") {
        if (!command.name || (*command.name != "smooth" && *command.name != "detail")) return;
        previewQuality = *command.name;
        if (previewEnabled.get()) togglePreview(PermissionPrompt::ask);
    }
}

void LiveViewController::addDocumentKeys(Json& keys, const DocumentContext& context) const {
    keys[std::string(wire::key::previewRevision)] = previewRevision_;
    keys[std::string(wire::key::previewEnabled)] = previewEnabled.get();
    keys[std::string(wire::key::previewQuality)] = previewQuality.get();
    keys[std::string(wire::key::previewStatus)] = statusText(status.get());
    keys[std::string(wire::key::previewIssue)] = issueText(status.get());
    // A device that already has this frame is not sent it again.
    if (previewRevision_ != context.knownPreview)
        keys[std::string(wire::key::preview)] = preview_ ? Json(*preview_) : Json(nullptr);
}

void LiveViewController::shutdown() {
    stopCapture();
}

}  // namespace vel
