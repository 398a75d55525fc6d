#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Crypto.h"

namespace vel {

// One running capture of a display. Dropping it stops the capture; after that
// none of its callbacks runs.
class ScreenPreviewStream {
public:
    virtual ~ScreenPreviewStream() = default;
};

// Starts captures of a display for Live view. Frames and errors arrive on the
// main queue.
class LiveViewPort {
public:
    struct Callbacks {
        // One JPEG frame.
        std::function<void(const Bytes& jpeg)> onFrame;
        // The capture stopped or could not start: the status line and the
        // longer text that says what to do.
        std::function<void(const std::string& status, const std::string& issue)> onError;
    };

    virtual ~LiveViewPort() = default;

    // Whether the system lets this program record the screen.
    virtual bool screenRecordingAllowed() const = 0;
    // Asks the system for the permission; a no-op where nothing asks.
    virtual void requestScreenRecording() = 0;
    // "smooth" or "detail".
    virtual std::unique_ptr<ScreenPreviewStream> start(std::uint32_t displayID, const std::string& quality,
                                                       Callbacks callbacks) = 0;
};

}  // namespace vel
