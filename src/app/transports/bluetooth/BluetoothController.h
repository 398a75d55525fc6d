#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/ChannelPolicy.h"
#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/StateDocument.h"
#include "app/ports/BluetoothAdapterPort.h"
#include "app/ports/BluetoothHostPort.h"
#include "base/Json.h"

namespace vel {

class ConnectionsController;
class DeviceApi;

// Bluetooth LE connections: the presenter's switch, the radio's status line,
// which peer speaks for which client, and the trimmed state document that fits
// the narrow link. Main thread only.
class BluetoothController final : public FeatureController {
public:
    // The most drawing events one Bluetooth request may carry.
    static constexpr std::size_t maximumBatch = 64;
    // What the device API makes of a Bluetooth device: a guest on a narrow
    // link that never carries pictures.
    static const ChannelPolicy channel;

    struct BluetoothResume {
        std::string client;
        std::string binding;

        bool operator==(const BluetoothResume&) const = default;
    };

    // Without a radio, a stand-in that never starts and never reports;
    // without an adapter watch, the adapter stays unknown.
    struct Keys {
        static constexpr std::string_view bluetoothConnectionsEnabled = "bluetoothConnectionsEnabled";
    };

    BluetoothController(const ControllerContext& context, ConnectionsController& connections, DeviceApi& deviceApi,
                        std::shared_ptr<BluetoothHostPort> bluetooth,
                        std::shared_ptr<BluetoothAdapterPort> adapter = nullptr);
    BluetoothController(const BluetoothController&) = delete;
    BluetoothController& operator=(const BluetoothController&) = delete;

    // Turns the radio on again when the presenter left it on (with services).
    void restoreSwitch();
    // Hands the radio and the adapter watch their callbacks, which go quiet
    // once this controller is gone (a request then is answered {"admission":
    // "denied"}), and starts the watch.
    void listen();

    // Peer -> client id of its participant.
    const std::map<std::string, std::string>& bluetoothClients() const { return bluetoothClients_; }
    // Peer -> the client it may resume without a code, and the session it
    // was bound to.
    const std::map<std::string, BluetoothResume>& bluetoothResumed() const { return bluetoothResumed_; }

    Published<bool, BluetoothController> bluetoothEnabled;
    Published<BLEStatus, BluetoothController> bluetoothStatus;
    // The system's adapter, whatever the switch says.
    Published<BluetoothAdapterPort::State, BluetoothController> adapterState;

    // Switches Bluetooth connections; stored with services.
    void setBluetooth(bool on);
    // A Bluetooth peer went away: forget its resume entry and client and, if
    // that client still uses Bluetooth, disconnect it and end its stroke.
    void bluetoothDisconnected(const std::string& peer);

    // The reply to one decrypted Bluetooth request: an admission reply or the
    // Bluetooth state document.
    // Each is the text of one JSON object, as the radio sends it.
    std::string bluetoothRequest(const std::string& peer, const std::string& code, const Json& request);
    std::string bluetoothResume(const std::string& peer, const std::string& code, const std::string& client,
                                const std::string& proof, const Json& request);

    // The trimmed document of Bluetooth LE devices, with `extra` keys.
    std::string bluetoothState(const std::string& client, bool stale, std::optional<std::int64_t> knownRevision,
                               const Json& extra = Json::object()) const;
    // The document cut down for the narrow link: no frame, and no strokes
    // when the device has them already or they would not fit.
    std::string narrowed(StateDocument document, std::optional<std::int64_t> knownRevision) const;

    void collectClients(std::set<std::string>& ids) const override;
    void shutdown() override;

private:
    const ControllerContext context_;
    ConnectionsController& connections_;
    DeviceApi& deviceApi_;
    std::shared_ptr<BluetoothHostPort> bluetooth_;
    std::shared_ptr<BluetoothAdapterPort> adapter_;
    std::map<std::string, std::string> bluetoothClients_;
    std::map<std::string, BluetoothResume> bluetoothResumed_;
    // Held weakly by the radio's callbacks: the radio may outlive us.
    std::shared_ptr<BluetoothController*> self_ = std::make_shared<BluetoothController*>(this);
};

}  // namespace vel
