#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/ports/LiveViewPort.h"
#include "platform/linux/capture/X11Redirection.h"

namespace vel {

// A picture as 32-bit pixels in memory order B, G, R, unused.
struct BgrxPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Grabs one RandR monitor of an X server at a smaller size, with the
// pointer drawn in, over a connection of its own (XCB, which reports a lost
// server as an error instead of ending the process). The program's own
// windows (marks included) are always left out. Where a compositor runs the
// picture is made of the other top-level windows' own contents (XComposite
// named pixmaps, each cut to its shape) in stacking order over the desktop
// background. Without one, the picture is the screen as shown except where
// one of our windows shows: there it is made of the other windows' contents,
// which the server keeps for the windows on the area (see X11Redirection)
// from the first picture until letGo(). The scaling runs in the server
// (XRender); the result comes back through MIT-SHM where the server offers
// it. One thread at a time.
class X11FrameGrabber {
public:
    // `screenAsShown` only where the server lacks Composite or XFixes 2:
    // our windows then show in the picture.
    enum class Mode { composed, shownWithoutOwnWindows, screenAsShown };

    // How long a still waits for the windows redirected for it to be
    // painted by their clients.
    static constexpr double stillSettleSeconds = 0.15;

    // "" for $DISPLAY; windows whose _NET_WM_PID is `ownPid` are ours. The
    // program's one redirection of the display, or null for one of this
    // grabber's own.
    static std::variant<std::unique_ptr<X11FrameGrabber>, ScreenPreviewError> open(
        const std::string& displayName, pid_t ownPid, std::shared_ptr<X11Redirection> redirection = nullptr);
    ~X11FrameGrabber();
    X11FrameGrabber(const X11FrameGrabber&) = delete;
    X11FrameGrabber& operator=(const X11FrameGrabber&) = delete;

    // The monitor with this number (the rule of the screen list) at the
    // width of `encoding`. A monitor that is gone gives displayDisconnected,
    // a server that is gone or refuses the picture didNotStart; a picture
    // that could not be read back this time is empty (width 0).
    std::variant<BgrxPicture, ScreenPreviewError> grab(std::uint32_t displayID, const PreviewEncoding& encoding);

    // The monitor at its own size without the program's own windows and
    // without the pointer, for a screenshot, made as a frame is; a server
    // that cannot leave our windows out gives didNotStart. Errors as for
    // grab().
    std::variant<BgrxPicture, ScreenPreviewError> stillWithoutOwnWindows(std::uint32_t displayID);

    // An area of the screen (screen pixels) at its own size as it shows
    // without the window `over` (the overlay the picture is laid in), or
    // without every window of the program when `over` is 0, and without
    // the pointer: what the overlay lays its see-through marks over where
    // no compositor blends them. The program's other windows show in it as
    // they show to the presenter, so a window that takes clicks is never
    // painted over with what lies behind it. didNotStart where the server
    // cannot leave a window out or is gone; an empty picture when this one
    // could not be read. From then on, changed() tells whether the picture
    // would differ.
    std::variant<BgrxPicture, ScreenPreviewError> beneath(int x, int y, int width, int height, std::uint32_t over = 0);

    // Has the server keep the contents of the windows on an area (screen
    // pixels) but `over` (0: but every window of the program), as beneath()
    // does, without reading anything or following changes, until letGo().
    // False where it cannot.
    bool keepBeneath(int x, int y, int width, int height, std::uint32_t over);

    // Whether the server tells what is drawn where (DAMAGE), so changed()
    // can be waited for on socket() instead of reading pictures to compare.
    bool followsChanges() const;
    // Whether, since the latest beneath(), one of the windows it was made of
    // was drawn into, or a window came, went, moved or was restacked; also
    // true once the server is gone. Reads what the socket holds without
    // waiting.
    bool changed();

    // No pictures for a while: the windows redirected for them are given
    // back (when no one else needs them) and no change is followed until
    // the next picture.
    void letGo();

    // How the latest grab was made.
    Mode mode() const { return mode_; }
    bool sharedMemory() const;
    // The connection's socket, so another thread can cut it short.
    int socket() const;

private:
    enum class Following { none, changes };
    struct State;
    explicit X11FrameGrabber(std::unique_ptr<State> state);
    // A Live view frame at the encoding's size, or a still without one.
    std::variant<BgrxPicture, ScreenPreviewError> take(std::uint32_t displayID, const PreviewEncoding* encoding);
    // An area of the screen scaled to a size.
    std::variant<BgrxPicture, ScreenPreviewError> picture(int x, int y, int width, int height, int scaledWidth,
                                                          int scaledHeight, Following following);
    std::unique_ptr<State> state_;
    Mode mode_ = Mode::screenAsShown;
};

}  // namespace vel
