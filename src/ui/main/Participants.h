#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "connections/participants/ControllerParticipant.h"

namespace vel::ui {

// How the windows name a device's channel: "Dad izirad" for the canvas
// window on this computer, the device text alone for browsers (it already
// says which browser), otherwise the device, " · " and the channel, with the
// encrypted Wi-Fi channel written "Wi-Fi".
std::string channelLabel(const ControllerParticipant& person);

// Whether a device text says "browser" in any letter case. Browsers describe
// themselves so; their names are typed by whoever holds them.
bool mentionsBrowser(std::string_view device);

// The canvas window on this computer is a participant too, but never counts
// as a connected device.
bool isThisComputer(const ControllerParticipant& person);
std::size_t connectedDeviceCount(const std::vector<ControllerParticipant>& connected);

// "Code" followed by each character of the code, one space before each, so
// screen readers spell it instead of reading it as a word. Characters are
// what people see as one (grapheme clusters).
std::string spelledCode(std::string_view code);

}  // namespace vel::ui
