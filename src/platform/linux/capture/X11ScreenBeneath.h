#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ports/ScreenBeneath.h"
#include "base/MainQueue.h"
#include "platform/linux/capture/X11Redirection.h"

namespace vel {

// What lies under the overlay on X11, for the overlay without a compositor:
// a thread with a server connection of its own reads the watched area as it
// shows without the overlay (see X11FrameGrabber::beneath) while something
// is watched, again each time the server tells that something drawn there
// changed (DAMAGE; every `interval` where the server cannot tell), at most
// once every `interval`, and hands a picture to the main queue only when it
// differs from the one before. Nothing is read while nothing is watched or
// nothing changes. A hold has the same thread keep the windows on its area
// redirected (see X11Redirection) without reading them.
class X11ScreenBeneath final : public ScreenBeneath {
public:
    struct Options {
        // "" for $DISPLAY.
        std::string displayName;
        // Windows of this process are left out.
        pid_t ownPid = ::getpid();
        double interval = 0.1;
        // Called on the reading thread before each read of the screen.
        std::function<void()> onRead;
        // The program's redirection of the display, held while something
        // is watched; null for one of its own.
        std::shared_ptr<X11Redirection> redirection;
    };

    X11ScreenBeneath(MainQueue& queue, Options options);
    explicit X11ScreenBeneath(MainQueue& queue) : X11ScreenBeneath(queue, Options{}) {}
    ~X11ScreenBeneath() override;
    X11ScreenBeneath(const X11ScreenBeneath&) = delete;
    X11ScreenBeneath& operator=(const X11ScreenBeneath&) = delete;

    void watch(const ScreenRect& area, WindowId over, Callbacks callbacks) override;
    void stop() override;
    void hold(const ScreenRect& area, WindowId over) override;
    void letGo() override;

private:
    struct Shared;
    // The reading thread: reads the watched area, and again on each change,
    // until the watch stops.
    static void readLoop(MainQueue& queue, const Options& options, const std::shared_ptr<Shared>& shared);
    MainQueue& queue_;
    Options options_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vel
