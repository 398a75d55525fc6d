#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ControllerContext.h"
#include "app/Published.h"
#include "app/WhileAlive.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/Screens.h"

namespace vel {

class DeviceRequests;
class LiveViewController;
class PairingController;

// Which screen the overlay covers and whether the drawings show on it. The
// screen list follows the window system; an unplugged target hands over to
// the first screen. Main thread only.
class OverlayScreen {
public:
    // `hiding` runs just before the drawings are hidden (what only makes
    // sense while they show ends there); `refreshed` after the overlay was
    // placed, shown or hidden again.
    // What follows the target screen: Live view captures it, the pairing
    // links follow the screens' networks, and strokes measured on the old
    // placement end.
    struct Neighbours {
        LiveViewController& liveView;
        PairingController& pairing;
        DeviceRequests& devices;
    };

    // The screen source's events arrive only while `alive` lives.
    OverlayScreen(const ControllerContext& context, LifeWatch alive, Neighbours neighbours,
                  std::shared_ptr<InkOverlay> overlay, std::shared_ptr<ScreenSource> source,
                  std::function<void()> hiding, std::function<void()> refreshed);
    OverlayScreen(const OverlayScreen&) = delete;
    OverlayScreen& operator=(const OverlayScreen&) = delete;

    // Published: the windows show these.
    const std::vector<Screen>& screens() const { return screens_.get(); }
    std::uint32_t targetID() const { return targetID_.get(); }
    bool visible() const { return visible_.get(); }
    // Only names the target; updateOverlay() moves the overlay there.
    void setTargetID(std::uint32_t id) { aim(id); }

    // The screen whose id is targetID, if any.
    std::optional<Screen> target() const;
    bool knows(std::uint32_t id) const;

    // The first screen as the target, and the overlay placed on it and
    // drawing the hub's model.
    void attach();
    // The overlay brought up (with services, while visible), and the screen
    // source's events followed.
    void followScreens();

    void refreshScreens();
    // Places the overlay on the target, ends unfinished strokes measured on
    // the old placement and points Live view at the target.
    void updateOverlay();
    void refreshOverlayVisibility();
    void setDrawingsVisible(bool shown);
    // The drawings shown on screen `id`, which must be known.
    void select(std::uint32_t id);

private:
    // Names the target here and to Live view, which captures it.
    void aim(std::uint32_t id);

    const ControllerContext context_;
    LifeWatch alive_;
    Neighbours neighbours_;
    std::shared_ptr<InkOverlay> overlay_;
    std::shared_ptr<ScreenSource> source_;
    std::function<void()> hiding_;
    std::function<void()> refreshed_;
    Published<std::vector<Screen>> screens_;
    Published<std::uint32_t> targetID_;
    Published<bool> visible_;
};

}  // namespace vel
