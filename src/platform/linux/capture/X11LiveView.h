#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ports/LiveViewPort.h"
#include "base/MainQueue.h"

namespace vel {

// Live view on X11: each capture runs on a thread of its own with its own
// server connection, grabs the monitor at most twelve times a second (see
// X11FrameGrabber for what the picture holds), encodes JPEG and base64 there,
// and posts the frame to the main queue. While three frames wait on the main
// queue nothing more is grabbed, so a busy main thread never piles them up;
// while its owner says nobody wants frames, nothing is grabbed at all.
// Every X client may read the screen, so recording is always allowed.
class X11LiveView final : public LiveViewPort {
public:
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
        // Called on the capture thread each time nobody wants frames and it
        // waits until someone does.
        std::function<void()> onIdle;
        // Called on the capture thread before each grab of the screen.
        std::function<void()> onGrab;
    };

    X11LiveView(MainQueue& queue, Options options);
    explicit X11LiveView(MainQueue& queue) : X11LiveView(queue, Options{}) {}

    bool screenRecordingAllowed() const override { return true; }
    void requestScreenRecording() override {}
    std::unique_ptr<ScreenPreviewStream> start(std::uint32_t displayID, const std::string& quality,
                                               Callbacks callbacks) override;

private:
    MainQueue& queue_;
    Options options_;
};

}  // namespace vel
