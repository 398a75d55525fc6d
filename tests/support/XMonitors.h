#pragma once

// The numbers the program gives the X server's RandR monitors, in the
// server's order, for tests that name a monitor to capture.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <vector>

#include "platform/linux/x11/MonitorNumber.h"

namespace vel::test {

inline std::vector<std::uint32_t> monitorNumbers(Display* display, Window root) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        numbers.push_back(monitorNumber(m.noutput, m.noutput > 0 ? m.outputs[0] : None, m.name));
    }
    if (monitors) XRRFreeMonitors(monitors);
    return numbers;
}

// The first monitor's number, or 0 (no monitor) when the server has none.
inline std::uint32_t firstMonitor(Display* display, Window root) {
    const std::vector<std::uint32_t> numbers = monitorNumbers(display, root);
    return numbers.empty() ? 0 : numbers.front();
}

}  // namespace vel::test
