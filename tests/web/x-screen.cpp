// The presenter's screen for tests that drive the program from another
// language: it looks at the X server named by DISPLAY and does the few things
// a person at that screen would, one order per line, one answer per line.
//
//   background RRGGBB    the desktop behind every window becomes that colour; "ok"
//   composited           "yes" once a compositor runs, "no" after ten seconds
//   close SECONDS TITLE  asks the viewable window of that title to close and
//                        waits until it has gone: "closed", or "absent" when
//                        no such window showed within that many seconds
//   grab X Y W H         that rectangle as shown: one line of hexadecimal
//                        RRGGBB per pixel, rows top first; "" when it failed
//   manage               openbox manages the windows from now on: "ok", or why not
//   focus TITLE          the window of that title gets the keyboard, as a
//                        presenter's click would; without one a window of
//                        another program opens with that title: "ok", or why not
//
// Ends when its standard input ends.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace {

using vel::test::Manager;
using vel::test::WindowManager;
using vel::test::XServer;

// The managed window of that title (WM_NAME), if one shows.
std::optional<Window> managedWindowNamed(XServer& x, const std::string& title) {
    vel::test::GoneWindowsTolerated guard(x.display);
    for (const long client : x.rootCardinals("_NET_CLIENT_LIST")) {
        char* name = nullptr;
        if (!XFetchName(x.display, static_cast<Window>(client), &name) || !name) continue;
        const bool match = title == name;
        XFree(name);
        if (match) return static_cast<Window>(client);
    }
    return std::nullopt;
}

// Gives the window of that title the keyboard, as a presenter's click would,
// opening a window of another program with that title when none shows;
// asked again until the manager manages it and has done so.
std::string focus(XServer& x, const std::string& title) {
    const std::optional<Window> shown = managedWindowNamed(x, title);
    const Window window = shown ? *shown : x.appWindow(0, 0, 200, 200, 0x808080, title);
    const bool focused = x.waitFor(
        [&] {
            const std::vector<long> active = x.rootCardinals("_NET_ACTIVE_WINDOW");
            if (!active.empty() && static_cast<Window>(active[0]) == window) return true;
            const std::vector<long> managed = x.rootCardinals("_NET_CLIENT_LIST");
            if (std::find(managed.begin(), managed.end(), static_cast<long>(window)) != managed.end())
                x.activate(window, true);
            return false;
        },
        {}, {}, 30);
    return focused ? "ok" : "the window never had the keyboard";
}

std::string grabbed(XServer& x, int left, int top, int width, int height) {
    const XServer::Grab shot = x.grab(left, top, width, height);
    std::string out;
    out.reserve(shot.pixels.size() * 6);
    char text[8];
    for (const unsigned long pixel : shot.pixels) {
        std::snprintf(text, sizeof text, "%06lx", pixel);
        out += text;
    }
    return out;
}

std::string answer(XServer& x, WindowManager& manager, const std::string& line) {
    std::istringstream words(line);
    std::string order;
    words >> order;
    if (order == "background") {
        std::string colour;
        words >> colour;
        XSetWindowBackground(x.display, x.root, std::strtoul(colour.c_str(), nullptr, 16));
        XClearWindow(x.display, x.root);
        XSync(x.display, False);
        return "ok";
    }
    if (order == "composited") return x.waitFor([&] { return x.compositorOwned(); }) ? "yes" : "no";
    if (order == "close") {
        double seconds = 0;
        std::string title;
        words >> seconds;
        std::getline(words >> std::ws, title);
        std::optional<Window> window;
        if (!x.waitFor([&] { return (window = x.viewableWindowNamed(title)).has_value(); }, {}, {}, seconds))
            return "absent";
        x.askToClose(*window);
        return x.waitFor([&] { return !x.viewableWindowNamed(title); }, {}, {}, 20) ? "closed" : "still there";
    }
    if (order == "grab") {
        int left = 0, top = 0, width = 0, height = 0;
        words >> left >> top >> width >> height;
        return grabbed(x, left, top, width, height);
    }
    if (order == "manage") {
        if (const auto why = WindowManager::missing(Manager::openbox)) return *why;
        return manager.start(x, Manager::openbox) ? "ok" : manager.failure;
    }
    if (order == "focus") {
        std::string title;
        std::getline(words >> std::ws, title);
        return focus(x, title);
    }
    return "unknown order: " + order;
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    XServer x;
    if (!display || !x.attach(display)) {
        std::cerr << (display ? x.failure : "DISPLAY is not set") << "\n";
        return 1;
    }
    WindowManager manager;
    for (std::string line; std::getline(std::cin, line);) std::cout << answer(x, manager, line) << std::endl;
    return 0;
}
