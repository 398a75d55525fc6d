#pragma once

#include <memory>

namespace vel {

class ActionLinksController;
class BluetoothController;
class CommandRouter;
class ConnectionsController;
class DeviceApi;
class DrawingPreferencesController;
class LibraryController;
class LiveViewController;
class LocalWindowController;
class OverlayController;
class PairingController;
class PlainGuestsController;
class SlidesController;
class ToolbarController;
class UsbController;

// The controllers the hub owns, each reached through its accessor. The hub
// makes them in the order their collaborators need and closes them before
// any of its own members goes, so none outlives what it was built on.
class HubControllers {
public:
    HubControllers(const HubControllers&) = delete;
    HubControllers& operator=(const HubControllers&) = delete;

    BluetoothController& bluetoothController() { return *bluetoothController_; }
    const BluetoothController& bluetoothController() const { return *bluetoothController_; }
    UsbController& usbController() { return *usbController_; }
    const UsbController& usbController() const { return *usbController_; }
    LiveViewController& liveViewController() { return *liveViewController_; }
    const LiveViewController& liveViewController() const { return *liveViewController_; }
    LibraryController& libraryController() { return *libraryController_; }
    const LibraryController& libraryController() const { return *libraryController_; }
    SlidesController& slidesController() { return *slidesController_; }
    const SlidesController& slidesController() const { return *slidesController_; }
    ToolbarController& toolbarController() { return *toolbarController_; }
    const ToolbarController& toolbarController() const { return *toolbarController_; }
    ActionLinksController& actionLinks() { return *actionLinks_; }
    const ActionLinksController& actionLinks() const { return *actionLinks_; }
    DeviceApi& deviceApi() { return *deviceApi_; }
    const DeviceApi& deviceApi() const { return *deviceApi_; }
    OverlayController& overlayController() { return *overlayController_; }
    const OverlayController& overlayController() const { return *overlayController_; }
    PlainGuestsController& plainGuestsController() { return *plainGuestsController_; }
    const PlainGuestsController& plainGuestsController() const { return *plainGuestsController_; }
    LocalWindowController& localWindowController() { return *localWindowController_; }
    const LocalWindowController& localWindowController() const { return *localWindowController_; }
    CommandRouter& commandRouter() { return *commandRouter_; }
    const CommandRouter& commandRouter() const { return *commandRouter_; }
    DrawingPreferencesController& drawingPreferences() { return *drawingPreferences_; }
    const DrawingPreferencesController& drawingPreferences() const { return *drawingPreferences_; }
    PairingController& pairingController() { return *pairingController_; }
    const PairingController& pairingController() const { return *pairingController_; }
    ConnectionsController& connectionsController() { return *connectionsController_; }
    const ConnectionsController& connectionsController() const { return *connectionsController_; }

protected:
    HubControllers();
    // Closes whatever the owner left open.
    ~HubControllers();
    // Destroys the controllers, the last declared first: each goes before
    // those declared above it, which it may use while it goes.
    void closeControllers();

    // First, so it outlives every controller that follows its participants.
    std::unique_ptr<ConnectionsController> connectionsController_;
    std::unique_ptr<DeviceApi> deviceApi_;
    std::unique_ptr<BluetoothController> bluetoothController_;
    std::unique_ptr<UsbController> usbController_;
    std::unique_ptr<LiveViewController> liveViewController_;
    std::unique_ptr<LibraryController> libraryController_;
    std::unique_ptr<SlidesController> slidesController_;
    std::unique_ptr<ToolbarController> toolbarController_;
    std::unique_ptr<ActionLinksController> actionLinks_;
    std::unique_ptr<OverlayController> overlayController_;
    std::unique_ptr<PlainGuestsController> plainGuestsController_;
    std::unique_ptr<LocalWindowController> localWindowController_;
    std::unique_ptr<DrawingPreferencesController> drawingPreferences_;
    std::unique_ptr<CommandRouter> commandRouter_;
    std::unique_ptr<PairingController> pairingController_;
};

}  // namespace vel
