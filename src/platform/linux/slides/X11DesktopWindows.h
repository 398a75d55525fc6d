#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// What the slides drivers read of other programs' windows through the window
// manager's EWMH properties, and the arrow key they send with XTest. The X
// connection opens on first use (on $DISPLAY) and belongs to the calling
// thread. Everything read is bounded: other programs write these properties.
class X11DesktopWindows {
public:
    // An X window id (XID), kept as a plain number so users need no Xlib.
    using Window = unsigned long;

    X11DesktopWindows();
    ~X11DesktopWindows();
    X11DesktopWindows(const X11DesktopWindows&) = delete;
    X11DesktopWindows& operator=(const X11DesktopWindows&) = delete;

    // Whether the display answers; xtest() whether it can take keys.
    bool connected();
    bool xtest();

    // The window manager's top-level windows, bottom first.
    std::vector<Window> clients();
    // The process that owns `window` or, for a window without one (a frame's
    // child), the nearest ancestor that names one.
    std::optional<std::int32_t> pidOf(Window window);
    // The window with the keyboard: the one the window manager calls active,
    // else X's input focus; 0 when none.
    Window keyboardWindow();
    // Whether the keyboard is at `window` or inside it.
    bool hasKeyboard(Window window);
    // The title the window manager shows, bounded to `most` bytes.
    std::optional<std::string> title(Window window, std::size_t most);
    bool fullScreen(Window window);
    // Whether WM_CLASS names `instance` and a class starting with `classPrefix`.
    bool hasClass(Window window, std::string_view instance, std::string_view classPrefix);
    // Asks the window manager to bring `window` forward with the keyboard.
    void activate(Window window);
    // Asks as activate() does, then waits until the keyboard is at `window`,
    // at most `limit`; whether it got there.
    bool activateAndWait(Window window, std::chrono::milliseconds limit);
    // One press and release of the Right (next) or Left arrow key, to
    // whatever has the keyboard; false when XTest or the key is missing.
    bool pressArrow(bool next);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vel
