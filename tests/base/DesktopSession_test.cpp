#include "base/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vel {
namespace {

using Variables = std::map<std::string, std::string>;

DesktopSession sessionOf(const Variables& variables) {
    return DesktopSession::parse([&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

// A Wayland session with its socket, naming these desktops.
DesktopSession waylandNaming(const std::string& desktops, bool swaySocket = false) {
    Variables variables{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", desktops}};
    if (swaySocket) variables["SWAYSOCK"] = "/run/user/1000/sway-ipc.sock";
    return sessionOf(variables);
}

TEST(DesktopSessionTest, TheEnvironmentReadsAsOneSession) {
    struct Case {
        const char* name;
        Variables variables;
        DesktopSession::Display display;
        std::vector<std::string> desktops;
        bool swaySocket;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, DesktopSession::Display::x11, {}, false},
        {"an X display only", {{"DISPLAY", ":0"}}, DesktopSession::Display::x11, {}, false},
        {"Wayland by its socket",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         DesktopSession::Display::wayland,
         {},
         false},
        {"Wayland by the session type alone",
         {{"XDG_SESSION_TYPE", "wayland"}},
         DesktopSession::Display::wayland,
         {},
         false},
        {"the session type in capitals",
         {{"XDG_SESSION_TYPE", "Wayland"}},
         DesktopSession::Display::wayland,
         {},
         false},
        {"an X11 session type", {{"XDG_SESSION_TYPE", "x11"}}, DesktopSession::Display::x11, {}, false},
        {"an empty socket is none", {{"WAYLAND_DISPLAY", ""}}, DesktopSession::Display::x11, {}, false},
        {"one desktop", {{"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopSession::Display::x11, {"KDE"}, false},
        {"a colon list, in order, as written",
         {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         DesktopSession::Display::x11,
         {"ubuntu", "GNOME"},
         false},
        {"empty entries left out",
         {{"XDG_CURRENT_DESKTOP", ":X-Cinnamon::GNOME:"}},
         DesktopSession::Display::x11,
         {"X-Cinnamon", "GNOME"},
         false},
        {"an empty list", {{"XDG_CURRENT_DESKTOP", ""}}, DesktopSession::Display::x11, {}, false},
        {"sway's socket",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
         DesktopSession::Display::wayland,
         {},
         true},
        {"sway's socket set empty", {{"SWAYSOCK", ""}}, DesktopSession::Display::x11, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopSession session = sessionOf(c.variables);
        EXPECT_EQ(session.display, c.display);
        EXPECT_EQ(session.desktops, c.desktops);
        EXPECT_EQ(session.swaySocket, c.swaySocket);
    }
    const DesktopSession both = sessionOf({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_EQ(both.x11Display, ":1");
    EXPECT_EQ(both.waylandDisplay, "wayland-0");
}

TEST(DesktopSessionTest, DesktopsAreNamedWholeAndInAnyCase) {
    struct Case {
        const char* desktops;
        bool gnome;
        bool mutter;
    };
    const Case cases[] = {
        {"GNOME", true, true},
        {"gnome", true, true},
        {"ubuntu:GNOME", true, true},
        {"GNOME-Classic:GNOME", true, true},
        {"ubuntu", false, true},
        {"Pantheon", false, true},
        {"Budgie:GNOME", true, true},
        {"Unity", false, true},
        {"GNOME-Flashback", false, false},
        {"KDE", false, false},
        {"sway", false, false},
        {"", false, false},
        {"XGNOME:", false, false},
        {"GNOMEISH", false, false},
    };
    for (const Case& c : cases) {
        const DesktopSession session = sessionOf({{"XDG_CURRENT_DESKTOP", c.desktops}});
        EXPECT_EQ(session.gnome(), c.gnome) << c.desktops;
        EXPECT_EQ(session.mutter(), c.mutter) << c.desktops;
    }
    EXPECT_TRUE(sessionOf({{"XDG_CURRENT_DESKTOP", "X-Cinnamon:kde"}}).names("KDE"));
    EXPECT_FALSE(sessionOf({{"XDG_CURRENT_DESKTOP", "KDE"}}).names("KD"));
}

// The overlay takes the desktop's own layer everywhere on Wayland but under
// mutter, which has none and reads the X shape as long as it is renewed; an
// X11 session reads the X shape as it is.
TEST(DesktopSessionTest, TheOverlaysInputFollowsTheSessionNotItsKeys) {
    struct Case {
        const char* name;
        DesktopSession session;
        OverlayInput input;
    };
    const std::vector<Case> cases = {
        {"sway", waylandNaming("sway", true), OverlayInput::layerShell},
        {"sway started from a session that names GNOME", waylandNaming("GNOME", true), OverlayInput::layerShell},
        {"sway without its socket", waylandNaming("sway"), OverlayInput::layerShell},
        {"Hyprland", waylandNaming("Hyprland"), OverlayInput::layerShell},
        {"wlroots", waylandNaming("wlroots"), OverlayInput::layerShell},
        {"no desktop named", waylandNaming(""), OverlayInput::layerShell},
        // KWin offers the layer, and its XWayland keeps clicks from native
        // windows whatever the X window's input shape.
        {"KDE", waylandNaming("KDE"), OverlayInput::layerShell},
        {"kde", waylandNaming("kde"), OverlayInput::layerShell},
        {"GNOME", waylandNaming("GNOME"), OverlayInput::renewedXShape},
        {"Ubuntu's GNOME", waylandNaming("ubuntu:GNOME"), OverlayInput::renewedXShape},
        {"Flashback", waylandNaming("X-Cinnamon:GNOME-Flashback:GNOME"), OverlayInput::renewedXShape},
        // mutter under a name whose keys are not GNOME's.
        {"Pantheon", waylandNaming("Pantheon"), OverlayInput::renewedXShape},
        {"a name that only contains GNOME", waylandNaming("GNOMEISH"), OverlayInput::layerShell},
        {"Wayland without a socket to reach a layer", sessionOf({{"XDG_SESSION_TYPE", "wayland"}}),
         OverlayInput::xShape},
        {"X11", sessionOf({{"DISPLAY", ":0"}}), OverlayInput::xShape},
        {"GNOME on X11", sessionOf({{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}), OverlayInput::xShape},
    };
    for (const Case& c : cases) EXPECT_EQ(overlayInputFor(c.session), c.input) << c.name;
}

}  // namespace
}  // namespace vel
