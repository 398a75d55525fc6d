#include "app/OverlayKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/ControllerContext.h"
#include "app/LocalCommands.h"
#include "app/MouseDrawing.h"
#include "app/OverlayScreen.h"
#include "app/ScreenshotCopier.h"
#include "app/ShortcutImage.h"
#include "app/WhileAlive.h"
#include "app/ZoomSpotlight.h"
#include "base/Settings.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

constexpr std::uint32_t escapeKeyID = 1;

}  // namespace

OverlayKeys::OverlayKeys(const ControllerContext& context, LifeWatch alive, Parts parts, CommandRouter& router,
                         std::shared_ptr<InkOverlay> overlay, std::shared_ptr<CodesPanel> codesPanel,
                         std::shared_ptr<GlobalHotKeysPort> hotKeys, std::shared_ptr<GlobalHotKeysPort> escapeKey,
                         std::function<void()> shown)
    : context_(context),
      alive_(std::move(alive)),
      parts_(parts),
      router_(router),
      overlay_(std::move(overlay)),
      codesPanel_(std::move(codesPanel)),
      hotKeys_(std::move(hotKeys)),
      escapeKey_(std::move(escapeKey)),
      shown_(std::move(shown)),
      shortcutsEnabled_(context.willChange,
                        !settings::boolValue(context.settings, Keys::globalShortcutsDisabled).value_or(false)) {}

void OverlayKeys::setShortcutsEnabled(bool enabled) {
    shortcutsEnabled_ = enabled;
    context_.settings.setValue(Keys::globalShortcutsDisabled, Json(!enabled));
    updateHotKeys();
    shown_();
}

void OverlayKeys::updateHotKeys() {
    if (!context_.servicesOn() || !shortcutsEnabled_) {
        hotKeys_->unregisterAll();
        return;
    }
    hotKeys_->registerKeys(HotKeySet::shortcuts, shortcutActions());
}

OverlayKeys::ActionOutcome OverlayKeys::runAction(std::string_view action) {
    const std::optional<HotKeyRow> row = shortcutForAction(action);
    if (!row) return ActionOutcome::unknownAction;
    if (!context_.servicesOn() || !shortcutsEnabled_) return ActionOutcome::shortcutsOff;
    GlobalHotKeysPort::Actions actions = shortcutActions();
    if (auto& run = actions[row->id]) run();
    return ActionOutcome::done;
}

GlobalHotKeysPort::Actions OverlayKeys::shortcutActions() {
    const LifeWatch weak = alive_;
    const auto on = [&weak](auto* part, auto action) { return whileAlive(weak, part, std::move(action)); };
    const auto command = [this, &on](std::string kind) {
        return on(this, [kind = std::move(kind)](OverlayKeys& self) { issueLocal(self.router_, kind); });
    };
    const auto mouseTool = [this, &on](std::string tool) {
        return on(&parts_.mouse, [tool = std::move(tool)](MouseDrawing& mouse) { mouse.toggleMouseTool(tool); });
    };
    GlobalHotKeysPort::Actions actions;
    actions[1] = on(&parts_.screen, [](OverlayScreen& screen) { screen.setDrawingsVisible(!screen.visible()); });
    actions[2] = command("undo");
    actions[3] = command("clear");
    actions[4] = on(&parts_.zoom, [](ZoomSpotlight& zoom) { zoom.resetZoomAndSpotlight(); });
    actions[5] = on(&parts_.zoom, [](ZoomSpotlight& zoom) { zoom.toggleSpotlight(); });
    actions[6] = on(&parts_.mouse, [](MouseDrawing& mouse) { mouse.toggleWhiteboard(); });
    actions[7] = on(&parts_.screenshots, [](ScreenshotCopier& screenshots) { screenshots.copyScreenshot(); });
    actions[8] = mouseTool("pen");
    actions[9] = mouseTool("arrow");
    actions[10] = on(this, [](OverlayKeys& self) { self.toggleConnectCodes(); });
    actions[11] = mouseTool("rectangle");
    actions[12] = on(&parts_.shortcutImage, [](ShortcutImage& image) { image.toggleShortcutImage(); });
    return actions;
}

void OverlayKeys::updateEscapeKey() {
    const auto disarm = [this] {
        if (!escapeArmed_) return;
        escapeArmed_ = false;
        escapeKey_->unregisterAll();
    };
    const auto arm = [this] {
        escapeArmed_ = true;
        GlobalHotKeysPort::Actions actions;
        actions[escapeKeyID] = whileAlive(alive_, this, [](OverlayKeys& self) { self.escapePressed(); });
        escapeKey_->registerKeys(HotKeySet::escape, std::move(actions));
    };
    // A hub without services never grabs a key.
    if (!context_.servicesOn()) {
        disarm();
        return;
    }
    const bool boardOn = !context_.model.board().empty();
    overlay_->setBoardCloseButton(boardOn && parts_.screen.visible() && parts_.screen.target().has_value());

    if (boardOn || parts_.mouse.mouseTool().has_value()) {
        if (!escapeArmed_) arm();
        return;
    }
    const bool panelShown = codesPanel_->visible();
    if (panelShown == escapeArmed_) return;
    if (panelShown) {
        arm();
    } else {
        disarm();
    }
}

void OverlayKeys::escapePressed() {
    if (codesPanel_->visible()) {
        codesPanel_->hide();
        updateEscapeKey();
        return;
    }
    if (parts_.mouse.mouseTool().has_value()) {
        parts_.mouse.clearMouseTool();
        return;
    }
    issueLocal(router_, "board", "off");
}

void OverlayKeys::toggleConnectCodes() {
    if (codesPanel_->visible()) {
        codesPanel_->hide();
    } else if (const std::optional<Screen> screen = parts_.screen.target()) {
        codesPanel_->show(*screen);
    }
    updateEscapeKey();
}

}  // namespace vel
