#pragma once

// Live view without a screen to record. Recording is allowed unless a test
// says otherwise; each start is kept, so a test can hand that capture frames
// or end it, and sees whether its owner has dropped it. A capture delivers
// nothing on its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ports/LiveViewPort.h"

namespace vel::test {

class FakeLiveView final : public LiveViewPort {
public:
    struct Capture {
        std::uint32_t displayID = 0;
        std::string quality;
        Callbacks callbacks;
        bool dropped = false;
        // What its owner last said of the frames.
        FrameDemand demand = FrameDemand::wanted;
    };

    bool allowed = true;
    int permissionRequests = 0;
    std::vector<std::shared_ptr<Capture>> captures;

    // Frames of the whole screen, the program's own windows included.
    bool wholeScreen = false;
    // Called as an owner drops a capture, so a test sees when that happens
    // among its other services' stops.
    std::function<void()> onDrop;
    bool screenRecordingAllowed() const override { return allowed; }
    bool framesShowOwnWindows() const override { return wholeScreen; }
    void requestScreenRecording() override { ++permissionRequests; }
    std::unique_ptr<ScreenPreviewStream> start(std::uint32_t displayID, const std::string& quality,
                                               Callbacks callbacks) override {
        auto capture = std::make_shared<Capture>(Capture{displayID, quality, std::move(callbacks), false});
        captures.push_back(capture);
        return std::make_unique<Stream>(capture, onDrop);
    }

    // Delivers as the real capture would after its owner dropped it: not at
    // all. Tests call these as the main queue would.
    static void frame(Capture& capture, const Bytes& jpeg, const std::string& base64) {
        if (!capture.dropped && capture.callbacks.onFrame) capture.callbacks.onFrame(Frame{jpeg, base64});
    }

private:
    struct Stream final : ScreenPreviewStream {
        Stream(std::shared_ptr<Capture> capture, std::function<void()> onDrop)
            : capture(std::move(capture)), onDrop(std::move(onDrop)) {}
        ~Stream() override {
            capture->dropped = true;
            if (onDrop) onDrop();
        }
        void setDemand(FrameDemand demand) override { capture->demand = demand; }
        std::shared_ptr<Capture> capture;
        std::function<void()> onDrop;
    };
};

}  // namespace vel::test
