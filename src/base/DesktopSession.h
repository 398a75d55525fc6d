#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// What the desktop session is: read from the environment once at start and
// handed to whatever behaves differently by session, so that every part
// agrees on it.
struct DesktopSession {
    // Which protocol the desktop's own windows speak. Ours always speak X11:
    // in a Wayland session they go through XWayland, and the desktop keeps
    // for itself what X11 would have given, keys and clicks meant for its
    // native windows.
    enum class Display { x11, wayland };
    Display display = Display::x11;
    // $DISPLAY and $WAYLAND_DISPLAY; empty when unset.
    std::string x11Display;
    std::string waylandDisplay;
    // The desktops $XDG_CURRENT_DESKTOP names, in its order, as written.
    std::vector<std::string> desktops;
    // sway's own socket is set: sway runs, whatever names the session has.
    bool swaySocket = false;

    bool wayland() const { return display == Display::wayland; }
    // Whether the session names this desktop; desktops write their names in
    // more than one case.
    bool names(std::string_view desktop) const;
    // GNOME, whose keyboard shortcuts are the only ones every app hears.
    bool gnome() const { return names("GNOME"); }
    // A desktop whose compositor is GNOME's mutter.
    bool mutter() const;

    // The session as these variables describe it; `variable` gives a
    // variable's value, or null when it is unset.
    static DesktopSession parse(const std::function<const char*(const char* name)>& variable);
    // This process's session. The one place that reads these variables.
    static DesktopSession fromEnvironment();
};

// How the overlay lets clicks reach the windows beneath it.
enum class OverlayInput {
    // An empty X input shape, which X11 and KWin read as it is.
    xShape,
    // The same shape, set again each time mutter lets it go (whenever the
    // keyboard moves or another window comes, goes or moves).
    renewedXShape,
    // A layer-shell surface of the overlay layer with an empty input
    // region, where the compositor offers one and reads no X input shape
    // (sway and the other wlroots desktops), or keeps every click for a
    // full-screen X window whatever its shape (KWin).
    layerShell,
};
OverlayInput overlayInputFor(const DesktopSession& session);

}  // namespace vel
