#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vel::a11y_launcher {

// The desktop's accessibility launcher (org.a11y.Bus on the session bus):
// the switch for assistive technologies and the address of the accessibility
// bus it stands for. Every call is given up after `timeoutMs`, and a
// launcher that is not there counts as off.

// Whether the switch is on: "IsEnabled", or "ScreenReaderEnabled", which
// some desktops set instead.
bool switchedOn(GDBusConnection* session, int timeoutMs);
// Turns the switch on: programs started from now on publish their trees.
void switchOn(GDBusConnection* session, int timeoutMs);
// The accessibility bus's address, at most `most` bytes; nullopt when the
// launcher does not answer or gives none.
std::optional<std::string> busAddress(GDBusConnection* session, int timeoutMs, std::size_t most);

}  // namespace vel::a11y_launcher
