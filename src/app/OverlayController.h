#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/Clipboard.h"
#include "app/ports/CodesPanel.h"
#include "app/ports/FileChooser.h"
#include "app/ports/GlobalHotKeysPort.h"
#include "app/ports/ImageCodec.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/ScreenCapture.h"
#include "app/ports/Screens.h"
#include "base/Json.h"
#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "connections/participants/ControllerParticipant.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class Hub;

// The overlay on this computer's screen and what the presenter does with it
// from this side: which screen it covers and whether the drawings show, the
// spotlight steered by the presenter's own pointer and scroll wheel, the
// whiteboard, drawing with the mouse, the shortcut image, the screenshot
// copy, the twelve shortcuts and Escape, the codes card, and the overlay's
// card naming the connected devices with its zoom line. Main thread only.
class OverlayController final : public FeatureController {
    // First, so the published properties below can use the hub's notifier.
    Hub& hub_;

public:
    // Each port may be empty where this machine lacks it; a do-nothing
    // stand-in takes its place.
    OverlayController(Hub& hub, std::shared_ptr<InkOverlay> overlay, std::shared_ptr<ScreenSource> screens,
                      std::shared_ptr<CodesPanel> codesPanel, std::shared_ptr<GlobalHotKeysPort> hotKeys,
                      std::shared_ptr<GlobalHotKeysPort> escapeKey);
    // Stops following the pointer and gives the scroll wheel back: the grab
    // is the X server's and would outlive the hub.
    ~OverlayController() override;
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    // ---- Fixed texts and timings ------------------------------------------

    // How long the hidden overlay gets to leave the screen (a compositor
    // frame) before the screen is read.
    static constexpr double captureSettleSeconds = 0.05;
    static constexpr double screenshotInterval = 3.0;
    static constexpr int minScreenshotWidth = 320;
    static constexpr int maxScreenshotWidth = 8192;
    static constexpr long long maxScreenshotPixels = 64LL * 1024 * 1024;
    static constexpr std::string_view screenshotCopiedText = "Screenshot copied. Paste it anywhere with Ctrl+V.";
    static constexpr std::string_view drawingsOnlyCopiedText =
        "Copied your drawings without the screen. To include the screen, log in with an X11 session: Vellora "
        "can't capture the screen under Wayland.";
    static constexpr std::string_view screenshotFailedText = "Vellora couldn't copy the screenshot. Try again.";
    static constexpr std::string_view shortcutImageFailedText =
        "Vellora couldn't open that image. Try a PNG, JPEG or HEIC.";
    static constexpr std::string_view shortcutImageMissingText =
        "Choose an image for Ctrl+Alt+Super+I in Vellora → Settings → General.";
    static constexpr double mouseHintSeconds = 3.0;

    // ---- Published state ----------------------------------------------------

    Published<std::vector<Screen>> screens;
    Published<std::uint32_t> targetID;
    Published<bool> visible;
    Published<std::optional<std::string>> mouseTool;
    Published<std::string> shortcutImageID;
    // After each assignment: stored, and the device card shown again.
    Published<bool> showDeviceBadge;
    // After each assignment: stored, and the keys grabbed or released.
    Published<bool> shortcutsEnabled;

    // ---- Overlay, screens, pointer and keys ---------------------------------

    // Never empty: a missing service is a stand-in that does nothing.
    std::shared_ptr<InkOverlay> overlay;
    std::shared_ptr<ScreenSource> screenSource;
    std::shared_ptr<CodesPanel> codesPanel;
    std::shared_ptr<GlobalHotKeysPort> hotKeys;
    std::shared_ptr<GlobalHotKeysPort> escapeKey;
    MainQueue::TaskId cursorTimer = 0;
    bool scrollResizing = false;
    bool escapeArmed = false;
    std::optional<std::string> mouseStroke;
    double lastScreenshot = distantPast;

    // The observers of showDeviceBadge and shortcutsEnabled.
    void installObservers();
    // The first screen as the target, the overlay placed on it and drawing
    // the hub's model, and the overlay's mouse and close-button callbacks.
    void attachOverlay();
    // The overlay brought up (with services, while visible), and the screen
    // source's events followed.
    void attachScreens();
    // The drawing changed: the overlay redraws, Escape follows the board.
    void drawingChanged();

    // The screen whose id is targetID, if any.
    std::optional<Screen> target() const;
    void refreshScreens();
    void refreshOverlayVisibility();
    void setDrawingsVisible(bool shown);
    void updateOverlay();
    void resetZoomAndSpotlight();
    void toggleSpotlight();
    void toggleWhiteboard();
    void toggleMouseTool(const std::string& tool);
    void toggleShortcutImage();
    // False while a copy started within 3 s or without a target screen.
    bool copyScreenshot();
    void mouseInk(const std::string& kind, InkOverlay::Point point);
    void toggleConnectCodes();

    // ---- Mouse drawing, shortcut image and screenshot copy ------------------

    // Set by the application right after construction; each may stay empty
    // where the desktop lacks the service (no dialog, no clipboard, no
    // screen reading), and the feature then does what it can without it.
    std::shared_ptr<FileChooser> fileChooser;
    std::shared_ptr<ImageCodec> imageCodec;
    std::shared_ptr<ScreenCapture> screenCapture;
    std::shared_ptr<Clipboard> clipboard;
    // Where screenshots are captured and encoded, away from the main loop.
    // Empty: a copy ends with the notice that it failed.
    std::shared_ptr<SerialQueue> imageQueue;

    void setMouseTool(const std::optional<std::string>& tool);
    // Assigns shortcutImageID and, with services, stores it.
    void setShortcutImageID(const std::string& id);
    std::optional<std::string> shortcutImageName() const;
    void chooseShortcutImage();
    // Reads and adds a chosen file as the shortcut image; the dialog's answer.
    void useShortcutImageFile(const std::filesystem::path& file);
    void undoDrawing();
    void redoDrawing();
    void clearDrawings();
    // The width of the composed screenshot: the capture's own, else the
    // screen's, within 320...8192 and, for a tall screen, within 64
    // megapixels; nullopt for a screen without area.
    static std::optional<int> screenshotWidth(std::optional<int> captureWidth, const ScreenRect& screenFrame);
    void followCursor();
    void moveSpotlight(ScreenPoint point);
    void resizeSpotlight(double amount);
    void startScrollResize();
    void stopScrollResize();
    // Grabs the twelve shortcuts (with services, while enabled) or releases
    // them.
    void updateHotKeys();
    void updateEscapeKey();
    void escapePressed();

    // ---- The device card and the zoom line ----------------------------------

    std::vector<std::string> badgeMembers;
    std::optional<std::string> zoomOwner;
    std::optional<std::string> spotlightOwner;
    // Until when the overlay's device card shows after its members changed.
    double participantsShownUntil = distantPast;
    // What the overlay was last given, so an unchanged card or zoom line is
    // not sent again and the full-screen overlay is not redrawn every second.
    struct DeviceCard {
        std::vector<std::string> lines;
        double shownUntil = distantPast;
        InkOverlay::CardPinning pinning = InkOverlay::CardPinning::timed;

        bool operator==(const DeviceCard&) const = default;
    };
    std::optional<DeviceCard> shownCard;
    std::optional<std::string> shownZoomHint;

    // The overlay's part of following the participants at `now`: the card
    // naming the connected devices (this computer's own window left out),
    // the zoom and spotlight of owners no longer present ended, and the zoom
    // line.
    void refreshCard(double now);
    // The overlay's line saying who zoomed the screen.
    void refreshZoomHint();

    // ---- As a feature -------------------------------------------------------

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    void collectClients(std::set<std::string>& ids) const override;

private:
    void screenZoom(const InkCommand& command, const std::string& client);
    void selectDisplay(const InkCommand& command);
    void spotlight(const InkCommand& command, const std::string& client);

    Signal<double>::Token participantsToken_ = 0;
};

}  // namespace vel
