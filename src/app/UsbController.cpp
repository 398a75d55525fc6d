#include "app/UsbController.h"

#include <utility>

#include "app/Hub.h"

namespace vel {

UsbController::UsbController(Hub& hub, std::shared_ptr<UsbBridgePort> bridge)
    : usbBridge(std::move(bridge)),
      usbStatus(hub.willChange, std::string(usbOffText)),
      usbPIN(hub.willChange, {}),
      hub_(hub) {}

UsbController::~UsbController() {
    hub_.queue.cancel(usbTimer);
}

void UsbController::readCode() {
    std::optional<std::string> keptCode;
    const SecretStore::ReadResult kept = hub_.secrets->read(Hub::secretService, usbCodeAccount);
    if (kept.status == SecretStore::ReadStatus::found) keptCode = toString(kept.bytes);
    const std::optional<std::string> storedCode = settings::stringValue(hub_.settings, usbLastCodeKey);
    usbPIN = keptCode && !keptCode->empty() ? *keptCode : storedCode.value_or("");
    if (hub_.servicesOn && storedCode) {
        // The code moves out of the plain settings file; the old copy goes
        // only once the secret store holds one, so a failing store loses
        // nothing.
        bool moved = keptCode && !keptCode->empty();
        if (!moved) moved = hub_.secrets->write(Hub::secretService, usbCodeAccount, toBytes(*storedCode)).ok();
        if (moved) hub_.settings.remove(usbLastCodeKey);
    }
}

// USB stays off: no bridge is started, so no tablet is reached through it.
void UsbController::connectUSB() {}
void UsbController::syncUSB() {}

void UsbController::disconnectUSB() {
    hub_.queue.cancel(usbTimer);
    usbTimer = 0;
    // Dropping the process object terminates the bridge; take it out of the
    // field first so nothing its exit reports can reach a half-cleared state.
    std::unique_ptr<UsbBridgeProcess> bridge = std::move(tunnel);
    bridge.reset();

    const std::string client = std::string(Hub::usbClientPrefix) + usbSession;
    if (auto found = hub_.connectionsController().connections.find(client);
        found != hub_.connectionsController().connections.end() && found->second.transport == transport::usb) {
        hub_.connectionsController().connections.erase(found);
        hub_.connectionsController().refreshConnections(hub_.clock.now());
    }

    usbBusy = false;
    usbAck = 0;
    usbSession.clear();
    usbKnownImage.clear();
    usbKnownPreview = -1;
    usbStatus = std::string(usbStoppedText);
}

void UsbController::collectClients(std::set<std::string>& ids) const {
    if (!usbSession.empty()) ids.insert(std::string(Hub::usbClientPrefix) + usbSession);
}

void UsbController::shutdown() {
    disconnectUSB();
}

}  // namespace vel
