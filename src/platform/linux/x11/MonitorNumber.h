#pragma once

#include <cstdint>

namespace vel {

// The number a RandR monitor goes by everywhere in the program (screen list,
// screenshots, Live view): the first output that drives it, which stays the
// same while the monitor stays plugged in, or, for a monitor made by hand
// without outputs, its name atom, which lives as long as the server. Plain
// integers, so Xlib's and xcb's monitor records both fit.
constexpr std::uint32_t monitorNumber(int outputCount, unsigned long firstOutput, unsigned long name) {
    return outputCount > 0 && firstOutput != 0 ? static_cast<std::uint32_t>(firstOutput)
                                               : static_cast<std::uint32_t>(name);
}

// A monitor's place on the screen in pixels, as RandR reports it.
struct MonitorRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

}  // namespace vel
