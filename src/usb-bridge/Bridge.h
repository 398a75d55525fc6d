#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usb-bridge/UsbMux.h"

// The bridge program: a listener on the loopback address whose every
// connection is tunnelled through the usbmux daemon to a port on the device,
// and the status words it tells its parent on standard output.
namespace vel::usbmux {

inline constexpr int maxConnections = 8;
inline constexpr int relayIdleMilliseconds = 6000;
inline constexpr std::string_view failureLine =
    "Can't reach your device over USB. Check the cable, unlock the device and keep Vellora open on it.\n";

namespace word {
inline constexpr std::string_view connected = "connected";
inline constexpr std::string_view noDevice = "no-device";
inline constexpr std::string_view usbmuxd = "usbmuxd";
inline constexpr std::string_view refused = "refused";
}  // namespace word

// A decimal port from 1 to 65535, with an optional leading "+".
std::optional<std::uint16_t> parsePort(std::string_view text);
// Writes "status <word>\n" to standard output in one write, unless it was
// the last word written.
void report(std::string_view word);
// Copies bytes both ways until either side closes, fails, hangs up or both
// stay silent for six seconds. Closes nothing.
void relay(int client, int tunnel);
// Listens on 127.0.0.1:local and tunnels each connection to the device's
// remote port. Returns only by throwing BridgeFailure(socketFailure).
[[noreturn]] void serve(std::uint16_t local, std::uint16_t remote, const Deadlines& limits = {});
// The whole program on its arguments (without the program path); the exit
// status.
int runBridge(const std::vector<std::string>& arguments, const Deadlines& limits = {});

// A fault injection, for tests of the program against a daemon too slow to
// wait out: milliseconds that shorten every deadline the daemon gets. The
// program's arguments are fixed, so this comes through the environment.
inline constexpr const char* shorterDeadlinesFault = "VELLORA_FAULT_BRIDGE_DEADLINE_MS";
// The deadlines with the variable's value (null when unset) applied: a
// positive decimal number shortens them, never lengthens them; anything else
// leaves them as they are.
Deadlines deadlinesWithFault(const char* milliseconds);
// Ends the program with its parent: the kernel signals it when the parent
// goes, and a parent that went before that was arranged is caught at once.
void followParent();

}  // namespace vel::usbmux
