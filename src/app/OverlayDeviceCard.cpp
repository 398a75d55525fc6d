#include "app/OverlayDeviceCard.h"

#include <cmath>
#include <utility>

#include "app/NetworkAddresses.h"
#include "app/OverlayKeys.h"
#include "base/Settings.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// How long the overlay names the devices after the set of them changed.
constexpr double deviceCardDuration = 3;

}  // namespace

OverlayDeviceCard::OverlayDeviceCard(const ControllerContext& context, const OverlayKeys& keys,
                                     std::shared_ptr<InkOverlay> overlay, std::function<void()> shown)
    : context_(context),
      keys_(keys),
      overlay_(std::move(overlay)),
      shown_(std::move(shown)),
      showDeviceBadge_(context.willChange,
                       settings::boolValue(context.settings, Keys::showConnectedDevicesOnScreen).value_or(false)) {}

void OverlayDeviceCard::setShowDeviceBadge(bool shown) {
    showDeviceBadge_ = shown;
    context_.settings.setValue(Keys::showConnectedDevicesOnScreen, Json(shown));
    badgeMembers_.clear();
    shown_();
}

void OverlayDeviceCard::refreshCard(const std::vector<const ControllerParticipant*>& devices, double now) {
    std::vector<std::string> lines;
    std::vector<std::string> members;
    for (const ControllerParticipant* device : devices) {
        std::string line = device->name + " · " + network::channelLabel(*device);
        if (now < device->drawingUntil) line += " · drawing";
        lines.push_back(std::move(line));
        members.push_back(device->id);
    }
    if (members != badgeMembers_) {
        participantsShownUntil_ = members.empty() ? distantPast : now + deviceCardDuration;
        badgeMembers_ = std::move(members);
    }
    // The setting lets the card appear for a moment after each change; it
    // never keeps it up. Once the moment has passed the card is sent again
    // without it, so the overlay redraws and the card goes.
    const bool showing = showDeviceBadge_ && now < participantsShownUntil_;
    Shown card{std::move(lines), showing ? participantsShownUntil_ : distantPast, InkOverlay::CardPinning::timed};
    if (shownCard_ != card) {
        overlay_->setParticipantCard(card.lines, card.shownUntil, card.pinning);
        shownCard_ = std::move(card);
    }
}

void OverlayDeviceCard::refreshZoomHint() {
    std::string hint;
    const double scale = context_.model.zoom().scale;
    if (scale > 1 && std::isfinite(scale)) {
        hint = "Zoomed " + std::to_string(std::lround(scale * 100)) + "%";
        if (keys_.shortcutsEnabled()) hint += " · Ctrl+Alt+Super+0 to reset";
    }
    if (shownZoomHint_ == hint) return;
    overlay_->setZoomHint(hint);
    shownZoomHint_ = std::move(hint);
}

}  // namespace vel
