#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

// Where the drawing overlay can go. It needs an X11 display; everything else
// runs the hub without it, which the presenter is told unless they asked
// for no window at all.
enum class ScreenChoice {
    x11,             // DISPLAY set and Qt's X11 platform (or none named)
    x11Unreachable,  // DISPLAY set, but the display could not be opened
    waylandOnly,     // no DISPLAY, only WAYLAND_DISPLAY
    noDisplay,       // neither
    otherPlatform,   // QT_QPA_PLATFORM names a platform other than xcb
    noWindow,        // QT_QPA_PLATFORM=offscreen: no window asked for
};

// From the values of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM ("" when
// unset). Never x11Unreachable: only opening the display tells that.
ScreenChoice chooseScreen(std::string_view display, std::string_view wayland, std::string_view platform);

// The one line that says the program runs without the overlay, and why;
// nullopt for x11 and noWindow. `display` is the value of DISPLAY.
std::optional<std::string> withoutOverlayText(ScreenChoice choice, std::string_view display);

}  // namespace vel
