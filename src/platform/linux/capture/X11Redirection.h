#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vel {

// The program's one request that an X server without a compositor keep
// other windows' contents off the screen (Composite's automatic
// redirection), which is what reading the screen without the program's own
// windows takes: Live view and zoom, the screenshot copy, see-through marks.
// The server then holds a full copy of each such window and pays for it at
// every map and resize, so a window is redirected only while someone holds a
// need, only when asked for (the windows under the area being read), and
// never when it is far larger than the screen: the screen shows only part of
// it, which is read as shown. When the last need goes, every window is given
// back. A compositor keeps every window's contents itself, in the same copy
// the server keeps for us; ours only covers the moment after it starts,
// before it has redirected the windows, and never changes how it paints.
//
// A connection of its own, opened on the first need; any thread.
class X11Redirection {
public:
    struct Core;

    // Held for as long as pictures are read; movable, ends with its owner.
    class Need {
    public:
        Need() = default;
        ~Need();
        Need(Need&& other) noexcept;
        Need& operator=(Need&& other) noexcept;
        Need(const Need&) = delete;
        Need& operator=(const Need&) = delete;

        explicit operator bool() const { return core_ != nullptr; }
        // Redirects those of these top-level windows that may be, and gives
        // back the ones grown too large since; done in the server before
        // this returns. The number newly redirected: their clients were
        // just asked to paint them again and may not have done so yet.
        int keep(const std::vector<std::uint32_t>& windows);

    private:
        friend class X11Redirection;
        explicit Need(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        void reset();
        std::shared_ptr<Core> core_;
    };

    // "" for $DISPLAY.
    explicit X11Redirection(std::string displayName);
    ~X11Redirection();
    X11Redirection(const X11Redirection&) = delete;
    X11Redirection& operator=(const X11Redirection&) = delete;

    Need acquire();
    // How many needs are held now.
    int needs() const;

    // A window larger than this many times the screen's width or height
    // is never redirected.
    static constexpr int largestScreens = 2;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace vel
