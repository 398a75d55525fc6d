#pragma once

#include <string_view>

namespace vel {

// Where the USB connection stands, as the program acts on it; the windows say
// userText() of it.
enum class UsbStatus {
    off,
    stopped,
    codeRequest,
    missingBridge,
    launchFailed,
    waiting,
    noDevice,
    refused,
    usbmuxd,
    codeMismatch,
    connected,
    removed,
    standingBy,
    bridgeEnded,
};

constexpr std::string_view userText(UsbStatus status) {
    switch (status) {
        case UsbStatus::off:
            return "USB is off.";
        case UsbStatus::stopped:
            return "USB is off. Other connections stay connected.";
        case UsbStatus::codeRequest:
            return "Type the 6-digit code shown on your iPhone or iPad.";
        case UsbStatus::missingBridge:
            return "Vellora is missing the part it needs for USB. Download Vellora again from vellora.example.";
        case UsbStatus::launchFailed:
            return "USB couldn't start. Quit and reopen Vellora, then click Connect again.";
        case UsbStatus::waiting:
            return "Waiting for your iPhone or iPad. Open Vellora on it and keep the cable plugged in.";
        case UsbStatus::noDevice:
            return "No iPhone or iPad found on the cable. Use a cable that carries data and plug it straight into this "
                   "computer. Unlock the device, and tap Trust if it asks. If your computer asks to allow the "
                   "accessory, click Allow.";
        case UsbStatus::refused:
            return "Your iPhone or iPad is plugged in, but Vellora isn't answering on it. Open Vellora on the device, "
                   "keep it on screen, and tap Connect, then USB cable. If it asks to trust this computer, tap Trust.";
        case UsbStatus::usbmuxd:
            return "Linux isn't letting Vellora reach USB devices right now. Unplug the cable, plug it in again, then "
                   "click Connect.";
        case UsbStatus::codeMismatch:
            return "That code doesn't match. Type the 6-digit code shown on your iPhone or iPad.";
        case UsbStatus::connected:
            return "Connected with a USB cable. Ready to draw.";
        case UsbStatus::removed:
            return "This device was removed. Click Connect to connect it again.";
        case UsbStatus::standingBy:
            return "USB is standing by. This device is using Wi-Fi or Bluetooth.";
        case UsbStatus::bridgeEnded:
            return "USB stopped. Unplug the cable, plug it in again, then click Connect.";
    }
    return "USB is off.";
}

}  // namespace vel
