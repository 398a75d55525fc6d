#include "shell/ScreenChoice.h"

namespace vel {

ScreenChoice chooseScreen(std::string_view display, std::string_view wayland, std::string_view platform) {
    // Qt reads the platform name up to its first colon ("xcb:option=...").
    const std::string_view name = platform.substr(0, platform.find(':'));
    if (name == "offscreen") return ScreenChoice::noWindow;
    if (!name.empty() && name != "xcb") return ScreenChoice::otherPlatform;
    if (!display.empty()) return ScreenChoice::x11;
    return wayland.empty() ? ScreenChoice::noDisplay : ScreenChoice::waylandOnly;
}

std::optional<std::string> withoutOverlayText(ScreenChoice choice, std::string_view display) {
    constexpr std::string_view outcome = " Devices can still connect, but nothing is drawn on this screen.";
    switch (choice) {
        case ScreenChoice::x11:
        case ScreenChoice::noWindow:
            return std::nullopt;
        case ScreenChoice::x11Unreachable:
            return "Vellora can't open the X display \"" + std::string(display) +
                   "\", so it runs without its overlay." + std::string(outcome);
        case ScreenChoice::waylandOnly:
            return "Vellora's overlay needs an X11 display, and this Wayland session has none (DISPLAY isn't set), so "
                   "it runs without it." +
                   std::string(outcome);
        case ScreenChoice::noDisplay:
            return "No display: Vellora runs without its overlay (neither DISPLAY nor WAYLAND_DISPLAY is set)." +
                   std::string(outcome);
        case ScreenChoice::otherPlatform:
            return "Vellora's overlay needs Qt's X11 platform (xcb), and QT_QPA_PLATFORM names another, so it runs "
                   "without it." +
                   std::string(outcome);
    }
    return std::nullopt;
}

}  // namespace vel
