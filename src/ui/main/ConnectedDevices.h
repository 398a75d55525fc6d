#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/SectionCard.h"

namespace vel::ui {

namespace connected_devices {
inline constexpr SectionCard card{"Connected devices", "", "ipad.and.iphone", "accent"};
inline constexpr std::string_view emptyText = "No devices connected";
inline constexpr std::string_view emptySymbol = "circle";
inline constexpr std::string_view forgetTitle = "Forget";
inline constexpr std::string_view forgetTooltip =
    "Stop allowing this device automatically. It's disconnected and has to ask before it can draw again.";
inline constexpr std::string_view removeTitle = "Remove";
inline constexpr std::string_view removeTooltip =
    "Disconnect this device now. To draw again it has to ask, and you'll need to allow it.";
// The transport symbol and the status icon are drawn in this token.
inline constexpr std::string_view symbolColour = "success";
}  // namespace connected_devices

// The symbol of a device's channel: the cable, the radio, this computer, or
// Wi-Fi (the encrypted channel and browser guests).
std::string_view channelSymbol(Channel channel);

// One connected device, in the hub's order. Its name is the device's own and
// is shown as plain text.
struct DeviceRow {
    std::string id;
    std::string_view symbol;
    std::string name;
    // The channel, with " · Always allowed" for a remembered device.
    std::string channel;
    bool remembered = false;
    // The canvas window on this computer cannot be removed, only forgotten.
    bool removable = true;
    Intent forget;
    Intent remove;
};

struct ConnectedDevices {
    std::vector<DeviceRow> rows;
    bool empty() const { return rows.empty(); }
};

ConnectedDevices makeConnectedDevices(const HubSnapshot& hub);

}  // namespace vel::ui
