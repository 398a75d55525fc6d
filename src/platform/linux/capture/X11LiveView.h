#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/ports/LiveViewPort.h"
#include "base/MainQueue.h"
#include "platform/linux/capture/X11Redirection.h"

namespace vel {

// Live view on X11: each capture runs on a thread of its own with its own
// server connection, grabs the monitor at most twelve times a second (see
// X11FrameGrabber for what the picture holds), encodes JPEG and base64 there,
// and posts the frame to the main queue. While three frames wait on the main
// queue nothing more is grabbed, so a busy main thread never piles them up;
// while its owner says nobody wants frames, nothing is grabbed at all and
// the windows redirected for the frames are given back.
// Every X client may read the screen of an X11 session, so recording is
// allowed there; in a Wayland session X11 reaches only the windows of other
// X11 programs, never the screen, so it is not.
class X11LiveView final : public LiveViewPort {
public:
    enum class Session { x11, wayland };

    struct Options {
        // "" for $DISPLAY.
        std::string displayName;
        // Windows of this process are left out.
        pid_t ownPid = ::getpid();
        double frameInterval = 1.0 / 12;
        int framesInFlight = 3;
        // Called on the capture thread each time it waits for the main
        // queue to take a frame before grabbing the next.
        std::function<void()> onHeldBack;
        Session session = Session::x11;
        // Called on the capture thread each time nobody wants frames and it
        // waits until someone does.
        std::function<void()> onIdle;
        // Called on the capture thread before each grab of the screen.
        std::function<void()> onGrab;
        // The program's redirection of the display, held while frames are
        // read; null for one of each capture's own.
        std::shared_ptr<X11Redirection> redirection;
    };

    X11LiveView(MainQueue& queue, Options options);
    explicit X11LiveView(MainQueue& queue) : X11LiveView(queue, Options{}) {}

    bool screenRecordingAllowed() const override { return options_.session == Session::x11; }
    void requestScreenRecording() override {}
    std::unique_ptr<ScreenPreviewStream> start(std::uint32_t displayID, const std::string& quality,
                                               Callbacks callbacks) override;

private:
    MainQueue& queue_;
    Options options_;
};

}  // namespace vel
