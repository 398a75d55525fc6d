#include "drawing/OverlayGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drawing/LaserTrails.h"

namespace vel {

double fadeAlpha(std::optional<double> expiresAt, double now) {
    if (!expiresAt) return 1;
    const double alpha = (*expiresAt - now) / fadeDuration;
    // NaN (a non-finite expiry or clock) must not reach the painter as an alpha.
    if (std::isnan(alpha)) return 1;
    return std::clamp(alpha, 0.0, 1.0);
}

ZoomTransform ZoomTransform::of(const PresentationZoom& zoom, OverlaySize bounds) {
    const double z = zoom.scale;
    return {z, (0.5 - z * zoom.x) * bounds.width, (0.5 - z * zoom.y) * bounds.height};
}

OverlayRect boardFillRect(OverlaySize bounds) {
    return {-bounds.width, -bounds.height, bounds.width * 3, bounds.height * 3};
}

OverlayRect spotlightRect(const Spotlight& spotlight, OverlaySize bounds) {
    double width = 0;
    double height = 0;
    if (spotlight.shape == "rectangle") {
        width = spotlight.rectWidth * bounds.width;
        height = spotlight.rectHeight * bounds.height;
    } else {
        width = height = spotlight.radius * 2 * std::min(bounds.width, bounds.height);
    }
    return {spotlight.x * bounds.width - width / 2, spotlight.y * bounds.height - height / 2, width, height};
}

SpotlightHole spotlightHole(const Spotlight& spotlight) {
    return spotlight.shape == "circle" ? SpotlightHole::ellipse : SpotlightHole::rectangle;
}

SpotlightEffect spotlightEffect(const Spotlight& spotlight, std::string_view board, bool hasScreenFrame) {
    if (spotlight.effect == "blur" && board.empty() && hasScreenFrame) return SpotlightEffect::blur;
    return SpotlightEffect::dim;
}

OverlayRect placedImageRect(OverlaySize imagePixels, const ImagePlacement& placement, OverlaySize bounds) {
    if (imagePixels.width <= 0 || imagePixels.height <= 0)
        return {placement.x * bounds.width, placement.y * bounds.height, 0, 0};
    const double scale =
        placement.zoom * std::min(0.8 * bounds.width / imagePixels.width, 0.8 * bounds.height / imagePixels.height);
    const double width = imagePixels.width * scale;
    const double height = imagePixels.height * scale;
    return {placement.x * bounds.width - width / 2, placement.y * bounds.height - height / 2, width, height};
}

std::optional<ArrowHead> arrowHead(OverlayPoint from, OverlayPoint tip, double strokeWidth, double scale) {
    if (std::hypot(tip.x - from.x, tip.y - from.y) <= 1) return std::nullopt;
    const double a = std::atan2(tip.y - from.y, tip.x - from.x);
    const double length = std::max(15 * scale, 3 * strokeWidth * scale);
    return ArrowHead{{tip.x - length * std::cos(a - 0.5), tip.y - length * std::sin(a - 0.5)},
                     {tip.x - length * std::cos(a + 0.5), tip.y - length * std::sin(a + 0.5)}};
}

SrgbColor stepLabelInk(const SrgbColor& fill) {
    const double luminance = 0.299 * fill.red + 0.587 * fill.green + 0.114 * fill.blue;
    if (luminance > 0.62) return {0.09, 0.106, 0.133, 1};
    return {1, 1, 1, 1};
}

namespace {

// Characters as a reader counts them: code points, so "12" and "١٢" alike.
std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

StepDisc stepDisc(OverlayPoint center, double strokeWidth, double scale, const SrgbColor& fill,
                  std::string_view label) {
    StepDisc disc;
    disc.center = center;
    disc.radius = (strokeWidth * 1.2 + 14) * scale;
    disc.ringWidth = std::max(2 * scale, 1.5);
    disc.labelFontSize = disc.radius * (codePoints(label) > 2 ? 0.8 : 1.05);
    disc.labelInk = stepLabelInk(fill);
    return disc;
}

PenShape penShape(const InkStroke& stroke) {
    if (stroke.points.size() > 2 && stroke.smooth.value_or(false)) return PenShape::smoothPath;
    if (stroke.points.size() == 1) return PenShape::dot;
    return PenShape::segments;
}

bool drawsSmoothed(const InkStroke& stroke) {
    return stroke.points.size() > 2 && stroke.smooth.value_or(false);
}

double textFontSize(const InkStroke& stroke, double scale) {
    return stroke.fontSize.value_or(defaultFontSize) * scale;
}

std::optional<LaserSegmentStyle> laserSegmentStyle(double age, double baseRadius) {
    const double k = 1 - age / LaserTrails::fade;
    if (!(k > 0)) return std::nullopt;
    return LaserSegmentStyle{k * 0.55, baseRadius * 1.3 * (k * 0.65 + 0.35)};
}

std::optional<LaserDotLayers> laserDot(std::optional<double> endedAt, double now, double baseRadius) {
    const double r = endedAt ? 1 - (now - *endedAt) / LaserTrails::dotFade : 1;
    if (!(r > 0)) return std::nullopt;
    return LaserDotLayers{2.2 * baseRadius, r * 0.22, baseRadius, r, 0.4 * baseRadius, r * 0.85};
}

std::optional<int> snapshotPixelHeight(OverlaySize bounds, int width) {
    if (!(bounds.width > 0) || !(bounds.height > 0) || width <= 0) return std::nullopt;
    const double h = bounds.height * width / bounds.width;
    if (!(h < static_cast<double>(std::numeric_limits<int>::max()))) return std::nullopt;
    const int pixels = static_cast<int>(h);
    return pixels < 2 ? 1 : pixels;
}

}  // namespace vel
