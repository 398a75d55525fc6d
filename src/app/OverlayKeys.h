#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/Published.h"
#include "app/WhileAlive.h"
#include "app/ports/CodesPanel.h"
#include "app/ports/GlobalHotKeysPort.h"
#include "app/ports/InkOverlay.h"

namespace vel {

class CommandRouter;
class MouseDrawing;
class OverlayScreen;
class ScreenshotCopier;
class ShortcutImage;
class ZoomSpotlight;

// The twelve global shortcuts, the codes card they open, and Escape: held
// only while there is something for it to close (the codes card, the
// whiteboard, the mouse tool), so it reaches every other program otherwise.
// Main thread only.
class OverlayKeys {
public:
    struct Parts {
        OverlayScreen& screen;
        ZoomSpotlight& zoom;
        MouseDrawing& mouse;
        ScreenshotCopier& screenshots;
        ShortcutImage& shortcutImage;
    };

    struct Keys {
        static constexpr std::string_view globalShortcutsDisabled = "globalShortcutsDisabled";
    };

    // The keys reach the parts only while `alive` lives; `shown` runs after
    // the shortcuts were switched, which the device card shows.
    OverlayKeys(const ControllerContext& context, LifeWatch alive, Parts parts, CommandRouter& router,
                std::shared_ptr<InkOverlay> overlay, std::shared_ptr<CodesPanel> codesPanel,
                std::shared_ptr<GlobalHotKeysPort> hotKeys, std::shared_ptr<GlobalHotKeysPort> escapeKey,
                std::function<void()> shown);
    OverlayKeys(const OverlayKeys&) = delete;
    OverlayKeys& operator=(const OverlayKeys&) = delete;

    // Published: the settings window shows it.
    bool shortcutsEnabled() const { return shortcutsEnabled_.get(); }
    // Stored on every call, whether or not the hub runs with services: it is
    // the presenter's explicit choice. The keys are grabbed or released.
    void setShortcutsEnabled(bool enabled);
    bool escapeArmed() const { return escapeArmed_; }
    // Where the keys Vellora takes are heard, which the windows tell the
    // presenter; set once by the program.
    KeysSession keysSession() const { return keysSession_; }
    void setKeysSession(KeysSession session) { keysSession_ = session; }

    // What came of a shortcut's action asked for by name.
    enum class ActionOutcome { done, unknownAction, shortcutsOff };
    // Runs the action of the shortcut named `action` (a row's `action`), as
    // its key would: only while the shortcuts are on, since switching them
    // off is how the presenter frees the keys wherever they are bound.
    ActionOutcome runAction(std::string_view action);

    // Grabs the twelve shortcuts (with services, while enabled) or releases
    // them.
    void updateHotKeys();
    void updateEscapeKey();
    void escapePressed();
    void toggleConnectCodes();

private:
    // Each shortcut's action by id; they reach the parts only while the hub lives.
    GlobalHotKeysPort::Actions shortcutActions();

    const ControllerContext context_;
    LifeWatch alive_;
    Parts parts_;
    CommandRouter& router_;
    std::shared_ptr<InkOverlay> overlay_;
    std::shared_ptr<CodesPanel> codesPanel_;
    std::shared_ptr<GlobalHotKeysPort> hotKeys_;
    std::shared_ptr<GlobalHotKeysPort> escapeKey_;
    std::function<void()> shown_;
    Published<bool> shortcutsEnabled_;
    bool escapeArmed_ = false;
    KeysSession keysSession_ = KeysSession::x11;
};

}  // namespace vel
