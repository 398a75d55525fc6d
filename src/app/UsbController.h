#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/UsbBridgePort.h"
#include "base/MainQueue.h"

namespace vel {

class Hub;

// A tablet on a USB cable: the bridge program beside this one, the session it
// carries, what the device has already been sent, and the code the presenter
// types on the device. Main thread only.
class UsbController final : public FeatureController {
public:
    static constexpr std::string_view usbOffText = "USB is off.";
    static constexpr std::string_view usbStoppedText = "USB is off. Other connections stay connected.";
    // Where the last USB code lives in the secret store.
    static constexpr std::string_view usbCodeAccount = "usbLastCode";
    // Where older versions kept it, in the plain settings file.
    static constexpr std::string_view usbLastCodeKey = "usbLastCode";

    UsbController(Hub& hub, std::shared_ptr<UsbBridgePort> usbBridge);
    // Stops the sync timer; dropping the bridge ends its process.
    ~UsbController() override;
    UsbController(const UsbController&) = delete;
    UsbController& operator=(const UsbController&) = delete;

    // The last code from the secret store, or from the settings of an older
    // version, which then moves into the secret store (with services).
    void readCode();

    // Empty: this build runs no bridge.
    std::shared_ptr<UsbBridgePort> usbBridge;
    std::unique_ptr<UsbBridgeProcess> tunnel;
    MainQueue::TaskId usbTimer = 0;
    bool usbBusy = false;
    std::int64_t usbAck = 0;
    std::string usbSession;
    std::string usbKnownImage;
    std::int64_t usbKnownPreview = -1;
    std::string usbHelperStatus;

    Published<std::string> usbStatus;
    Published<std::string> usbPIN;

    void connectUSB();
    void syncUSB();
    // Ends the bridge and the session; the device's connection goes with it.
    void disconnectUSB();

    void collectClients(std::set<std::string>& ids) const override;
    void shutdown() override;

private:
    Hub& hub_;
};

}  // namespace vel
