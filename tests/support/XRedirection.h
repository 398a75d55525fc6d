#pragma once

// What the X server keeps of a window: whether its contents are held off the
// screen (only a redirected window has a pixmap to name), and how much
// memory the server's process holds.

#include <sys/types.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vel::test {

// Asked on a connection of its own, so nothing the test's other connections
// hold changes the answer.
inline bool keptOffScreen(const std::string& display, std::uint32_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool named = false;
    if (!xcb_connection_has_error(connection)) {
        std::free(
            xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr));
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_composite_name_window_pixmap_checked(connection, window, pixmap));
        named = error == nullptr;
        std::free(error);
        if (named) xcb_free_pixmap(connection, pixmap);
    }
    xcb_disconnect(connection);
    return named;
}

// The resident memory of a process in MiB, from /proc.
inline std::optional<double> residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        double kib = 0;
        if (fields >> kib) return kib / 1024;
    }
    return std::nullopt;
}

}  // namespace vel::test
