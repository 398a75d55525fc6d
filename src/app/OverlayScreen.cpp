#include "app/OverlayScreen.h"

#include <algorithm>
#include <utility>

#include "app/DeviceRequests.h"
#include "app/LiveViewController.h"
#include "app/PairingController.h"
#include "app/WhileAlive.h"
#include "drawing/DrawingModel.h"

namespace vel {

OverlayScreen::OverlayScreen(const ControllerContext& context, LifeWatch alive, Neighbours neighbours,
                             std::shared_ptr<InkOverlay> overlay, std::shared_ptr<ScreenSource> source,
                             std::function<void()> hiding, std::function<void()> refreshed)
    : context_(context),
      alive_(std::move(alive)),
      neighbours_(neighbours),
      overlay_(std::move(overlay)),
      source_(std::move(source)),
      hiding_(std::move(hiding)),
      refreshed_(std::move(refreshed)),
      screens_(context.willChange, {}),
      targetID_(context.willChange, 0),
      visible_(context.willChange, true) {}

std::optional<Screen> OverlayScreen::target() const {
    for (const Screen& screen : screens_.get()) {
        if (screen.id == targetID_.get()) return screen;
    }
    return std::nullopt;
}

bool OverlayScreen::knows(std::uint32_t id) const {
    return std::any_of(screens_->begin(), screens_->end(), [id](const Screen& screen) { return screen.id == id; });
}

void OverlayScreen::attach() {
    screens_ = source_->screens();
    aim(screens_->empty() ? 0 : screens_->front().id);
    overlay_->setFrame(screens_->empty() ? ScreenRect{} : screens_->front().frame, 0, 0);
    overlay_->setModel(&context_.model);
}

void OverlayScreen::followScreens() {
    const LifeWatch weak = alive_;
    if (context_.servicesOn() && visible_) overlay_->orderFront();
    source_->onActiveSpaceChanged.listen(
        whileAlive(weak, this, [](OverlayScreen& self) { self.refreshOverlayVisibility(); }));
    source_->onScreensChanged.listen(whileAlive(weak, this, [](OverlayScreen& self) { self.refreshScreens(); }));
}

void OverlayScreen::aim(std::uint32_t id) {
    targetID_ = id;
    neighbours_.liveView.aimAt(id);
}

void OverlayScreen::refreshScreens() {
    screens_ = source_->screens();
    // An unplugged target hands over to the first screen; one that merely
    // moved in the list stays the target.
    if (!target()) aim(screens_->empty() ? 0 : screens_->front().id);
    neighbours_.pairing.refreshPairingURLs();
    updateOverlay();
}

void OverlayScreen::updateOverlay() {
    DrawingModel& model = context_.model;
    // Points of unfinished strokes were measured on the old placement. With
    // none, devices are spared a revision that changes nothing.
    if (!model.drafts().empty()) model.cancelAll();
    neighbours_.devices.stopWatchingInput();
    if (const std::optional<Screen> screen = target()) {
        const ScreenRect& frame = screen->frame;
        const ScreenRect& usable = screen->visibleFrame;
        const double topInset = std::max(usable.y - frame.y, 0.0);
        const double bottomInset = std::max((frame.y + frame.height) - (usable.y + usable.height), 0.0);
        overlay_->setFrame(frame, topInset, bottomInset);
    }
    if (LiveViewController& liveView = neighbours_.liveView;
        !liveView.previewDisplayID() || *liveView.previewDisplayID() != targetID_.get()) {
        liveView.clearPreview();
        if (liveView.previewEnabled.get()) liveView.togglePreview(LiveViewController::PermissionPrompt::ask);
    }
    refreshOverlayVisibility();
}

void OverlayScreen::refreshOverlayVisibility() {
    overlay_->setNeedsDisplay();
    refreshed_();
    if (visible_.get()) {
        overlay_->orderFront();
    } else {
        overlay_->orderOut();
    }
}

void OverlayScreen::setDrawingsVisible(bool shown) {
    // What goes with the drawings and the new visibility reach devices as
    // one change.
    const DrawingModel::OneChange once(context_.model);
    if (!shown) hiding_();
    visible_ = shown;
    updateOverlay();
    context_.model.changed();
}

void OverlayScreen::select(std::uint32_t id) {
    aim(id);
    visible_ = true;
    updateOverlay();
    context_.model.changed();
}

}  // namespace vel
