#include "base/DesktopSession.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vel {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string valueOf(const std::function<const char*(const char*)>& variable, const char* name) {
    const char* value = variable(name);
    return value ? value : "";
}

}  // namespace

bool DesktopSession::names(std::string_view desktop) const {
    return std::any_of(desktops.begin(), desktops.end(),
                       [&](const std::string& named) { return sameLetters(named, desktop); });
}

bool DesktopSession::mutter() const {
    return std::any_of(desktops.begin(), desktops.end(), [](const std::string& named) {
        for (std::string_view kin : {"GNOME", "ubuntu", "Unity", "Pantheon", "Budgie"})
            if (sameLetters(named, kin)) return true;
        return false;
    });
}

DesktopSession DesktopSession::parse(const std::function<const char*(const char* name)>& variable) {
    DesktopSession session;
    session.x11Display = valueOf(variable, "DISPLAY");
    session.waylandDisplay = valueOf(variable, "WAYLAND_DISPLAY");
    const bool waylandType = sameLetters(valueOf(variable, "XDG_SESSION_TYPE"), "wayland");
    session.display = !session.waylandDisplay.empty() || waylandType ? Display::wayland : Display::x11;
    const std::string named = valueOf(variable, "XDG_CURRENT_DESKTOP");
    std::string_view list = named;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (const std::string_view entry = list.substr(0, colon); !entry.empty()) session.desktops.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    session.swaySocket = !valueOf(variable, "SWAYSOCK").empty();
    return session;
}

DesktopSession DesktopSession::fromEnvironment() {
    return parse([](const char* name) -> const char* { return std::getenv(name); });
}

OverlayInput overlayInputFor(const DesktopSession& session) {
    if (!session.wayland()) return OverlayInput::xShape;
    // mutter has no layer shell, but reads the X shape as long as it is set
    // again. sway started from a session that names another desktop is
    // still sway.
    if (session.mutter() && !session.swaySocket) return OverlayInput::renewedXShape;
    // A layer is reached through the compositor's socket; without one the X
    // shape is all there is.
    return session.waylandDisplay.empty() ? OverlayInput::xShape : OverlayInput::layerShell;
}

}  // namespace vel
