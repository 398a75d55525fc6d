#include "ui/main/ConnectedDevices.h"

#include <algorithm>

#include "ui/main/Participants.h"

namespace vel::ui {

std::string_view transportSymbol(std::string_view transport) {
    if (transport == transport::usb) return "cable.connector";
    if (transport == transport::bluetooth) return "antenna.radiowaves.left.and.right";
    if (transport == transport::thisComputer) return "desktopcomputer";
    return "wifi";
}

ConnectedDevices makeConnectedDevices(const HubSnapshot& hub) {
    ConnectedDevices section;
    section.rows.reserve(hub.connectedPeople.size());
    for (const ControllerParticipant& person : hub.connectedPeople) {
        DeviceRow row;
        row.id = person.id;
        row.symbol = transportSymbol(person.transport);
        row.name = person.name;
        row.remembered = std::any_of(hub.rememberedDevices.begin(), hub.rememberedDevices.end(),
                                     [&](const RememberedDevice& device) { return device.id == person.id; });
        row.channel = channelLabel(person);
        if (row.remembered) row.channel += " · Always allowed";
        row.removable = !isThisComputer(person);
        row.forget = intent::Forget{person.id};
        row.remove = intent::Remove{person.id};
        section.rows.push_back(std::move(row));
    }
    return section;
}

}  // namespace vel::ui
