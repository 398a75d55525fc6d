#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Crypto.h"

namespace vel {

// Why a Live view capture could not start or stopped, each with the one
// sentence the presenter and the devices are shown.
enum class ScreenPreviewError { stopped, didNotStart, displayDisconnected, permissionDenied, screenNotChosen };

inline std::string_view userText(ScreenPreviewError error) {
    switch (error) {
        case ScreenPreviewError::stopped:
            return "Live view stopped. Turn it on again to retry.";
        case ScreenPreviewError::didNotStart:
            return "Your screen didn't start sharing. Quit and reopen Vellora, then try again.";
        case ScreenPreviewError::displayDisconnected:
            return "That display was disconnected. Choose another display.";
        case ScreenPreviewError::permissionDenied:
            return "Vellora needs Screen Recording to show your screen on your devices.";
        case ScreenPreviewError::screenNotChosen:
            return "You didn't choose a screen to share, so Live view is off. Turn it on again to choose one.";
    }
    return "Live view stopped. Turn it on again to retry.";
}

// How a capture is encoded: its width in pixels and its JPEG quality (0-100).
// Any quality name but "detail" is the smooth one.
struct PreviewEncoding {
    int width = 960;
    int jpegQuality = 65;

    static PreviewEncoding of(std::string_view quality) {
        return quality == "detail" ? PreviewEncoding{1600, 80} : PreviewEncoding{960, 65};
    }
    // The height that keeps a display's proportions at this width, at least
    // one pixel; a display that reports no size gets a 16:10 picture rather
    // than a division by zero.
    int heightFor(int displayWidth, int displayHeight) const {
        if (displayWidth <= 0 || displayHeight <= 0) return width * 10 / 16;
        const double height = static_cast<double>(width) * displayHeight / displayWidth;
        return height < 1 ? 1 : static_cast<int>(height);
    }
};

// Whether anyone shows the frames of a running capture. An idle capture
// grabs and encodes nothing until frames are wanted again.
enum class FrameDemand { wanted, idle };

// One running capture of a display. Dropping it stops the capture; after that
// none of its callbacks runs. A capture starts with its frames wanted.
class ScreenPreviewStream {
public:
    virtual ~ScreenPreviewStream() = default;
    virtual void setDemand(FrameDemand /*demand*/) {}
};

// Starts captures of a display for Live view. Frames and errors arrive on the
// main queue.
class LiveViewPort {
public:
    struct Frame {
        Bytes jpeg;
        // The same bytes as standard base64 text, made beside the encoder so
        // the main thread only stores it.
        std::string base64;
    };
    struct Callbacks {
        // One complete frame.
        std::function<void(const Frame& frame)> onFrame;
        // The capture could not start: nothing was ever delivered.
        std::function<void(ScreenPreviewError error)> onStartFailed;
        // A running capture ended on its own.
        std::function<void(ScreenPreviewError error)> onError;
        // Where the desktop asks the presenter in its own dialog: the capture
        // waits for that answer, which may take as long as the presenter
        // likes; then the stream begins. Captures that begin at once call
        // neither.
        std::function<void()> onAwaitingChoice;
        std::function<void()> onStreamStarted;
    };

    virtual ~LiveViewPort() = default;

    // Whether the system lets this program record the screen.
    virtual bool screenRecordingAllowed() const = 0;
    // Asks the system for the permission; a no-op where nothing asks.
    virtual void requestScreenRecording() = 0;
    // Whether the frames show the whole screen as it is, the program's own
    // windows and marks included (a desktop that shares only the whole
    // screen): a picture of the overlay must not be fed back into it.
    virtual bool framesShowOwnWindows() const { return false; }
    // Whether requestScreenRecording() opens the desktop's own dialog, where
    // the presenter answers at once (no settings page, no restart), so it
    // may be asked again.
    virtual bool asksInItsOwnDialog() const { return false; }
    // "smooth" or "detail".
    virtual std::unique_ptr<ScreenPreviewStream> start(std::uint32_t displayID, const std::string& quality,
                                                       Callbacks callbacks) = 0;
};

}  // namespace vel
