#pragma once

#include <optional>
#include <string>

#include "base/Hook.h"
#include "base/Json.h"
#include "connections/bluetooth/BLEStatus.h"

namespace vel {

// The Bluetooth LE transport as the hub drives it: a GATT peripheral with its
// own encrypted sessions. Peers are named by their identifier text. Callbacks
// run on the main queue.
class BluetoothHostPort {
public:
    virtual ~BluetoothHostPort() = default;

    // Powers up the peripheral and advertises.
    virtual void start() = 0;
    // Stops advertising, drops every peer and reports that Bluetooth is off.
    virtual void stop() = 0;
    // Hex SHA-256 of the peer's session handshake; "" when it has none.
    virtual std::string sessionBinding(const std::string& peer) const = 0;

    // Where Bluetooth connections stand now.
    Hook<BluetoothHostPort, BLEStatus> onStatus;
    // A decrypted request of a peer with its session's comparison code; the
    // returned object's text is sealed and sent back, nullopt sends nothing.
    using Answer = std::optional<std::string>(const std::string& peer, const std::string& code, const Json& request);
    Hook<BluetoothHostPort, Answer> onRequest;
    Hook<BluetoothHostPort, const std::string&> onDisconnect;

protected:
    void announceStatus(BLEStatus status) const { onStatus(status); }
    std::optional<std::string> answerRequest(const std::string& peer, const std::string& code,
                                             const Json& request) const {
        return onRequest(peer, code, request);
    }
    void announceDisconnect(const std::string& peer) const { onDisconnect(peer); }
};

}  // namespace vel
