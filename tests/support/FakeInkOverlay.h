#pragma once

// The overlay window's side of the port without a window: it remembers what
// the hub told it, and renders still images only as the test chooses.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ports/ImageCodec.h"
#include "app/ports/InkOverlay.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel::test {

class FakeInkOverlay : public InkOverlay {
public:
    // What the window does when the presenter draws or clicks, or when it
    // finds it cannot show see-through marks.
    using InkOverlay::announceBoardClose;
    using InkOverlay::announceMouseInk;
    using InkOverlay::announceSeeThroughApproximated;

    // One still image the hub asked for, through either form of the port.
    struct Request {
        std::optional<Bytes> background;
        std::optional<int> backgroundWidth;
        int width = 0;
        SpotlightLayer spotlight = SpotlightLayer::drawn;
        // Whether the panel was on screen while the image was composed.
        bool shownWhileComposing = false;
    };
    using ImageRenderer = std::function<std::optional<RgbaImage>(const std::optional<RgbaImage>& background, int width,
                                                                 SpotlightLayer spotlight)>;

    void setModel(DrawingModel* m) override { model = m; }
    void setLibrary(ImageLibraryPort* l) override { library = l; }
    void setNeedsDisplay() override { ++redraws; }
    // How much of the playback had arrived each time a batch was shown.
    void displayNow() override { shownAfter.push_back(played.size()); }
    // Replies go at once, as with nothing left to draw, unless the test holds
    // them for the next frame it shows.
    void afterFrame(std::function<void()> reply) override {
        if (holdReplies) {
            heldReplies.push_back(std::move(reply));
            return;
        }
        reply();
    }
    // The frame with every change so far is on screen: the held replies go.
    void showFrame() {
        ++framesShown;
        std::vector<std::function<void()>> waiting = std::move(heldReplies);
        heldReplies.clear();
        for (const auto& reply : waiting) reply();
    }
    void setFrame(const ScreenRect& f, double top, double bottom) override {
        frame = f;
        topInset = top;
        bottomInset = bottom;
    }
    void orderFront() override {
        front = true;
        if (onShown) onShown(true);
    }
    void orderOut() override {
        front = false;
        if (onShown) onShown(false);
    }
    void setAcceptsMouse(bool accepts) override { acceptsMouse = accepts; }
    void receiveRemoteInk(const InkStroke& stroke) override { played.push_back(stroke); }
    void laserMoved(const InkStroke& stroke) override { lasers.push_back(stroke); }
    void setScreenFrame(std::optional<Bytes> jpeg) override { screenFrame = std::move(jpeg); }
    bool hasScreenFrame() const override { return screenFrame.has_value(); }
    std::optional<Bytes> snapshot(const std::optional<Bytes>& background, int width,
                                  SpotlightLayer spotlight) override {
        requests.push_back(Request{background, std::nullopt, width, spotlight, front});
        if (failing) return std::nullopt;
        return rendered;
    }
    // With a renderer the pixels come from it; without one the port's own
    // round trip through snapshot() and the codec is what runs.
    std::optional<RgbaImage> snapshotImage(const std::optional<RgbaImage>& background, int width,
                                           SpotlightLayer spotlight, const ImageCodec& codec) override {
        if (!renderImage) return InkOverlay::snapshotImage(background, width, spotlight, codec);
        requests.push_back(Request{std::nullopt, background ? std::optional<int>(background->width) : std::nullopt,
                                   width, spotlight, front});
        if (failing) return std::nullopt;
        return renderImage(background, width, spotlight);
    }
    void setMouseTool(const std::optional<std::string>& t, double until) override {
        tool = t;
        hintUntil = until;
    }
    void setParticipantCard(std::vector<std::string> lines, double shownUntil, CardPinning pinning) override {
        cardLines = std::move(lines);
        cardShownUntil = shownUntil;
        cardPinning = pinning;
        ++cardUpdates;
    }
    void setZoomHint(const std::string& text) override { zoomHint = text; }
    void setBoardCloseButton(bool shown) override { closeButton = shown; }

    // Set by the test.
    std::optional<Bytes> rendered;
    ImageRenderer renderImage;
    bool failing = false;
    bool holdReplies = false;
    // Told whenever the panel is put on screen (true) or taken off it.
    std::function<void(bool shown)> onShown;

    // What the hub told it.
    DrawingModel* model = nullptr;
    ImageLibraryPort* library = nullptr;
    int redraws = 0;
    std::optional<ScreenRect> frame;
    double topInset = -1;
    double bottomInset = -1;
    bool front = false;
    bool acceptsMouse = false;
    bool closeButton = false;
    std::vector<InkStroke> played;
    std::vector<std::size_t> shownAfter;
    std::vector<std::function<void()>> heldReplies;
    int framesShown = 0;
    std::vector<InkStroke> lasers;
    std::optional<Bytes> screenFrame;
    std::vector<Request> requests;
    std::optional<std::string> tool;
    double hintUntil = 0;
    std::vector<std::string> cardLines;
    double cardShownUntil = distantPast;
    CardPinning cardPinning = CardPinning::timed;
    int cardUpdates = 0;
    std::string zoomHint;
};

}  // namespace vel::test
