#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSizeF>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/ImageSource.h"
#include "drawing/LaserTrails.h"
#include "drawing/OverlayHints.h"
#include "drawing/OverlayRedrawScheduler.h"
#include "drawing/RemoteInkPlayback.h"
#include "ui/overlay/InkDamage.h"
#include "ui/overlay/QtTextMeasurer.h"

class QPainter;

namespace vel {

class LargeGlyphs;
struct ZoomTransform;

// What the hub tells the overlay view besides the model: hint end dates (wall
// Unix seconds), the device card and the room the desktop's panels take at the
// top and bottom of the screen.
struct OverlayViewState {
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();

    std::optional<std::string> mouseTool;
    double mouseHintUntil = distantPast;
    double boardHintUntil = distantPast;
    bool showsParticipants = false;
    double participantsShownUntil = distantPast;
    std::vector<std::string> participantLines;
    double topInset = 0;
    double bottomInset = 0;
    std::string zoomHint;
};

// Paints the overlay: the model's canvas (zoom, whiteboard or magnified
// screen, placed image, strokes with their fading, spotlight, laser trails)
// and the presenter's pills and card, into any QPainter whose logical
// coordinates are the view's (origin top left, y down). The window, its
// timers and its input live elsewhere. Main thread only.
class InkRenderer {
public:
    enum class SpotlightLayer { drawn, leftOut };
    // Live frames reveal remote ink gradually and show laser trails; still
    // images draw every stroke whole and no laser.
    enum class LiveEffects { on, off };

    // The clock gives wall time for fading and hints and uptime for the
    // reveal and the lasers; it must outlive the renderer.
    explicit InkRenderer(const Clock& clock);

    void setModel(const DrawingModel* model) { model_ = model; }
    void setImageSource(ImageSource* images) { images_ = images; }
    OverlayViewState& view() { return view_; }
    const OverlayViewState& view() const { return view_; }
    RemoteInkPlayback& playback() { return playback_; }
    LaserTrails& lasers() { return lasers_; }

    // The latest Live view picture; every assignment drops the blurred copy.
    void setScreenFrame(std::optional<QImage> frame);
    bool hasScreenFrame() const { return screenFrame_.has_value(); }

    // The canvas alone.
    void render(QPainter& painter, QSizeF bounds, SpotlightLayer spotlight, const QImage* background, LiveEffects live);

    // A whole on-screen frame: clears to transparent, draws the canvas with the
    // spotlight and live effects, then the device card, the zoom hint, the
    // countdown and the two top hints, later ones over earlier ones. Returns
    // the redraws it wants next.
    OverlayRedrawScheduler::FrameNeeds paint(QPainter& painter, QSizeF bounds);

    // One frame into a new image of the view's size at a device pixel ratio.
    QImage paintImage(QSizeF bounds, double devicePixelRatio);

    // What bringing a kept frame up to date painted, and what it needs next.
    struct FrameUpdate {
        OverlayRedrawScheduler::FrameNeeds needs;
        // The device pixels painted; empty when nothing could have changed.
        QRegion changedPixels;
        // Their bounding box.
        QRect changed;
    };
    // Brings `frame` (the view's size times its pixel ratio) to what paint()
    // would draw, repainting only what may differ from the frame the
    // previous call left in the same image: the areas of this frame's and
    // the last one's strokes in progress, reveals, fading strokes, lasers
    // and pills, of strokes newly settled into the layer, and the band
    // along strokes that left it (each area on its own, not their bounding
    // box, where the pixel ratio is a whole number). Anything the
    // renderer cannot bound (a spotlight, text, a resized view, another
    // image) repaints the whole frame. Nobody else may paint the image
    // between calls.
    FrameUpdate paintFrame(QImage& frame, QSizeF bounds);

    // A still image of the canvas `width` pixels wide at the view's aspect,
    // over an optional background, without live effects: every stroke whole,
    // no laser. Null for an empty view or a bitmap that cannot be made.
    QImage snapshot(QSizeF bounds, int width, SpotlightLayer spotlight, const QImage* background);

    // Call on every model change: reveals of strokes that left the model are
    // dropped even while nothing is painted (the overlay may be hidden).
    void modelChanged();

    // Live frames keep the backdrop, the placed image and the settled
    // committed strokes in a layer that is redrawn only when they change, so
    // an animation over a busy drawing (lasers, reveals, countdown) costs a
    // copy instead of redrawing every stroke. Off draws everything each time.
    enum class LayerCache { on, off };
    void setLayerCache(LayerCache cache) {
        layerCache_ = cache;
        layer_.reset();
    }
    // How often the layer was drawn anew.
    int layerBuilds() const { return layerBuilds_; }
    // How many strokes' smoothed points are kept.
    std::size_t keptSmoothings() const { return smoothed_.size(); }

    // The cached blur of the screen frame, made on first need (smaller than
    // the frame, with a border of repeated edge pixels).
    const QImage* blurredFrame();

private:
    struct Layer {
        QImage image;
        // Everything it shows but the strokes.
        std::uint64_t key = 0;
        // The strokes it holds, in order, and where each put ink (nothing
        // for strokes that cannot be bounded).
        std::vector<std::uint64_t> stamps;
        std::vector<std::optional<InkFootprint>> footprints;
    };
    struct LayerState {
        // Committed strokes drawn in the layer.
        std::size_t prefix = 0;
        // False when nothing is settled: no layer image to copy.
        bool drawn = false;
    };
    // Brings the layer up to date for this frame; nothing when this painter
    // or frame cannot use one.
    std::optional<LayerState> prepareLayer(QPainter& painter, QSizeF bounds, double now, double uptime);
    // Brings the layer to hold the strokes with these stamps (the model's
    // first ones) without drawing it anew: strokes added after the last
    // one kept are drawn over it; where strokes went away or came in
    // between, that area is cleared and drawn again. False when that cannot
    // be done (the order changed, or an area is unbounded).
    bool updateLayer(const std::vector<std::uint64_t>& stamps, QSizeF bounds, double now);
    // How the layer's strokes become the wanted ones: where ink must be
    // cleared and drawn again, each wanted stroke's footprint (those kept
    // taken from the layer), and the first stroke drawn over the layer.
    struct LayerChange {
        InkDamage repair;
        std::vector<std::optional<InkFootprint>> footprints;
        std::size_t appended = 0;
    };
    // Nothing when the layer must be drawn anew: the kept strokes changed
    // order, or the area to repair is unbounded.
    std::optional<LayerChange> layerChange(const std::vector<std::uint64_t>& stamps, QSizeF bounds);
    // Clears the area of `change.repair` and draws there again what the
    // layer holds below the appended strokes.
    void repairLayer(const LayerChange& change, const std::vector<std::uint64_t>& stamps, QSizeF bounds, double now,
                     const ZoomTransform& zoom);
    // Draws the strokes from `change.appended` on over the layer.
    void drawAppended(const LayerChange& change, const std::vector<std::uint64_t>& stamps, QSizeF bounds, double now,
                      const ZoomTransform& zoom);
    // Drops kept smoothing of strokes the model no longer has.
    void pruneSmoothing();
    // The stabilised points of a committed stroke drawn smoothed, made once
    // per stamp; null for a stroke drawn through its own points.
    const std::vector<InkPoint>* keptSmoothing(const InkStroke& stroke, std::uint64_t stamp);

    void retainPlayback(const std::vector<InkStroke>& drafts);
    // Everything above the layer: the backdrop and every stroke when there
    // is no layer, the strokes from `layerPrefix` on, the spotlight, lasers.
    void drawCanvas(QPainter& painter, QSizeF bounds, SpotlightLayer spotlight, const QImage* background,
                    LiveEffects live, const std::vector<InkStroke>& drafts, std::optional<std::size_t> layerPrefix);
    void drawBackdrop(QPainter& painter, QSizeF bounds, const QImage* background, double zoom);
    void drawPlacedImage(QPainter& painter, QSizeF bounds);
    // `stamp` names a committed stroke drawn whole (0 for any other), whose
    // smoothed points are then kept. For a line in the layer with a
    // footprint of parts, `runs` marks the parts that meet `within`, the
    // only pixels drawn: of the line, only what may put ink there is drawn.
    void drawStroke(QPainter& painter, const InkStroke& stroke, QSizeF bounds, double now, std::uint64_t stamp = 0,
                    const std::vector<bool>* runs = nullptr, const InkDamage* within = nullptr);
    void drawSpotlight(QPainter& painter, QSizeF bounds);
    void drawLasers(QPainter& painter, QSizeF bounds);
    void drawOverlayInfo(QPainter& painter, QSizeF bounds);
    OverlayRedrawScheduler::FrameNeeds frameNeeds() const;
    OverlayHintState hintState() const;
    // Where a stroke may put ink, in view units after the zoom; nothing when
    // it cannot be bounded cheaply (text, step labels).
    std::optional<QRectF> strokeArea(const InkStroke& stroke, QSizeF bounds) const;
    // The same for a committed stroke in the layer, along its path where it
    // is a long line.
    std::optional<InkFootprint> layerFootprint(const InkStroke& stroke, QSizeF bounds, std::uint64_t stamp);
    // Where everything drawn above the layer may put ink this frame.
    InkDamage liveArea(QSizeF bounds, const std::vector<InkStroke>& drafts, std::optional<std::size_t> layerPrefix);

    const Clock& clock_;
    const DrawingModel* model_ = nullptr;
    ImageSource* images_ = nullptr;
    OverlayViewState view_;
    RemoteInkPlayback playback_;
    LaserTrails lasers_;
    std::optional<QImage> screenFrame_;
    std::uint64_t screenFrameGeneration_ = 0;
    LayerCache layerCache_ = LayerCache::on;
    std::optional<Layer> layer_;
    int layerBuilds_ = 0;
    // What changed in the layer since paintFrame last copied from it.
    InkDamage layerDamage_ = InkDamage::everything();
    // The image paintFrame last brought up to date, and what it drew above
    // the layer there.
    qint64 frameBuffer_ = -1;
    QSize frameSize_;
    double frameRatio_ = 0;
    QSizeF frameBounds_;
    InkDamage frameLive_ = InkDamage::everything();
    // Smoothed points of committed strokes by stamp.
    std::unordered_map<std::uint64_t, std::vector<InkPoint>> smoothed_;
    // Pictures of the large glyphs of texts, made once.
    std::shared_ptr<LargeGlyphs> largeGlyphs_;
    // The blur with a border of repeated edge pixels around it.
    std::optional<QImage> blurredFrame_;
    // The placed image as last given by the source, wrapped once.
    std::shared_ptr<const RgbaImage> placedPixels_;
    QImage placedImage_;
    QtTextMeasurer measurer_;
};

}  // namespace vel
