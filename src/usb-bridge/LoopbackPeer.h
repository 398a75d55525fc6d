#pragma once

#include <sys/types.h>

// Which process is at the other end of a TCP connection on this machine,
// told apart by the socket itself rather than by anything the peer sends.
namespace vel::usbmux {

// Whether process `pid` holds open the socket at the other end of
// `connection`, an accepted IPv4 connection from this machine. False when
// that cannot be told, as for another user's process.
bool heldByProcess(int connection, pid_t pid);

}  // namespace vel::usbmux
