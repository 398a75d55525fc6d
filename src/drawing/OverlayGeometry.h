#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/ColorParsing.h"
#include "drawing/DrawingRecords.h"

// Where and how the overlay draws the model, as plain numbers: the painter
// only rasterises what these decide. All positions are in view units with the
// origin at the top left and y growing downward.

namespace vel {

struct OverlayPoint {
    double x = 0;
    double y = 0;
    bool operator==(const OverlayPoint&) const = default;
};

struct OverlaySize {
    double width = 0;
    double height = 0;
    bool operator==(const OverlaySize&) const = default;
};

struct OverlayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const OverlayRect&) const = default;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    OverlayPoint center() const { return {x + width / 2, y + height / 2}; }
    OverlayRect inset(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
};

// Drawing lengths (widths, font sizes, step discs, arrow heads, laser sizes)
// are chosen on a screen this wide and grow with the real one.
inline constexpr double referenceWidth = 1440;
inline double drawingScale(double boundsWidth) {
    return boundsWidth / referenceWidth;
}

// A fraction of the bounds as a view point.
inline OverlayPoint viewPoint(const InkPoint& p, OverlaySize bounds) {
    return {p.x * bounds.width, p.y * bounds.height};
}

// A stroke fades out linearly over its last 0.6 s; strokes without an expiry
// stay opaque. `now` is wall time in Unix seconds.
inline constexpr double fadeDuration = 0.6;
double fadeAlpha(std::optional<double> expiresAt, double now);

// The screen zoom: the zoom centre lands in the middle of the view.
struct ZoomTransform {
    double scale = 1;
    double dx = 0;
    double dy = 0;

    static ZoomTransform of(const PresentationZoom& zoom, OverlaySize bounds);
    // Canvas to view and back (the mouse needs the inverse).
    OverlayPoint map(OverlayPoint p) const { return {p.x * scale + dx, p.y * scale + dy}; }
    OverlayPoint inverted(OverlayPoint p) const { return {(p.x - dx) / scale, (p.y - dy) / scale}; }
};

// The whiteboard fill covers the bounds grown by one bounds size on every
// side, so the zoomed view never shows its edge.
OverlayRect boardFillRect(OverlaySize bounds);

// The spotlight's rectangle in view units; the hole is the ellipse inscribed
// in it for "circle" and the rectangle itself for every other shape.
OverlayRect spotlightRect(const Spotlight& spotlight, OverlaySize bounds);
enum class SpotlightHole { ellipse, rectangle };
SpotlightHole spotlightHole(const Spotlight& spotlight);
// Outside the hole: the blurred screen when asked for and possible, else dim.
enum class SpotlightEffect { dim, blur };
inline constexpr double spotlightDimAlpha = 0.68;
inline constexpr double spotlightBlurRadius = 14;
SpotlightEffect spotlightEffect(const Spotlight& spotlight, std::string_view board, bool hasScreenFrame);

// The placed image's rectangle before rotation (it is rotated about its
// centre, clockwise on screen for positive degrees). Empty for an image
// without pixels.
OverlayRect placedImageRect(OverlaySize imagePixels, const ImagePlacement& placement, OverlaySize bounds);

// Arrow heads: two short lines back from the tip, 0.5 rad either side of
// the shaft; none for an arrow shorter than a point.
struct ArrowHead {
    OverlayPoint left;
    OverlayPoint right;
};
std::optional<ArrowHead> arrowHead(OverlayPoint from, OverlayPoint tip, double strokeWidth, double scale);

// The numbered step disc.
struct StepDisc {
    OverlayPoint center;
    double radius = 0;
    double ringWidth = 0;
    double labelFontSize = 0;
    SrgbColor labelInk;
};
StepDisc stepDisc(OverlayPoint center, double strokeWidth, double scale, const SrgbColor& fill, std::string_view label);
// Dark ink on light discs, white on dark ones.
SrgbColor stepLabelInk(const SrgbColor& fill);

// How a pen-like stroke (pen and any unknown tool) is drawn.
enum class PenShape {
    smoothPath,  // one quadratic path through the stabilised points
    dot,         // a single point: a tiny line that the round cap turns into a dot
    segments,    // each segment on its own with a pressure width
};
PenShape penShape(const InkStroke& stroke);
// Width of the pen segment that ends at a point of this pressure.
inline double pressureWidth(double strokeWidth, double scale, double pressure) {
    return strokeWidth * scale * (pressure * 0.65 + 0.35);
}
// Whether a pen or highlighter is drawn through its stabilised points rather
// than its own.
bool drawsSmoothed(const InkStroke& stroke);

// Text strokes: size and line height in view units.
inline constexpr double defaultFontSize = 36;
inline constexpr std::string_view defaultFontName = "Helvetica";
double textFontSize(const InkStroke& stroke, double scale);
inline double textLineHeight(double fontSize) {
    return fontSize * 1.2;
}

// Laser trails.
inline double laserBaseRadius(double trailWidth, double scale) {
    return scale * (trailWidth + 5 > 7 ? trailWidth + 5 : 7);
}
struct LaserSegmentStyle {
    double alpha = 0;
    double width = 0;
};
// Nothing for a segment that has faded out.
std::optional<LaserSegmentStyle> laserSegmentStyle(double age, double baseRadius);
struct LaserDotLayers {
    double haloRadius = 0;
    double haloAlpha = 0;
    double coreRadius = 0;
    double coreAlpha = 0;
    double highlightRadius = 0;
    double highlightAlpha = 0;
};
// Nothing once the dot has faded after the stroke ended.
std::optional<LaserDotLayers> laserDot(std::optional<double> endedAt, double now, double baseRadius);

// Snapshot bitmaps keep the view's aspect at the asked width; nothing for an
// empty view, which has no aspect to keep.
std::optional<int> snapshotPixelHeight(OverlaySize bounds, int width);

}  // namespace vel
