#include "app/HubControllers.h"

#include "app/ActionLinksController.h"
#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DrawingPreferencesController.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/SlidesController.h"
#include "app/ToolbarController.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/usb/UsbController.h"

namespace vel {

HubControllers::HubControllers() = default;

HubControllers::~HubControllers() {
    closeControllers();
}

void HubControllers::closeControllers() {
    pairingController_.reset();
    commandRouter_.reset();
    drawingPreferences_.reset();
    localWindowController_.reset();
    plainGuestsController_.reset();
    overlayController_.reset();
    actionLinks_.reset();
    toolbarController_.reset();
    slidesController_.reset();
    libraryController_.reset();
    liveViewController_.reset();
    usbController_.reset();
    bluetoothController_.reset();
    deviceApi_.reset();
    connectionsController_.reset();
}

}  // namespace vel
