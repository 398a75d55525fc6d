#include "ui/main/UsbBluetoothBlocks.h"

#include <array>
#include <string_view>

#include "ui/main/SystemSettingsPage.h"
#include "ui/main/UsbCode.h"

namespace vel::ui {

namespace {

// The computer asks nothing when a phone is plugged in here, so the first
// step stops after the cable.
constexpr std::array<std::string_view, 3> kUsbSteps{
    "Plug your iPhone or iPad into this computer with a cable that carries data (not a charge-only cable).",
    "Unlock it. If it asks “Trust This Computer?”, tap Trust.",
    "In Vellora on it, tap Connect, choose USB cable, and type the 6-digit code it shows here.",
};

constexpr std::array<std::string_view, 3> kBluetoothSteps{
    "Turn on Bluetooth connections above.",
    "In Vellora on your iPhone or iPad, tap Connect, choose Bluetooth, then Find Macs.",
    "Check both screens show the same code, then click Allow here.",
};

}  // namespace

UsbBlock makeUsbBlock(const HubSnapshot& hub) {
    UsbBlock block;
    block.intro = "Works on any network, even without Wi-Fi. iPhone and iPad both work.";
    block.steps = stepRows(kUsbSteps);
    const bool valid = usbCodeValid(hub.usbPIN);
    block.field = UsbCodeField{hub.usbPIN, "123 456", "6-digit code from your iPhone or iPad",
                               valid ? std::optional<Intent>(intent::ConnectUsb{}) : std::nullopt};
    block.connect =
        Button{.title = "Connect", .style = ButtonStyle::primary, .enabled = valid, .intent = intent::ConnectUsb{}};
    if (hub.usbBridgeRunning) block.turnOff = Button{.title = "Turn Off USB", .intent = intent::DisconnectUsb{}};
    // Nothing is said while USB has not been used this run.
    if (hub.usbStatus != UsbStatus::off) {
        const std::string status(userText(hub.usbStatus));
        block.status =
            hub.usbConnected ? Label{status, "checkmark.circle.fill", "success"} : Label{status, "info.circle", "ink"};
    }
    return block;
}

Intent usbCodeEdited(std::string text) {
    return intent::SetUsbCode{std::move(text)};
}

bool bluetoothUnsupported(const HubSnapshot& hub) {
    return hub.bluetoothAuthorization == BluetoothAuthorization::restricted ||
           hub.bluetoothStatus == BLEStatus::unsupported;
}

BluetoothBlock makeBluetoothBlock(const HubSnapshot& hub) {
    BluetoothBlock block;
    block.intro = "No Wi-Fi needed. Bluetooth carries drawing and controls; Live view and images need USB or Wi-Fi.";
    // Without an adapter the switch could turn nothing on, and no setting
    // would help: it stays off and greyed, and the block says why.
    const bool noAdapter = bluetoothUnsupported(hub);
    block.connections =
        Toggle{"Bluetooth connections",     "",        hub.bluetoothEnabled && !noAdapter, intent::SetBluetooth{true},
               intent::SetBluetooth{false}, !noAdapter};
    block.steps = stepRows(kBluetoothSteps);
    if (noAdapter) {
        block.status = std::string(userText(BLEStatus::unsupported));
        return block;
    }
    if (hub.bluetoothEnabled) block.status = std::string(userText(hub.bluetoothStatus));
    if (hub.bluetoothAuthorization == BluetoothAuthorization::denied) {
        block.openSettings =
            Button{.title = "Open Bluetooth Settings", .intent = intent::OpenSystemSettings{SystemPage::bluetooth}};
        if (!hub.openableSettings.contains(SystemPage::bluetooth))
            block.settingsNote = settingsPageExplanation(SystemPage::bluetooth);
    }
    return block;
}

}  // namespace vel::ui
