#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControllerContext.h"
#include "app/DesktopServices.h"
#include "app/FeatureController.h"
#include "app/MouseDrawing.h"
#include "app/OverlayDeviceCard.h"
#include "app/OverlayKeys.h"
#include "app/OverlayScreen.h"
#include "app/ScreenshotCopier.h"
#include "app/ShortcutImage.h"
#include "app/WhileAlive.h"
#include "app/ZoomSpotlight.h"
#include "app/ports/CodesPanel.h"
#include "app/ports/GlobalHotKeysPort.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/Screens.h"
#include "base/Json.h"
#include "connections/participants/ControllerParticipant.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class CommandRouter;
class ConnectionsController;
class DeviceRequests;
class LibraryController;
class LiveViewController;
class PairingController;

// The overlay on this computer's screen as one feature: it builds the parts
// that make it up (the screen it covers, zoom and spotlight, drawing with the
// mouse, the screenshot copy, the shortcut image, the keys, the device card),
// hands them to each other, and answers the devices' overlay commands and the
// state document's overlay keys. Main thread only.
class OverlayController final : public FeatureController {
public:
    // The features the overlay works with: it issues the presenter's own
    // commands, follows the participants, shows library images, points Live
    // view and the pairing links at its screen and asks who a device is.
    struct Collaborators {
        CommandRouter& router;
        ConnectionsController& connections;
        LibraryController& library;
        LiveViewController& liveView;
        PairingController& pairing;
        DeviceRequests& devices;
    };

    // Where this machine lacks a port, the hub hands its do-nothing
    // stand-in; the desktop's services come with the hub's.
    OverlayController(const ControllerContext& context, Collaborators collaborators, const DesktopServices& desktop,
                      std::shared_ptr<InkOverlay> overlay, std::shared_ptr<ScreenSource> screens,
                      std::shared_ptr<CodesPanel> codesPanel, std::shared_ptr<GlobalHotKeysPort> hotKeys,
                      std::shared_ptr<GlobalHotKeysPort> escapeKey);
    ~OverlayController() override;
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    OverlayScreen& screen() { return *screen_; }
    const OverlayScreen& screen() const { return *screen_; }
    ZoomSpotlight& zoom() { return *zoom_; }
    const ZoomSpotlight& zoom() const { return *zoom_; }
    MouseDrawing& mouse() { return *mouse_; }
    const MouseDrawing& mouse() const { return *mouse_; }
    ScreenshotCopier& screenshots() { return *screenshots_; }
    ShortcutImage& shortcutImage() { return *shortcutImage_; }
    const ShortcutImage& shortcutImage() const { return *shortcutImage_; }
    OverlayKeys& keys() { return *keys_; }
    const OverlayKeys& keys() const { return *keys_; }
    OverlayDeviceCard& card() { return *card_; }
    const OverlayDeviceCard& card() const { return *card_; }
    InkOverlay& overlay() { return *overlay_; }
    const DesktopServices& desktop() const { return desktop_; }

    // The first screen as the target, the overlay placed on it and drawing
    // the hub's model, and the overlay's mouse and close-button callbacks.
    void attachOverlay();
    // The overlay brought up (with services, while visible), and the screen
    // source's events followed.
    void attachScreens();
    // The drawing changed: the overlay redraws, Escape follows the board.
    void drawingChanged();
    // The overlay's part of following the participants at `now`: the card
    // naming the connected devices (this computer's own window left out),
    // the zoom and spotlight of owners no longer present ended, and the zoom
    // line. Runs on every "participants changed" and after the overlay's own
    // changes that the card or the zoom line show.
    void followParticipants(double now);
    // The same for the devices given.
    void refreshCard(const std::vector<const ControllerParticipant*>& devices, double now);

    // ---- As a feature -------------------------------------------------------

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    void collectClients(std::set<std::string>& ids) const override;

private:
    void selectDisplay(const InkCommand& command);

    const ControllerContext context_;
    CommandRouter& router_;
    ConnectionsController& connections_;
    LibraryController& library_;
    DeviceRequests& devices_;
    Signal<double>::Token participantsToken_ = 0;
    Signal<const std::string&>::Token restoredToken_ = 0;
    std::shared_ptr<InkOverlay> overlay_;
    std::shared_ptr<ScreenSource> screenSource_;
    std::shared_ptr<CodesPanel> codesPanel_;
    const DesktopServices& desktop_;
    // In the order they are built: each is handed those before it.
    std::unique_ptr<OverlayScreen> screen_;
    std::unique_ptr<ZoomSpotlight> zoom_;
    std::unique_ptr<MouseDrawing> mouse_;
    std::unique_ptr<ScreenshotCopier> screenshots_;
    std::unique_ptr<ShortcutImage> shortcutImage_;
    std::unique_ptr<OverlayKeys> keys_;
    std::unique_ptr<OverlayDeviceCard> card_;
    // Last, so it goes first: callbacks the parts left on services and the
    // queue are quiet while the parts go.
    LifeToken alive_;
};

}  // namespace vel
