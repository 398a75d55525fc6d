#include "ui/overlay/InkDamage.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vel {

namespace {

// The ratio as a whole number of device pixels per view unit, or 0.
int wholeRatio(double ratio) {
    return ratio >= 1 && ratio <= 16 && ratio == std::floor(ratio) ? static_cast<int>(ratio) : 0;
}

// Outward to the nearest multiples of `step` (positive).
int floorTo(int value, int step) {
    return value >= 0 ? value / step * step : -((-value + step - 1) / step * step);
}
int ceilTo(int value, int step) {
    return -floorTo(-value, step);
}
QRect snapped(const QRect& rect, int step) {
    if (step <= 1) return rect;
    const int left = floorTo(rect.left(), step);
    const int top = floorTo(rect.top(), step);
    const int right = ceilTo(rect.left() + rect.width(), step);
    const int bottom = ceilTo(rect.top() + rect.height(), step);
    return {left, top, right - left, bottom - top};
}

// Whether two rectangles of positive size share an area, as
// QRectF::intersects, inline: a repair asks it tens of thousands of times.
bool overlap(const QRectF& a, const QRectF& b) {
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
           b.y() < a.y() + a.height();
}

// The union of rectangles first..last: pairs of halves, so each union is of
// regions of like size rather than one growing region and one rectangle.
QRegion unite(const QRect* first, const QRect* last) {
    const std::ptrdiff_t count = last - first;
    if (count <= 0) return {};
    if (count == 1) return QRegion(*first);
    const QRect* middle = first + count / 2;
    return unite(first, middle).united(unite(middle, last));
}

}  // namespace

bool InkFootprint::intersects(const QRectF& rect) const {
    if (!overlap(bounds, rect)) return false;
    return parts.empty() ||
           std::any_of(parts.begin(), parts.end(), [&](const QRectF& part) { return overlap(part, rect); });
}

void InkDamage::add(const QRectF& rect) {
    if (whole_ || rect.isEmpty()) return;
    bounds_ = bounds_.united(rect);
    rects_.push_back(rect);
}

void InkDamage::add(const std::optional<InkFootprint>& footprint) {
    if (!footprint) {
        whole_ = true;
        return;
    }
    if (footprint->parts.empty()) {
        add(footprint->bounds);
        return;
    }
    for (const QRectF& part : footprint->parts) add(part);
}

void InkDamage::add(const InkDamage& other) {
    if (other.whole_) whole_ = true;
    for (const QRectF& rect : other.rects_) add(rect);
}

bool InkDamage::touches(const InkFootprint& footprint) const {
    if (whole_) return true;
    if (!overlap(bounds_, footprint.bounds)) return false;
    return std::any_of(rects_.begin(), rects_.end(), [&](const QRectF& rect) { return footprint.intersects(rect); });
}

bool InkDamage::touches(const QRectF& box) const {
    if (whole_) return true;
    if (!overlap(bounds_, box)) return false;
    return std::any_of(rects_.begin(), rects_.end(), [&](const QRectF& rect) { return overlap(rect, box); });
}

QRegion InkDamage::devicePixels(double ratio, const QRect& all) const {
    const int step = wholeRatio(ratio);
    // Rectangles of whole view units may reach past the image's last pixel.
    const QRect within = snapped(all, step);
    if (whole_) return QRegion(within);
    std::vector<QRect> pixels;
    pixels.reserve(rects_.size());
    for (const QRectF& area : rects_) {
        // Antialiasing reaches into the next device pixel.
        const QRect rect =
            snapped(QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio)
                        .toAlignedRect()
                        .adjusted(-1, -1, 1, 1),
                    step)
                .intersected(within);
        if (!rect.isEmpty()) pixels.push_back(rect);
    }
    const QRegion region = unite(pixels.data(), pixels.data() + pixels.size());
    if (step == 0 && region.rectCount() > 1) return QRegion(region.boundingRect());
    return region;
}

InkDamage InkDamage::covering(double ratio, const QRect& all) const {
    const int step = wholeRatio(ratio);
    if (whole_ || step == 0) return viewDamage(devicePixels(ratio, all), ratio);
    // Each rectangle's pixels reach past it by less than the rounding out to
    // whole pixels, the one of antialiasing and the snap to whole units.
    const double grow = (2.0 + step) / ratio;
    InkDamage damage;
    for (const QRectF& rect : rects_) damage.add(rect.adjusted(-grow, -grow, grow, grow));
    return damage;
}

InkDamage viewDamage(const QRegion& pixels, double ratio) {
    InkDamage damage;
    for (const QRect& rect : pixels)
        damage.add(QRectF(rect.x() / ratio, rect.y() / ratio, rect.width() / ratio, rect.height() / ratio));
    return damage;
}

void clipToPixels(QPainter& painter, const QRegion& pixels, double ratio) {
    const int step = wholeRatio(ratio);
    if (pixels.rectCount() <= 1 || step == 0) {
        const QRect rect = pixels.boundingRect();
        painter.setClipRect(QRectF(rect.x() / ratio, rect.y() / ratio, rect.width() / ratio, rect.height() / ratio));
        return;
    }
    QRegion view;
    for (const QRect& rect : pixels)
        view += QRect(rect.x() / step, rect.y() / step, rect.width() / step, rect.height() / step);
    painter.setClipRegion(view);
}

bool copyPixels(QImage& to, const QImage& from, const QRegion& pixels) {
    if (to.size() != from.size() || to.format() != QImage::Format_ARGB32_Premultiplied || from.format() != to.format())
        return false;
    uchar* out = to.bits();
    const qsizetype outLine = to.bytesPerLine();
    const uchar* in = from.constBits();
    const qsizetype inLine = from.bytesPerLine();
    for (const QRect& area : pixels) {
        const QRect rect = area.intersected(to.rect());
        const auto length = static_cast<std::size_t>(rect.width()) * 4;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(out + y * outLine + rect.left() * 4, in + y * inLine + rect.left() * 4, length);
    }
    return true;
}

bool clearPixels(QImage& image, const QRegion& pixels) {
    // All bits zero is transparent only where colour comes premultiplied.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) return false;
    uchar* out = image.bits();
    const qsizetype line = image.bytesPerLine();
    for (const QRect& area : pixels) {
        const QRect rect = area.intersected(image.rect());
        const auto length = static_cast<std::size_t>(rect.width()) * 4;
        for (int y = rect.top(); y <= rect.bottom(); ++y) std::memset(out + y * line + rect.left() * 4, 0, length);
    }
    return true;
}

}  // namespace vel
