#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/NetworkAddresses.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel::ui {

// The windows name channels and spot browsers as the hub does.
using network::channelLabel;
using network::mentionsBrowser;

// The canvas window on this computer is a participant too, but never counts
// as a connected device.
bool isThisComputer(const ControllerParticipant& person);
std::size_t connectedDeviceCount(const std::vector<ControllerParticipant>& connected);

// "Code" followed by each character of the code, one space before each, so
// screen readers spell it instead of reading it as a word. Characters are
// what people see as one (grapheme clusters).
std::string spelledCode(std::string_view code);

}  // namespace vel::ui
