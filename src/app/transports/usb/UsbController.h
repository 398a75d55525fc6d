#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/ChannelPolicy.h"
#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/UsbBridgePort.h"
#include "app/transports/usb/UsbStatus.h"
#include "base/MainQueue.h"

namespace vel {

class ConnectionsController;
class DeviceApi;
class PairingController;
class SecretStore;

// A tablet on a USB cable: the bridge program beside this one, the session it
// carries, what the device has already been sent, and the code the presenter
// types on the device. Main thread only.
class UsbController final : public FeatureController {
public:
    // Where the last USB code lives in the secret store.
    static constexpr std::string_view usbCodeAccount = "usbLastCode";
    // Where older versions kept it, in the plain settings file.
    static constexpr std::string_view usbLastCodeKey = "usbLastCode";

    static constexpr double syncInterval = 0.04;
    // The largest answer read, that of the largest request the network
    // takes: an import of the largest picture and then some.
    static constexpr std::size_t maxAnswerBytes = 5'500'000;
    static constexpr std::size_t codeLength = 6;
    // What the device API makes of the cable's device: a guest whose id is
    // the one the hub gave its session, and no other.
    static const ChannelPolicy channel;

    // The pairing controller gives the devices on the cable the Wi-Fi links.
    UsbController(const ControllerContext& context, SecretStore& secrets, ConnectionsController& connections,
                  DeviceApi& deviceApi, const PairingController& pairing, std::shared_ptr<UsbBridgePort> usbBridge);
    // Stops the sync timer; dropping the bridge ends its process.
    ~UsbController() override;
    UsbController(const UsbController&) = delete;
    UsbController& operator=(const UsbController&) = delete;

    // The last code from the secret store, or from the settings of an older
    // version, which then moves into the secret store (with services).
    void readCode();

    // The ASCII digits 0-9 of what was typed, in order. Digits of other
    // scripts, superscripts and fractions are not the device's digits: the
    // code goes out as an HTTP header and must match byte for byte.
    static std::string codeDigits(std::string_view typed);
    // The advice for the bridge's last status word.
    static UsbStatus usbWaiting(std::string_view word);

    Published<UsbStatus, UsbController> usbStatus;
    Published<std::string, UsbController> usbPIN;

    // What the presenter typed in the code field, kept as typed: the digits
    // are taken out only when connecting, so the field does not fight the
    // typing.
    void setUsbPIN(std::string typed);

    // Whether a bridge is held, ended by itself or not.
    bool hasTunnel() const { return tunnel_ != nullptr; }
    // Whether the held bridge has not ended.
    bool tunnelRunning() const { return tunnel_ != nullptr && tunnelRunning_; }
    // Whether the sync timer runs.
    bool syncScheduled() const { return usbTimer_ != 0; }
    // Whether an exchange with the device is under way.
    bool usbBusy() const { return usbBusy_; }
    // The session the device's answers name, its last acknowledged event id
    // and what it said it has of the picture and the frame.
    const std::string& usbSession() const { return usbSession_; }
    std::int64_t usbAck() const { return usbAck_; }
    const std::string& usbKnownImage() const { return usbKnownImage_; }
    std::int64_t usbKnownPreview() const { return usbKnownPreview_; }
    // The bridge's last status word.
    const std::string& usbHelperStatus() const { return usbHelperStatus_; }

    // Whether the last answer came over the cable from an approved device.
    bool usbConnected() const { return usbStatus.get() == UsbStatus::connected; }

    void connectUSB();
    void syncUSB();
    // Ends the bridge and the session; the device's connection goes with it.
    void disconnectUSB();

    void collectClients(std::set<std::string>& ids) const override;
    void shutdown() override;

private:
    // The acknowledgement and the status once an answer's batch is applied.
    void settleExchange(const std::string& client, bool cable);
    void setStatus(UsbStatus status);
    void handleAnswer(std::uint64_t bridge, const std::optional<UsbBridgePort::Reply>& reply);
    void failedExchange(const std::optional<UsbBridgePort::Reply>& reply);
    bool approved(const std::string& client) const;

    // Empty: this build runs no bridge.
    std::shared_ptr<UsbBridgePort> usbBridge_;
    // The bridge of the current session; kept after it ends by itself.
    std::unique_ptr<UsbBridgeProcess> tunnel_;
    MainQueue::TaskId usbTimer_ = 0;
    bool usbBusy_ = false;
    std::int64_t usbAck_ = 0;
    std::string usbSession_;
    std::string usbKnownImage_;
    std::int64_t usbKnownPreview_ = -1;
    std::string usbHelperStatus_;

    const ControllerContext context_;
    SecretStore& secrets_;
    ConnectionsController& connections_;
    DeviceApi& deviceApi_;
    const PairingController& pairing_;
    // Which bridge the callbacks speak for: each start gets a new number, so
    // a stopped or replaced bridge's late words and answers change nothing.
    std::uint64_t bridgeNumber_ = 0;
    bool tunnelRunning_ = false;
    // Callbacks hold this weakly, so none reaches a controller that is gone.
    std::shared_ptr<UsbController*> self_;
    Signal<const std::string&>::Token removingToken_ = 0;
    Signal<>::Token resetToken_ = 0;
};

}  // namespace vel
