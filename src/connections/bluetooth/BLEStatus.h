#pragma once

#include <string_view>

namespace vel {

// Where Bluetooth connections stand, as the program acts on it; the windows
// say userText() of it.
enum class BLEStatus { starting, unsupported, notAllowed, radioOff, startFailed, ready, switchedOff };

constexpr std::string_view userText(BLEStatus status) {
    switch (status) {
        case BLEStatus::starting:
            return "Starting Bluetooth…";
        case BLEStatus::unsupported:
            return "This computer doesn't support Bluetooth connections.";
        case BLEStatus::notAllowed:
            return "Vellora can't use Bluetooth. Allow it in your system's Bluetooth settings, or ask to be added to "
                   "the bluetooth group.";
        case BLEStatus::radioOff:
            return "Bluetooth is turned off on this computer. Turn it on in Settings → Bluetooth.";
        case BLEStatus::startFailed:
            return "Bluetooth couldn't start. Turn Bluetooth connections off, then on again.";
        case BLEStatus::ready:
            return "Ready. On your iPhone or iPad, tap Connect, then Use Bluetooth. You'll be asked to allow each "
                   "device.";
        case BLEStatus::switchedOff:
            return "Bluetooth is off. Turn on Bluetooth connections in Vellora → Connections.";
    }
    return "Bluetooth is off. Turn on Bluetooth connections in Vellora → Connections.";
}

}  // namespace vel
