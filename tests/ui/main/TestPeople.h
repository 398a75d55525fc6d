#pragma once

#include <string>

#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/RememberedDevice.h"

namespace vel::ui::test {

inline ControllerParticipant person(std::string id, std::string name, std::string device, Channel channel,
                                    std::string code = {}) {
    ControllerParticipant p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.device = std::move(device);
    p.channel = channel;
    p.pairingCode = std::move(code);
    return p;
}

inline ControllerParticipant phone(std::string id, std::string name = "Ana") {
    return person(std::move(id), std::move(name), "iPhone", Channel::network, "1A2B-3C4D-5E6F");
}

inline ControllerParticipant canvasWindow() {
    return person("mac-local", "This computer", "Vellora Canvas", Channel::local);
}

inline RememberedDevice remembered(std::string id) {
    RememberedDevice device;
    device.id = std::move(id);
    device.name = "Remembered";
    device.device = "iPhone";
    return device;
}

}  // namespace vel::ui::test
