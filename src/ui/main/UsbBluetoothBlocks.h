#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// The field the six-digit USB code is typed into; it edits the hub's code
// directly (usbCodeEdited).
struct UsbCodeField {
    std::string text;
    std::string placeholder;
    std::string accessibleLabel;
    // What Return does; none while the code is not valid.
    std::optional<Intent> submit;

    bool operator==(const UsbCodeField&) const = default;
};

struct UsbBlock {
    std::string intro;
    std::vector<StepRow> steps;
    UsbCodeField field;
    Button connect;
    // While the hub holds a bridge process, even one that has ended.
    std::optional<Button> turnOff;
    // None while the hub's sentence is exactly the one it starts with.
    std::optional<Label> status;

    bool operator==(const UsbBlock&) const = default;
};

UsbBlock makeUsbBlock(const HubSnapshot& hub);
// Typing in the field.
Intent usbCodeEdited(std::string text);

struct BluetoothBlock {
    std::string intro;
    Toggle connections;
    std::vector<StepRow> steps;
    // The host's status, while the switch is on.
    std::optional<std::string> status;
    // When the system refuses Bluetooth to this program, switch on or off.
    std::optional<Button> openSettings;
    // With that button, where this desktop has no Bluetooth settings to
    // open: what to do instead.
    std::optional<std::string> settingsNote;

    bool operator==(const BluetoothBlock&) const = default;
};

BluetoothBlock makeBluetoothBlock(const HubSnapshot& hub);
// Whether this computer has no Bluetooth adapter that can take devices: the
// adapter is missing, or the host found it cannot advertise.
bool bluetoothUnsupported(const HubSnapshot& hub);

// Numbered rows from 1, for the USB, Bluetooth and troubleshooting steps.
template <typename Texts>
std::vector<StepRow> stepRows(const Texts& texts) {
    std::vector<StepRow> rows;
    int number = 1;
    for (const auto& text : texts) rows.push_back({std::to_string(number++) + ".", std::string(text)});
    return rows;
}

}  // namespace vel::ui
