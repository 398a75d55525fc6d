#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vel {

// A monitor as the Wayland desktop itself knows it: the connector name and
// the make and model its settings show, and its place in the desktop's
// layout (logical units, as XWayland lays out its own monitors).
struct WaylandOutput {
    std::string name;
    std::string make;
    std::string model;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The model people know the monitor by, or "" where the desktop names
    // none.
    std::string product() const { return model == "Unknown" ? std::string() : model; }
};

// The outputs of the compositor at `display` (as WAYLAND_DISPLAY reads; null
// for the environment's), read over a short connection of its own; empty
// when it cannot be reached. Names and places come from xdg-output where the
// compositor offers it, else from wl_output alone.
std::vector<WaylandOutput> readWaylandOutputs(const char* display);

// The output laid out exactly where an XWayland monitor is, if any.
std::optional<WaylandOutput> outputAt(const std::vector<WaylandOutput>& outputs, int x, int y, int width, int height);

}  // namespace vel
