#pragma once

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <optional>
#include <vector>

class QPainter;

namespace vel {

// Where a stroke may put ink, in view units after the zoom: its bounding box
// and, for a long pen or highlighter line, one box per run of the points it
// is drawn through, so that a winding stroke claims the band along its path
// rather than everything its bounding box encloses.
struct InkFootprint {
    QRectF bounds;
    // Empty: the bounding box is all there is.
    std::vector<QRectF> parts;

    bool intersects(const QRectF& rect) const;
};

// What must be painted again: a set of areas in view units, or everything.
class InkDamage {
public:
    static InkDamage everything() {
        InkDamage damage;
        damage.whole_ = true;
        return damage;
    }

    bool whole() const { return whole_; }
    bool empty() const { return !whole_ && rects_.empty(); }
    const std::vector<QRectF>& rects() const { return rects_; }

    void add(const QRectF& rect);
    // Nothing (a stroke that cannot be bounded) is everything.
    void add(const std::optional<InkFootprint>& footprint);
    void add(const InkDamage& other);
    void addEverything() { whole_ = true; }

    // Whether ink within the footprint (or a box) could lie in the damage.
    bool touches(const InkFootprint& footprint) const;
    bool touches(const QRectF& box) const;

    // The device pixels of an image `ratio` times the view's size that the
    // damage may change, antialiasing's next pixel included, within `all`.
    // At a whole-number ratio the region's rectangles are whole view units,
    // so that a painter drawing in view units can be clipped to it exactly;
    // at any other ratio it is one rectangle.
    QRegion devicePixels(double ratio, const QRect& all) const;
    // Areas in view units that cover those pixels, to ask what has ink
    // there: the damage's own rectangles a little grown where it can, so as
    // few as the damage has.
    InkDamage covering(double ratio, const QRect& all) const;

private:
    bool whole_ = false;
    QRectF bounds_;
    std::vector<QRectF> rects_;
};

// The damage of exactly these device pixels, in view units.
InkDamage viewDamage(const QRegion& pixels, double ratio);

// Clips a painter that draws in view units on an image `ratio` times their
// size to these device pixels, as made by InkDamage::devicePixels.
void clipToPixels(QPainter& painter, const QRegion& pixels, double ratio);

// Copies the pixels of `pixels` from one image to another of the same size,
// or clears them: what a painter in Source mode would do, without its
// per-pixel blending, and beside a painter that is active on the image. Only
// for premultiplied 32-bit ARGB; false, with nothing done, for anything else.
bool copyPixels(QImage& to, const QImage& from, const QRegion& pixels);
bool clearPixels(QImage& image, const QRegion& pixels);

}  // namespace vel
