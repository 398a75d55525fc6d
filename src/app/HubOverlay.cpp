// The hub's side of the overlay on this computer's screen: which screen it
// covers, whether the drawings show, the spotlight steered by the presenter's
// own pointer and scroll wheel, the whiteboard, Escape and the codes card.

#include <algorithm>
#include <cmath>

#include "app/Hub.h"

namespace vel {

namespace {

// Pointer following polls at 30 Hz; a resting pointer must not cost a model
// revision (and a round of device traffic) per tick.
constexpr double cursorInterval = 1.0 / 30.0;
constexpr double spotlightMoveThreshold = 0.0005;
// A scroll step of one line (or 40 pixels) grows the spotlight by e^0.06.
constexpr double scrollGrowth = 0.06;
constexpr std::uint32_t escapeKeyID = 1;

template <class F>
auto weakly(const std::weak_ptr<Hub>& hub, F f) {
    return [hub, f = std::move(f)](auto&&... args) {
        if (auto strong = hub.lock()) f(*strong, std::forward<decltype(args)>(args)...);
    };
}

void issueLocal(Hub& hub, const std::string& kind, const std::string& name) {
    InkCommand command;
    command.kind = kind;
    command.name = name;
    hub.handleCommand(command, std::string(Hub::localClient));
}

// Drops the presenter's mouse tool with its unfinished stroke, cursor and
// hint.
void clearMouseTool(Hub& hub) {
    if (hub.mouseTool->has_value()) hub.setMouseTool(std::nullopt);
}

bool hasArea(const ScreenRect& frame) {
    return frame.width > 0 && frame.height > 0;
}

}  // namespace

std::optional<Screen> Hub::target() const {
    for (const Screen& screen : screens.get()) {
        if (screen.id == targetID.get()) return screen;
    }
    return std::nullopt;
}

void Hub::refreshScreens() {
    screens = screenSource ? screenSource->screens() : std::vector<Screen>{};
    // An unplugged target hands over to the first screen; one that merely
    // moved in the list stays the target.
    if (!target()) targetID = screens->empty() ? 0 : screens->front().id;
    refreshPairingURLs();
    updateOverlay();
}

void Hub::updateOverlay() {
    // Points of unfinished strokes were measured on the old placement. With
    // none, devices are spared a revision that changes nothing.
    if (!model.drafts.empty()) model.cancelAll();
    deviceApi().inputTimes.clear();
    if (const std::optional<Screen> screen = target(); screen && overlay) {
        const ScreenRect& frame = screen->frame;
        const ScreenRect& usable = screen->visibleFrame;
        const double topInset = std::max(usable.y - frame.y, 0.0);
        const double bottomInset = std::max((frame.y + frame.height) - (usable.y + usable.height), 0.0);
        overlay->setFrame(frame, topInset, bottomInset);
    }
    if (LiveViewController& liveView = liveViewController();
        !liveView.previewDisplayID || *liveView.previewDisplayID != targetID.get()) {
        liveView.clearPreview();
        if (liveView.previewEnabled.get()) liveView.togglePreview(LiveViewController::PermissionPrompt::ask);
    }
    refreshOverlayVisibility();
}

void Hub::refreshOverlayVisibility() {
    if (overlay) overlay->setNeedsDisplay();
    updateEscapeKey();
    if (!overlay) return;
    if (visible.get()) {
        overlay->orderFront();
    } else {
        overlay->orderOut();
    }
}

void Hub::setDrawingsVisible(bool shown) {
    if (!shown) clearMouseTool(*this);
    visible = shown;
    if (!shown) {
        model.zoom = PresentationZoom{};
        zoomOwner.reset();
    }
    updateOverlay();
    model.changed();
}

void Hub::resetZoomAndSpotlight() {
    zoomOwner.reset();
    spotlightOwner.reset();
    model.zoom = PresentationZoom{};
    model.spotlight.enabled = false;
    model.changed();
    refreshConnections(clock.now());
}

void Hub::toggleSpotlight() {
    if (model.spotlight.enabled) {
        spotlightOwner.reset();
        model.spotlight.enabled = false;
        model.changed();
        return;
    }
    clearMouseTool(*this);
    InkCommand on;
    on.kind = "spotlight";
    on.enabled = true;
    on.effect = "dim";
    handleCommand(on, std::string(localClient));
    followCursor();
}

void Hub::followCursor() {
    if (cursorTimer != 0) {
        queue.cancel(cursorTimer);
        cursorTimer = 0;
    }
    if (!servicesOn) return;
    if (screenSource) moveSpotlight(screenSource->pointer());
    startScrollResize();
    cursorTimer = queue.repeating(cursorInterval, weakly(weak_from_this(), [](Hub& hub) {
                                      if (hub.model.spotlight.enabled && hub.spotlightOwner == localClient) {
                                          if (hub.screenSource) hub.moveSpotlight(hub.screenSource->pointer());
                                          return;
                                      }
                                      hub.queue.cancel(hub.cursorTimer);
                                      hub.cursorTimer = 0;
                                      hub.stopScrollResize();
                                  }));
}

void Hub::moveSpotlight(ScreenPoint point) {
    const std::optional<Screen> screen = target();
    if (!screen) return;
    const ScreenRect& frame = screen->frame;
    if (!hasArea(frame) || !frame.contains(point)) return;
    const double x = (point.x - frame.x) / frame.width;
    const double y = (point.y - frame.y) / frame.height;
    Spotlight& spotlight = model.spotlight;
    if (std::abs(x - spotlight.x) <= spotlightMoveThreshold && std::abs(y - spotlight.y) <= spotlightMoveThreshold) {
        return;
    }
    spotlight.x = x;
    spotlight.y = y;
    model.changed();
}

void Hub::resizeSpotlight(double amount) {
    if (amount == 0 || !std::isfinite(amount)) return;
    const double factor = std::exp(scrollGrowth * amount);
    Spotlight& spotlight = model.spotlight;
    // The same bounds the spotlight command accepts.
    spotlight.radius = std::clamp(spotlight.radius * factor, 0.025, 0.5);
    spotlight.rectWidth = std::clamp(spotlight.rectWidth * factor, 0.02, 1.0);
    spotlight.rectHeight = std::clamp(spotlight.rectHeight * factor, 0.02, 1.0);
    model.changed();
}

void Hub::startScrollResize() {
    if (scrollResizing || !screenSource) return;
    const std::weak_ptr<Hub> weak = weak_from_this();
    scrollResizing = screenSource->grabScrollWheel([weak](double amount) {
        const std::shared_ptr<Hub> hub = weak.lock();
        if (!hub) return false;
        // Only the presenter's own spotlight over its screen takes the wheel;
        // every other scroll belongs to the window under the pointer.
        if (!hub->model.spotlight.enabled || hub->spotlightOwner != localClient) return false;
        const std::optional<Screen> screen = hub->target();
        if (!screen || !hasArea(screen->frame) || !hub->screenSource) return false;
        if (!screen->frame.contains(hub->screenSource->pointer())) return false;
        hub->queue.post(weakly(weak, [amount](Hub& later) { later.resizeSpotlight(amount); }));
        return true;
    });
}

void Hub::stopScrollResize() {
    if (!scrollResizing) return;
    scrollResizing = false;
    if (screenSource) screenSource->releaseScrollWheel();
}

void Hub::toggleWhiteboard() {
    issueLocal(*this, "board", model.board.empty() ? "white" : "off");
}

void Hub::updateEscapeKey() {
    const auto disarm = [this] {
        if (!escapeArmed) return;
        escapeArmed = false;
        if (escapeKey) escapeKey->unregisterAll();
    };
    const auto arm = [this] {
        escapeArmed = true;
        if (!escapeKey) return;
        GlobalHotKeysPort::Actions actions;
        actions[escapeKeyID] = weakly(weak_from_this(), [](Hub& hub) { hub.escapePressed(); });
        escapeKey->registerKeys(HotKeySet::escape, std::move(actions));
    };
    // A hub without services never grabs a key.
    if (!servicesOn) {
        disarm();
        return;
    }
    const bool boardOn = !model.board.empty();
    if (overlay) overlay->setBoardCloseButton(boardOn && visible.get() && target().has_value());

    if (boardOn || mouseTool->has_value()) {
        if (!escapeArmed) arm();
        return;
    }
    const bool panelShown = codesPanel && codesPanel->visible();
    if (panelShown == escapeArmed) return;
    if (panelShown) {
        arm();
    } else {
        disarm();
    }
}

void Hub::escapePressed() {
    if (codesPanel && codesPanel->visible()) {
        codesPanel->hide();
        updateEscapeKey();
        return;
    }
    if (mouseTool->has_value()) {
        clearMouseTool(*this);
        return;
    }
    issueLocal(*this, "board", "off");
}

void Hub::toggleConnectCodes() {
    if (codesPanel) {
        if (codesPanel->visible()) {
            codesPanel->hide();
        } else if (const std::optional<Screen> screen = target()) {
            codesPanel->show(*screen);
        }
    }
    updateEscapeKey();
}

}  // namespace vel
