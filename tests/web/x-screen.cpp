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
//
// Ends when its standard input ends.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace {

using vel::testing::XServer;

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

std::string answer(XServer& x, const std::string& line) {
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
    for (std::string line; std::getline(std::cin, line);) std::cout << answer(x, line) << std::endl;
    return 0;
}
