#pragma once

#include <functional>
#include <memory>

#include "app/ports/LiveViewPort.h"
#include "app/ports/ScreenCapture.h"
#include "base/MainQueue.h"
#include "platform/linux/portal/PortalScreenCast.h"

namespace vel {

// Live view from the portal's stream: a thread of each capture takes the
// newest picture at most twelve times a second, scales it to the encoding's
// width, encodes JPEG and base64 there and posts the frame to the main queue
// (at most three waiting, nothing encoded while nobody wants frames). The
// stream shows the whole screen, our windows and marks included. The screen
// is the one the presenter chose in the desktop's dialog, whichever display
// is asked for.
class PortalLiveView final : public LiveViewPort {
public:
    struct Options {
        double frameInterval = 1.0 / 12;
        int framesInFlight = 3;
        // Called on the capture thread after each frame is encoded, with the
        // milliseconds spent scaling and encoding it.
        std::function<void(double)> onEncoded;
    };

    PortalLiveView(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast, Options options);
    PortalLiveView(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast)
        : PortalLiveView(queue, std::move(cast), Options{}) {}

    // The dialog is the permission: it is asked at the start.
    bool screenRecordingAllowed() const override { return true; }
    void requestScreenRecording() override { cast_->ask(); }
    bool framesShowOwnWindows() const override { return true; }
    bool asksInItsOwnDialog() const override { return true; }
    std::unique_ptr<ScreenPreviewStream> start(std::uint32_t displayID, const std::string& quality,
                                               Callbacks callbacks) override;

private:
    MainQueue& queue_;
    std::shared_ptr<PortalScreenCast> cast_;
    Options options_;
};

// A still from the portal's stream: a picture begun after the call (the
// caller has taken the program's windows off the screen by then), starting
// the stream (and on a first use the desktop's dialog) when it does not run,
// and letting it go after. A picture that is black all over is no picture.
// Runs on a background queue; the portal is asked on the main queue.
class PortalScreenCapture final : public ScreenCapture {
public:
    struct Options {
        // How long the presenter has to answer the desktop's dialog.
        double answerSeconds = 120;
        // How long a picture newer than the call may take: a screen where
        // nothing changes sends none, and the newest one is taken then.
        double freshSeconds = 0.5;
        // How long the first picture of a started stream may take.
        double firstSeconds = 5;
    };
    static constexpr std::string_view blackText =
        "Vellora couldn't read your screen: the picture came back black. Try again.";

    PortalScreenCapture(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast, Options options);
    PortalScreenCapture(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast)
        : PortalScreenCapture(queue, std::move(cast), Options{}) {}

    bool allowed() const override { return true; }
    std::optional<RgbaImage> capture(std::uint32_t displayID) override {
        std::string problem;
        return read(displayID, problem);
    }
    std::optional<RgbaImage> read(std::uint32_t displayID, std::string& problem) override;

private:
    MainQueue& queue_;
    std::shared_ptr<PortalScreenCast> cast_;
    Options options_;
};

}  // namespace vel
