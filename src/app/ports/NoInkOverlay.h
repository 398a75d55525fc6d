#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ports/InkOverlay.h"

namespace vel {

// Stands in where there is no overlay window (no display): nothing is drawn,
// there is never a screen frame and nothing can be snapshot. A stand-in that
// does draw (a benchmark's) starts from it.
class NoInkOverlay : public InkOverlay {
public:
    void setModel(DrawingModel*) override {}
    void setLibrary(ImageLibraryPort*) override {}
    void setNeedsDisplay() override {}
    void setFrame(const ScreenRect&, double, double) override {}
    void orderFront() override {}
    void orderOut() override {}
    void setAcceptsMouse(bool) override {}
    void receiveRemoteInk(const InkStroke&) override {}
    void laserMoved(const InkStroke&) override {}
    void setScreenFrame(std::optional<Bytes>) override {}
    bool hasScreenFrame() const override { return false; }
    std::optional<Bytes> snapshot(const std::optional<Bytes>&, int, SpotlightLayer) override { return std::nullopt; }
    std::optional<RgbaImage> snapshotImage(const std::optional<RgbaImage>&, int, SpotlightLayer,
                                           const ImageCodec&) override {
        return std::nullopt;
    }
    void setParticipantCard(std::vector<std::string>, double, CardPinning) override {}
    void setZoomHint(const std::string&) override {}
    void setBoardCloseButton(bool) override {}
};

}  // namespace vel
