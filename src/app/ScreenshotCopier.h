#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/DesktopServices.h"
#include "app/WhileAlive.h"
#include "app/ports/CodesPanel.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/Screens.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/protocol/Wire.h"

namespace vel {

class OverlayScreen;

// The target screen with the drawing on it, copied to the clipboard. The
// screen is read while the program's own windows are out of the way, the
// canvas is composed over it at the picture's own resolution, and the slow
// parts (reading the screen, PNG encoding) run on the image queue while the
// overlay keeps drawing. Main thread only.
class ScreenshotCopier {
public:
    // How long the hidden overlay gets to leave the screen (a compositor
    // frame) before the screen is read.
    static constexpr double captureSettleSeconds = 0.05;
    static constexpr double screenshotInterval = 3.0;
    static constexpr int minScreenshotWidth = 320;
    static constexpr int maxScreenshotWidth = 8192;
    static constexpr long long maxScreenshotPixels = 64LL * 1024 * 1024;

    // The copy's steps away from the main thread come back only while
    // `alive` lives.
    ScreenshotCopier(const ControllerContext& context, LifeWatch alive, OverlayScreen& screen,
                     std::shared_ptr<InkOverlay> overlay, std::shared_ptr<CodesPanel> codesPanel,
                     const DesktopServices& desktop);
    ScreenshotCopier(const ScreenshotCopier&) = delete;
    ScreenshotCopier& operator=(const ScreenshotCopier&) = delete;

    // False while a copy started within 3 s or without a target screen. The
    // outcome is told to `client`, who asked; the presenter's own keys and
    // menus ask as the local client.
    bool copyScreenshot(const std::string& client = std::string(wire::client::local));

    // The width of the composed screenshot: the capture's own, else the
    // screen's, within 320...8192 and, for a tall screen, within 64
    // megapixels; nullopt for a screen without area.
    static std::optional<int> screenshotWidth(std::optional<int> captureWidth, const ScreenRect& screenFrame);

private:
    void compose(std::optional<RgbaImage> screenImage, const Screen& screen, const std::string& client);
    // As compose(), for a screen that was allowed to be read: nothing of it
    // is an error with the capture's own sentence.
    void composeRead(std::optional<RgbaImage> screenImage, const Screen& screen, const std::string& problem,
                     const std::string& client);
    void deliver(const ImageCodec::Encoded& png, bool includesScreen, const std::string& client);
    void fail(const std::string& client);
    // Brings back what was hidden for the capture, as the overlay's state
    // now says.
    void restoreOwnWindows(bool panelWasShown);

    const ControllerContext context_;
    LifeWatch alive_;
    OverlayScreen& screen_;
    std::shared_ptr<InkOverlay> overlay_;
    std::shared_ptr<CodesPanel> codesPanel_;
    const DesktopServices& desktop_;
    double lastScreenshot_ = distantPast;
};

}  // namespace vel
