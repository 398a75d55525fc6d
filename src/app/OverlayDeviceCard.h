#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/Published.h"
#include "app/ports/InkOverlay.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel {

class OverlayKeys;

// The overlay's card naming the connected devices for a moment after they
// change, and its line saying who zoomed the screen. Main thread only.
class OverlayDeviceCard {
public:
    struct Keys {
        static constexpr std::string_view showConnectedDevicesOnScreen = "showConnectedDevicesOnScreen";
    };

    // `shown` runs after the presenter switched the card, so it shows again.
    OverlayDeviceCard(const ControllerContext& context, const OverlayKeys& keys, std::shared_ptr<InkOverlay> overlay,
                      std::function<void()> shown);
    OverlayDeviceCard(const OverlayDeviceCard&) = delete;
    OverlayDeviceCard& operator=(const OverlayDeviceCard&) = delete;

    // Published: the settings window shows it.
    bool showDeviceBadge() const { return showDeviceBadge_.get(); }
    // Stored on every call, whether or not the hub runs with services: it is
    // the presenter's explicit choice. The card shows again.
    void setShowDeviceBadge(bool shown);
    // The devices the card named last.
    const std::vector<std::string>& badgeMembers() const { return badgeMembers_; }

    // The card naming `devices` (the connected ones, this computer's own
    // window left out) at `now`.
    void refreshCard(const std::vector<const ControllerParticipant*>& devices, double now);
    // The overlay's line saying who zoomed the screen.
    void refreshZoomHint();

private:
    // What the overlay was last given, so an unchanged card or zoom line is
    // not sent again and the full-screen overlay is not redrawn every second.
    struct Shown {
        std::vector<std::string> lines;
        double shownUntil = distantPast;
        InkOverlay::CardPinning pinning = InkOverlay::CardPinning::timed;

        bool operator==(const Shown&) const = default;
    };

    const ControllerContext context_;
    const OverlayKeys& keys_;
    std::shared_ptr<InkOverlay> overlay_;
    std::function<void()> shown_;
    Published<bool> showDeviceBadge_;
    std::vector<std::string> badgeMembers_;
    // Until when the card shows after its members changed.
    double participantsShownUntil_ = distantPast;
    std::optional<Shown> shownCard_;
    std::optional<std::string> shownZoomHint_;
};

}  // namespace vel
