#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ports/ImageCodec.h"
#include "app/ports/Screens.h"
#include "base/Crypto.h"
#include "base/Hook.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class DrawingModel;
class ImageLibraryPort;

// The click-through overlay panel and its drawing view, seen from the hub. The
// view draws the hub's model; the hub tells it when to redraw and feeds it the
// remote ink, laser trails and Live view frames it animates. Main thread only.
class InkOverlay {
public:
    // A point in the view, from its top left, in view units.
    struct Point {
        double x = 0;
        double y = 0;
    };

    virtual ~InkOverlay() = default;

    // What to draw; both outlive the overlay or are cleared first.
    virtual void setModel(DrawingModel* model) = 0;
    virtual void setLibrary(ImageLibraryPort* library) = 0;

    // Asks for a redraw on the next frame.
    virtual void setNeedsDisplay() = 0;
    // A device's batch is in: what it changed goes to the screen now, before
    // the reply to it is written (a reply carries the whole drawing and can
    // take longer to write than the frame takes to draw).
    virtual void displayNow() {}
    // Runs `reply` (the writing and sealing of a device's answer) once every
    // change made so far is on the screen: a reply that carries the whole
    // drawing takes longer to write than the frame takes to draw, and the
    // frame must not wait for it. Replies run in the order given, on the main
    // thread; those still waiting when the overlay goes are dropped.
    virtual void afterFrame(std::function<void()> reply) { reply(); }
    // Places the panel over a screen frame, less the insets for panels and
    // docks at the top and bottom.
    virtual void setFrame(const ScreenRect& frame, double topInset, double bottomInset) = 0;
    // Shows the panel above every window without taking focus, or hides it.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Whether the presenter's mouse draws on the panel instead of clicking
    // through it.
    virtual void setAcceptsMouse(bool accepts) = 0;

    // A stroke a device sent, revealed smoothly at the view's pace.
    virtual void receiveRemoteInk(const InkStroke& stroke) = 0;
    // A device's laser stroke in progress, for the fading trail.
    virtual void laserMoved(const InkStroke& stroke) = 0;

    // The latest Live view frame (JPEG bytes), which the zoom backdrop and
    // the spotlight's blur draw from; nullopt clears it and its blurred copy.
    virtual void setScreenFrame(std::optional<Bytes> jpeg) = 0;
    virtual bool hasScreenFrame() const = 0;

    // PNG of the canvas `width` pixels wide over an optional background
    // (PNG or JPEG bytes); nullopt when rendering or encoding fails.
    enum class SpotlightLayer { drawn, leftOut };
    virtual std::optional<Bytes> snapshot(const std::optional<Bytes>& background, int width,
                                          SpotlightLayer spotlight) = 0;
    // The same still image as pixels, so the caller can encode it away from
    // the main thread. An overlay that only makes PNG goes through its encoded
    // form here, at the cost of a round trip through the codec.
    virtual std::optional<RgbaImage> snapshotImage(const std::optional<RgbaImage>& background, int width,
                                                   SpotlightLayer spotlight, const ImageCodec& codec) {
        std::optional<Bytes> encodedBackground;
        if (background) {
            ImageCodec::Encoded png = codec.encodePng(*background);
            if (!std::holds_alternative<Bytes>(png)) return std::nullopt;
            encodedBackground = std::move(std::get<Bytes>(png));
        }
        const std::optional<Bytes> png = snapshot(encodedBackground, width, spotlight);
        if (!png) return std::nullopt;
        ImageCodec::Decoded pixels = codec.decode(*png);
        if (!std::holds_alternative<RgbaImage>(pixels)) return std::nullopt;
        return std::move(std::get<RgbaImage>(pixels));
    }

    // The presenter's mouse tool (nullopt: none) and until when (Unix
    // seconds) the hint naming it shows.
    virtual void setMouseTool(const std::optional<std::string>& tool, double hintUntil) {
        (void)tool;
        (void)hintUntil;
    }

    // The card naming the connected devices: its lines, and until when (Unix
    // seconds) it shows after a change; shown for good when `pinned`.
    enum class CardPinning { timed, pinned };
    virtual void setParticipantCard(std::vector<std::string> lines, double shownUntil, CardPinning pinning) = 0;
    // The line that tells who zoomed the screen; empty hides it.
    virtual void setZoomHint(const std::string& text) = 0;

    // Shows the whiteboard's close button while a board is up, or hides it.
    virtual void setBoardCloseButton(bool shown) = 0;

    // The presenter drew with the mouse: "begin", "points" or "end" and the
    // point in the view.
    Hook<InkOverlay, const std::string&, Point> onMouseInk;
    // The whiteboard's close button was clicked.
    Hook<InkOverlay> onBoardClose;
    // See-through marks (the spotlight's dim, the highlighter, laser
    // trails) are shown here without what lies beneath them: no compositor
    // blends them and the screen cannot be pictured without the program's
    // windows. Said at most once.
    Hook<InkOverlay> onSeeThroughApproximated;

protected:
    void announceMouseInk(const std::string& kind, Point point) const { onMouseInk(kind, point); }
    void announceBoardClose() const { onBoardClose(); }
    void announceSeeThroughApproximated() const { onSeeThroughApproximated(); }
};

}  // namespace vel
