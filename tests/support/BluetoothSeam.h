#pragma once

#include <string>
#include <utility>

#include "app/transports/bluetooth/BluetoothController.h"

namespace vel::testing {

// Sets a scene in which peer speaks for which client over Bluetooth without
// the radio's requests that would lead there.
struct BluetoothSeam {
    static void bindPeer(BluetoothController& bluetooth, const std::string& peer, const std::string& client) {
        bluetooth.bluetoothClients_[peer] = client;
    }
    static void letResume(BluetoothController& bluetooth, const std::string& peer,
                          BluetoothController::BluetoothResume resume) {
        bluetooth.bluetoothResumed_[peer] = std::move(resume);
    }
};

}  // namespace vel::testing
