#pragma once

// A Bluetooth host without a radio: the hub's side of the port, with the
// peer events a test raises itself.

#include <functional>
#include <map>
#include <string>

#include "app/ports/BluetoothHostPort.h"

namespace vel::test {

class FakeBluetooth final : public BluetoothHostPort {
public:
    // What a radio reports: its state, a peer's decrypted request, a peer
    // that went.
    using BluetoothHostPort::announceDisconnect;
    using BluetoothHostPort::announceStatus;
    using BluetoothHostPort::answerRequest;

    void start() override { ++starts; }
    void stop() override {
        ++stops;
        if (onStop) onStop();
    }
    std::string sessionBinding(const std::string& peer) const override {
        auto it = bindings.find(peer);
        return it == bindings.end() ? std::string() : it->second;
    }

    std::map<std::string, std::string> bindings;
    int starts = 0;
    int stops = 0;
    std::function<void()> onStop;
};

}  // namespace vel::test
