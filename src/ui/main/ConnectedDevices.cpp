#include "ui/main/ConnectedDevices.h"

#include <algorithm>

#include "ui/main/Participants.h"

namespace vel::ui {

std::string_view channelSymbol(Channel channel) {
    switch (channel) {
        case Channel::usb:
            return "cable.connector";
        case Channel::bluetooth:
            return "antenna.radiowaves.left.and.right";
        case Channel::local:
            return "desktopcomputer";
        case Channel::network:
            return "wifi";
    }
    return "wifi";
}

ConnectedDevices makeConnectedDevices(const HubSnapshot& hub) {
    ConnectedDevices section;
    section.rows.reserve(hub.connectedPeople.size());
    for (const ControllerParticipant& person : hub.connectedPeople) {
        DeviceRow row;
        row.id = person.id;
        row.symbol = channelSymbol(person.channel);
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
