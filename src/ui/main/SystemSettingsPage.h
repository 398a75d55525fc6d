#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DesktopSession.h"
#include "ui/main/HubActions.h"

namespace vel::ui {

// How a desktop settings page is reached here: a program started with its
// arguments (never a shell line), or, where this desktop has no such page, a
// sentence the window shows instead.
struct SettingsPageLaunch {
    // An absolute path found on PATH, then its arguments.
    std::vector<std::string> argv;
    std::string explanation;

    bool operator==(const SettingsPageLaunch&) const = default;
};

// The desktop session, and the search path as PATH holds it. GNOME's settings program is the only one
// known to open a page by name, and it refuses to run in other sessions, so
// only a GNOME session with the program on the path gets it started.
// Bluetooth has Blueman's manager besides, in any session. Screen recording
// and automation have no page on any desktop: X11 lets every program read the
// screen and send keys, and nothing turns that on in a Wayland session.
SettingsPageLaunch settingsPageLaunch(SystemPage page, const DesktopSession& session, std::string_view path);

// What the window says in place of a page this desktop cannot open.
std::string settingsPageExplanation(SystemPage page);

// The first executable regular file called `program` in the colon-separated
// `path`; relative and empty entries are skipped, so the working folder
// never supplies a program.
std::optional<std::string> findOnPath(std::string_view program, std::string_view path);

}  // namespace vel::ui
