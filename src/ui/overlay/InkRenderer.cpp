#include "ui/overlay/InkRenderer.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "drawing/ColorParsing.h"
#include "drawing/CountdownLayout.h"
#include "drawing/DrawingModel.h"
#include "drawing/GaussianBlur.h"
#include "drawing/OverlayGeometry.h"
#include "drawing/OverlayHints.h"
#include "drawing/StrokeSmoothing.h"
#include "drawing/Tool.h"
#include "ui/overlay/FontMapping.h"

namespace vel {

namespace {

QColor qtColor(const SrgbColor& c, double alpha) {
    return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha * alpha);
}

QPointF qtPoint(OverlayPoint p) {
    return {p.x, p.y};
}

QRectF qtRect(const OverlayRect& r) {
    return {r.x, r.y, r.width, r.height};
}

QPointF viewPointF(const InkPoint& p, QSizeF bounds) {
    return {p.x * bounds.width(), p.y * bounds.height()};
}

QString qtString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPen roundPen(const QColor& color, double width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Text drawn with its top left at `topLeft`, as a single line.
void drawTextAt(QPainter& painter, const QFont& font, const QColor& color, QPointF topLeft, const QString& text) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
}

// A tiny horizontal step that the round cap turns into a dot.
constexpr double dotStep = 0.01;

// Pixels of edge repeated around the blurred screen.
constexpr int blurPadding = 2;

// The outline of a line from a to b stroked with round caps, as one convex
// polygon: a rectangle with a half disc at each end (a disc when a and b
// coincide, as a round-capped dot would be).
void addCapsule(QPolygonF& polygon, QPointF a, QPointF b, double radius, double deviceScale) {
    if (!(radius > 0)) return;
    QPointF direction = b - a;
    const double length = std::hypot(direction.x(), direction.y());
    direction = length > 1e-12 ? direction / length : QPointF(1, 0);
    const QPointF normal(-direction.y(), direction.x());
    // Enough arc steps that no chord strays more than 0.15 device pixels
    // from the true circle.
    const double deviceRadius = radius * deviceScale;
    const double widest = deviceRadius > 0.15 ? 2 * std::acos(1 - 0.15 / deviceRadius) : M_PI;
    const int steps = std::clamp(static_cast<int>(std::ceil(M_PI / widest)), 2, 64);
    const double step = M_PI / steps;
    const double c = std::cos(step);
    const double sn = std::sin(step);
    polygon.reserve(2 * steps + 2);
    auto arc = [&](QPointF centre, QPointF from) {
        QPointF v = from;
        for (int i = 0; i <= steps; ++i) {
            polygon << centre + radius * v;
            v = QPointF(v.x() * c - v.y() * sn, v.x() * sn + v.y() * c);
        }
    };
    arc(a, normal);   // round the back of a, from +normal to −normal
    arc(b, -normal);  // round the front of b, back to +normal
}

// A long line's path (the points it is drawn through) is cut into runs of
// this many segments for its footprint: one box per run.
constexpr std::size_t shortestRun = 4;
std::size_t runLength(std::size_t pathPoints) {
    return std::max(shortestRun, (pathPoints + 63) / 64);
}
// Segment i of a path goes from its point i - 1 to point i.
std::size_t runOf(std::size_t segment, std::size_t pathPoints) {
    return (segment - 1) / runLength(pathPoints);
}

// How far a line's ink reaches from the path it is drawn along, in drawing
// units before the zoom: half the width its tool draws it (round caps and
// joins; the model keeps pressures at most 1, so a pressure pen is never
// wider), and antialiasing's pixel and more beyond.
double lineReach(const InkStroke& stroke, double scale) {
    const Tool* owner = tool::ofStroke(stroke.tool);
    return 0.5 * (owner ? owner->lineScale : 1) * std::abs(stroke.width) * scale + 2;
}

// Which segments of a line to draw where only some pixels are drawn again.
// A segment is left out when the box of its points, widened by the line's
// reach, misses those pixels: first by the run it is in (the boxes of the
// line's footprint), then on its own. What is left out lies farther from
// every pixel drawn than the line's ink reaches, so those pixels come out as
// the whole line would make them.
struct SegmentFilter {
    // Per run of the line's path: whether its box meets the damage.
    const std::vector<bool>* runs = nullptr;
    const InkDamage* damage = nullptr;
    ZoomTransform zoom;
    double reach = 0;

    // `points` in view units before the zoom.
    bool has(std::size_t segment, std::size_t pathPoints, std::initializer_list<QPointF> points) const {
        if (!(*runs)[runOf(segment, pathPoints)]) return false;
        double left = std::numeric_limits<double>::infinity();
        double top = left;
        double right = -left;
        double bottom = -left;
        for (const QPointF& p : points) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        const OverlayPoint a = zoom.map({left - reach, top - reach});
        const OverlayPoint b = zoom.map({right + reach, bottom + reach});
        return damage->touches(QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)));
    }
};

// `smoothed` holds the stabilised points of a stroke drawn smoothed.
void drawPen(QPainter& painter, const InkStroke& stroke, QSizeF bounds, const QColor& color, double scale,
             double opacity, const std::vector<InkPoint>& smoothed, const SegmentFilter* filter) {
    const double width = stroke.width * scale;
    const QPointF first = viewPointF(stroke.points.front(), bounds);
    const QPointF last = viewPointF(stroke.points.back(), bounds);
    painter.setBrush(Qt::NoBrush);
    switch (penShape(stroke)) {
        case PenShape::smoothPath: {
            const std::vector<InkPoint>& q = smoothed;
            // One path even in part: the parts' overlaps are filled once, as
            // the whole line's are.
            QPainterPath path(first);
            bool open = true;
            for (std::size_t i = 1; i < q.size(); ++i) {
                const QPointF a = viewPointF(q[i - 1], bounds);
                const QPointF b = viewPointF(q[i], bounds);
                // Where the whole line is when this curve begins.
                const QPointF from = i == 1 ? first : (viewPointF(q[i - 2], bounds) + a) / 2;
                if (filter && !filter->has(i, q.size(), {from, a, (a + b) / 2, i + 1 == q.size() ? last : b})) {
                    open = false;
                    continue;
                }
                if (!open) path.moveTo(from);
                open = true;
                path.quadTo(a, (a + b) / 2);
            }
            if (open) path.lineTo(last);
            painter.strokePath(path, roundPen(color, width));
            return;
        }
        case PenShape::dot:
            painter.setPen(roundPen(color, width));
            painter.drawLine(first, first + QPointF(dotStep, 0));
            return;
        case PenShape::segments:
            break;
    }
    // Each segment is its own stroke with its own width. While the stroke is
    // opaque, the union of the segments' round-capped outlines filled in one
    // pass covers exactly the same pixels as stroking them one by one, at a
    // fraction of the cost; a fading stroke keeps the separate strokes, whose
    // overlaps show darker at the joints.
    const auto& points = stroke.points;
    auto wanted = [&](std::size_t i) {
        return !filter ||
               filter->has(i, points.size(), {viewPointF(points[i - 1], bounds), viewPointF(points[i], bounds)});
    };
    if (opacity >= 1 && color.alphaF() >= 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPolygonF capsule;
        const double deviceScale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (!wanted(i)) continue;
            capsule.clear();
            addCapsule(capsule, viewPointF(points[i - 1], bounds), viewPointF(points[i], bounds),
                       pressureWidth(stroke.width, scale, points[i].pressure) / 2, deviceScale);
            painter.drawConvexPolygon(capsule);
        }
        return;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!wanted(i)) continue;
        painter.setPen(roundPen(color, pressureWidth(stroke.width, scale, points[i].pressure)));
        painter.drawLine(viewPointF(points[i - 1], bounds), viewPointF(points[i], bounds));
    }
}

void drawHighlighter(QPainter& painter, const InkStroke& stroke, QSizeF bounds, const SrgbColor& ink, double scale,
                     const std::vector<InkPoint>& smoothed, const SegmentFilter* filter) {
    const std::vector<InkPoint>& points = drawsSmoothed(stroke) ? smoothed : stroke.points;
    const QPointF first = viewPointF(stroke.points.front(), bounds);
    QPainterPath path(first);
    if (points.size() == 1) path.lineTo(first + QPointF(dotStep, 0));
    bool open = true;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF from = i == 1 ? first : viewPointF(points[i - 1], bounds);
        const QPointF to = viewPointF(points[i], bounds);
        if (filter && !filter->has(i, points.size(), {from, to})) {
            open = false;
            continue;
        }
        if (!open) path.moveTo(from);
        open = true;
        path.lineTo(to);
    }
    painter.strokePath(path, roundPen(qtColor(ink, 0.4), stroke.width * scale * 3));
}

// Glyphs up to this size on the device come from Qt's own glyph cache; Qt
// fills larger ones from their outlines, at a cost out of all proportion.
constexpr double largestCachedGlyph = 64;

}  // namespace

// What large glyphs look like, made once from their outlines and copied
// from then on: filling an outline costs some twenty times as much as
// copying its pixels, and a text repeats its letters and marks. Each glyph
// is kept per font, device scale and colour, within a budget of bytes; past
// it a glyph is filled from its outline, and the next text drawn starts the
// cache over. Each renderer has its own. Main thread only.
class LargeGlyphs {
public:
    static constexpr std::size_t budget = 48u << 20;

    struct Picture {
        QImage pixels;
        // From the glyph's origin to the picture's top-left, in the
        // painter's coordinates.
        QPointF offset;
    };

    void startText() {
        if (bytes_ > budget) clear();
    }
    const QRectF& bounds(const QRawFont& font, quint32 glyph) {
        Glyph& kept = find(font, glyph);
        if (!kept.bounds) kept.bounds = font.boundingRect(glyph);
        return *kept.bounds;
    }
    // The glyph drawn at `origin` in `color` by a painter whose device
    // scale is `deviceScale`.
    void draw(QPainter& painter, const QRawFont& font, quint32 glyph, QPointF origin, const QColor& color,
              double deviceScale) {
        Glyph& kept = find(font, glyph);
        const PictureKey key{deviceScale, color.rgba()};
        auto picture = kept.pictures.find(key);
        if (picture == kept.pictures.end() && bytes_ <= budget) {
            picture = kept.pictures.emplace(key, picture_(font, glyph, kept, color, deviceScale)).first;
            bytes_ += static_cast<std::size_t>(picture->second.pixels.sizeInBytes());
        }
        if (picture != kept.pictures.end()) {
            if (!picture->second.pixels.isNull())
                painter.drawImage(origin + picture->second.offset, picture->second.pixels);
            return;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.translate(origin);
        painter.drawPath(outline(font, glyph, kept));
        painter.restore();
    }

private:
    struct PictureKey {
        double scale;
        QRgb color;
        bool operator==(const PictureKey&) const = default;
    };
    struct PictureKeyHash {
        std::size_t operator()(const PictureKey& key) const {
            return std::hash<double>()(key.scale) ^ (std::hash<QRgb>()(key.color) << 1);
        }
    };
    struct Glyph {
        std::optional<QRectF> bounds;
        std::optional<QPainterPath> outline;
        std::unordered_map<PictureKey, Picture, PictureKeyHash> pictures;
    };

    Glyph& find(const QRawFont& font, quint32 glyph) {
        if (fonts_.empty() || !(fonts_.back().first == font)) {
            auto kept =
                std::find_if(fonts_.begin(), fonts_.end(), [&](const auto& entry) { return entry.first == font; });
            if (kept == fonts_.end()) {
                fonts_.emplace_back(font, std::unordered_map<quint32, Glyph>());
            } else {
                std::iter_swap(kept, fonts_.end() - 1);
            }
        }
        return fonts_.back().second[glyph];
    }
    const QPainterPath& outline(const QRawFont& font, quint32 glyph, Glyph& kept) {
        if (!kept.outline) kept.outline = font.pathForGlyph(glyph);
        return *kept.outline;
    }
    Picture picture_(const QRawFont& font, quint32 glyph, Glyph& kept, const QColor& color, double deviceScale) {
        if (!kept.bounds) kept.bounds = font.boundingRect(glyph);
        const QRectF& box = *kept.bounds;
        // A pixel of room on every side for the antialiased edge.
        const QRect area =
            QRectF(box.topLeft() * deviceScale, box.size() * deviceScale).toAlignedRect().adjusted(-1, -1, 1, 1);
        Picture made;
        if (box.isEmpty() || area.isEmpty()) return made;
        made.pixels = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        made.pixels.fill(Qt::transparent);
        {
            QPainter onto(&made.pixels);
            onto.setRenderHint(QPainter::Antialiasing);
            onto.setPen(Qt::NoPen);
            onto.setBrush(color);
            onto.translate(-area.topLeft());
            onto.scale(deviceScale, deviceScale);
            onto.drawPath(outline(font, glyph, kept));
        }
        made.pixels.setDevicePixelRatio(deviceScale);
        made.offset = QPointF(area.topLeft()) / deviceScale;
        return made;
    }
    void clear() {
        fonts_.clear();
        bytes_ = 0;
    }

    std::vector<std::pair<QRawFont, std::unordered_map<quint32, Glyph>>> fonts_;
    std::size_t bytes_ = 0;
};

namespace {

// Draws the glyphs of `run` that can show within `visible`: none of the
// others is rasterised or even read from the font.
void drawVisibleGlyphs(QPainter& painter, QGlyphRun run, QPointF at, const QRectF& visible, const QColor& color,
                       LargeGlyphs& large) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QList<quint32> shownGlyphs;
    QList<QPointF> shownPositions;
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        if (!large.bounds(font, glyphs[i]).translated(at + positions[i]).intersects(visible)) continue;
        shownGlyphs.push_back(glyphs[i]);
        shownPositions.push_back(positions[i]);
    }
    if (shownGlyphs.isEmpty()) return;
    const double deviceScale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    // Colour glyphs are pictures with no outline to fill: Qt scales them.
    if (font.pixelSize() * deviceScale <= largestCachedGlyph || isEmojiFace(font)) {
        run.setGlyphIndexes(shownGlyphs);
        run.setPositions(shownPositions);
        painter.drawGlyphRun(at, run);
        return;
    }
    for (qsizetype i = 0; i < shownGlyphs.size(); ++i)
        large.draw(painter, font, shownGlyphs[i], at + shownPositions[i], color, deviceScale);
}

// How many marks one letter of `line` may carry: none in a line without
// any, never more than the drawing model lets a character have.
qsizetype marksReach(const QString& line) {
    qsizetype marks = 0;
    for (const QChar c : line) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            ++marks;
    }
    return std::min<qsizetype>(marks, static_cast<qsizetype>(DrawingModel::maxMarksPerCharacter));
}

void drawTextStroke(QPainter& painter, const InkStroke& stroke, QSizeF bounds, const QColor& color, double scale,
                    LargeGlyphs& large) {
    const double size = textFontSize(stroke, scale);
    const QFont font = strokeFont(stroke.fontName, size, stroke.bold.value_or(false), stroke.italic.value_or(false),
                                  stroke.underline.value_or(false));
    const QFontMetricsF metrics(font);
    const std::optional<QFont> emoji = emojiFont(font);
    const double lineHeight = textLineHeight(size);
    const QPointF origin = viewPointF(stroke.points.front(), bounds);
    painter.setPen(color);
    // What of the drawing shows, in the painter's own coordinates: a text
    // runs far past the screen's edges at the largest sizes.
    QRectF visible = painter.worldTransform().inverted().mapRect(QRectF(QPointF(0, 0), bounds));
    if (painter.hasClipping()) visible = visible.intersected(painter.clipBoundingRect());
    // Every line takes exactly 1.2 × the size; the room the face does not
    // need goes above the glyphs, so the baseline sits a descent above the
    // line's bottom.
    const QStringList lines = qtString(stroke.text.value_or("")).split(QLatin1Char('\n'));
    large.startText();
    const bool fillsOutlines = size * std::sqrt(std::abs(painter.deviceTransform().determinant())) > largestCachedGlyph;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const double baseline = origin.y() + static_cast<double>(i + 1) * lineHeight - metrics.descent();
        // A line none of whose glyphs can reach the part that shows is not
        // even laid out. Glyphs keep to their line but for marks, which stack
        // on their letter: a line reaches a line's height further for each
        // mark a letter of it may carry.
        const double reach = lineHeight * static_cast<double>(1 + marksReach(lines[i]));
        if (baseline + reach < visible.top() || baseline - reach > visible.bottom()) continue;
        QTextLayout layout(lines[i], font, painter.device());
        // Emoji come from the colour face, as the devices show them: the
        // text's face, or fontconfig's fallbacks for it, may have plain
        // outlines of some (DejaVu) drawn in the mark's ink, or none at all.
        if (emoji) {
            QList<QTextLayout::FormatRange> formats;
            for (const auto& [start, length] : emojiRuns(lines[i])) {
                QTextLayout::FormatRange range;
                range.start = start;
                range.length = length;
                range.format.setFont(*emoji);
                formats.push_back(range);
            }
            if (!formats.isEmpty()) layout.setFormats(formats);
        }
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) continue;
        const QPointF at(origin.x(), baseline - line.ascent());
        for (const QGlyphRun& run : layout.glyphRuns()) drawVisibleGlyphs(painter, run, at, visible, color, large);
        if (fillsOutlines && font.underline()) {
            // Glyphs drawn from outlines carry no underline of their own: it
            // goes where Qt's text puts it, clear of the letters above.
            const double offset = std::min(std::ceil(metrics.underlinePos()) + 0.5, metrics.descent() - 0.5);
            const double left = std::floor(origin.x() + line.x());
            const QRectF under(left, baseline + offset - metrics.lineWidth() / 2,
                               std::floor(origin.x() + line.x() + line.naturalTextWidth()) - left, metrics.lineWidth());
            if (under.intersects(visible)) painter.fillRect(under.intersected(visible), color);
        }
    }
}

void drawStep(QPainter& painter, const InkStroke& stroke, QSizeF bounds, const SrgbColor& ink, double scale) {
    const std::string label = stroke.text.value_or("");
    const QPointF centre = viewPointF(stroke.points.back(), bounds);
    const StepDisc disc = stepDisc({centre.x(), centre.y()}, stroke.width, scale, ink, label);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qtColor(ink, 1));
    painter.drawEllipse(centre, disc.radius, disc.radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(roundPen(QColor::fromRgbF(1, 1, 1, 0.9), disc.ringWidth));
    painter.drawEllipse(centre, disc.radius, disc.radius);
    if (label.empty()) return;
    const QFont font = interfaceFont({disc.labelFontSize, FontWeight::bold, DigitWidth::proportional});
    const QFontMetricsF metrics(font);
    const QString text = qtString(label);
    const QPointF topLeft = centre - QPointF(metrics.horizontalAdvance(text) / 2, metrics.height() / 2);
    drawTextAt(painter, font, qtColor(disc.labelInk, 1), topLeft, text);
}

// What every stroke's drawer is handed: the painter set to the stroke's
// opacity with a round pen of its colour and width, and the stroke measured
// for the view.
struct StrokeInk {
    QPainter& painter;
    const InkStroke& stroke;
    QSizeF bounds;
    SrgbColor ink;
    QColor color;
    double scale = 1;
    double opacity = 1;
    QPointF first;
    QPointF last;
    const std::vector<InkPoint>& smoothed;
    const SegmentFilter* filter = nullptr;
    LargeGlyphs& glyphs;
};

void drawPenInk(const StrokeInk& s) {
    drawPen(s.painter, s.stroke, s.bounds, s.color, s.scale, s.opacity, s.smoothed, s.filter);
}

void drawHighlighterInk(const StrokeInk& s) {
    drawHighlighter(s.painter, s.stroke, s.bounds, s.ink, s.scale, s.smoothed, s.filter);
}

QRectF cornersRect(QPointF a, QPointF b) {
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
}

void drawRectangleInk(const StrokeInk& s) {
    s.painter.drawRect(cornersRect(s.first, s.last));
}

void drawEllipseInk(const StrokeInk& s) {
    s.painter.drawEllipse(cornersRect(s.first, s.last));
}

void drawLineInk(const StrokeInk& s) {
    s.painter.drawLine(s.first, s.last);
}

void drawArrowInk(const StrokeInk& s) {
    s.painter.drawLine(s.first, s.last);
    if (const auto head = arrowHead({s.first.x(), s.first.y()}, {s.last.x(), s.last.y()}, s.stroke.width, s.scale)) {
        s.painter.drawLine(s.last, qtPoint(head->left));
        s.painter.drawLine(s.last, qtPoint(head->right));
    }
}

void drawStepInk(const StrokeInk& s) {
    drawStep(s.painter, s.stroke, s.bounds, s.ink, s.scale);
}

void drawTextInk(const StrokeInk& s) {
    drawTextStroke(s.painter, s.stroke, s.bounds, s.color, s.scale, s.glyphs);
}

// A trail is drawn from the laser trails, never as a committed mark.
void drawNoInk(const StrokeInk&) {}

// Whether a mark reaches past its line: an arrow's head stands out beyond
// its ends.
enum class MarkReach { line, arrowHead };

struct StrokeDrawing {
    std::string_view kind;
    void (*draw)(const StrokeInk&) = nullptr;
    MarkReach reach = MarkReach::line;
};

// One row for every kind of mark the tool table lets into the drawing; the
// pen's first.
constexpr StrokeDrawing strokeDrawings[]{
    {"pen", drawPenInk},
    {"highlighter", drawHighlighterInk},
    {"rectangle", drawRectangleInk},
    {"ellipse", drawEllipseInk},
    {"line", drawLineInk},
    {"arrow", drawArrowInk, MarkReach::arrowHead},
    {"laser", drawNoInk},
    {"step", drawStepInk},
    {"text", drawTextInk},
};

constexpr const StrokeDrawing* findDrawing(std::string_view markKind) {
    for (const StrokeDrawing& row : strokeDrawings)
        if (row.kind == markKind) return &row;
    return nullptr;
}

// A kind from outside the table reaches the overlay only in a stroke in
// progress put there as it is; it shows as pen ink rather than not at all.
constexpr const StrokeDrawing& drawingOf(std::string_view markKind) {
    const StrokeDrawing* row = findDrawing(markKind);
    return row ? *row : strokeDrawings[0];
}

// A kind the table lets in without a drawer here would never show on the
// screen, and a drawer for a kind no tool leaves is dead: the build stops
// at either.
constexpr bool drawsEveryMarkKind() {
    for (std::string_view kind : tool::strokeKinds)
        if (!findDrawing(kind)) return false;
    for (const Tool& row : tool::table)
        if (row.shape == ToolShape::textBox && !findDrawing(row.id)) return false;
    return std::all_of(std::begin(strokeDrawings), std::end(strokeDrawings),
                       [](const StrokeDrawing& row) { return tool::ofMark(row.kind) != nullptr; });
}
static_assert(drawsEveryMarkKind(), "a mark kind of the tool table has no drawer on the overlay, or a drawer no kind");

void fillPill(QPainter& painter, const OverlayRect& rect, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(qtRect(rect), radius, radius);
}

void drawHintPill(QPainter& painter, const HintPill& pill) {
    fillPill(painter, pill.rect, pill.cornerRadius, QColor::fromRgbF(panelGray, panelGray, panelGray, pill.fillAlpha));
    // A device's name may carry marks that reach past its line; they stay on
    // the pill, where the redraw area expects them.
    painter.save();
    painter.setClipRect(qtRect(pill.rect), Qt::IntersectClip);
    drawTextAt(painter, interfaceFont(pill.font), Qt::white, qtPoint(pill.textOrigin), qtString(pill.text));
    painter.restore();
}

// A 64-bit FNV-1a digest of what the cached layer shows.
class LayerKey {
public:
    LayerKey& add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 0x100000001b3ULL;
        }
        return *this;
    }
    LayerKey& add(double value) { return add(&value, sizeof value); }
    LayerKey& add(std::uint64_t value) { return add(&value, sizeof value); }
    LayerKey& add(const std::string& text) {
        add(static_cast<std::uint64_t>(text.size()));
        return add(text.data(), text.size());
    }
    template <typename T>
    LayerKey& add(const std::optional<T>& value) {
        add(static_cast<std::uint64_t>(value.has_value()));
        if (value) add(*value);
        return *this;
    }
    LayerKey& add(bool value) { return add(static_cast<std::uint64_t>(value)); }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

InkRenderer::InkRenderer(const Clock& clock) : clock_(clock), largeGlyphs_(std::make_shared<LargeGlyphs>()) {}

void InkRenderer::setScreenFrame(std::optional<QImage> frame) {
    if (frame && frame->isNull()) frame.reset();
    screenFrame_ = std::move(frame);
    ++screenFrameGeneration_;
    blurredFrame_.reset();
}

const QImage* InkRenderer::blurredFrame() {
    if (blurredFrame_) return &*blurredFrame_;
    if (!screenFrame_) return nullptr;
    const QImage source = screenFrame_->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    RgbaImage pixels(source.width(), source.height());
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(pixels.at(0, y), source.constScanLine(y), static_cast<std::size_t>(source.width()) * 4);
    const BlurredBackdrop backdrop = blurredBackdrop(pixels, spotlightBlurRadius);
    // The blur is painted as a repeating brush; a border of repeated edge
    // pixels keeps the smooth sampling at the screen's edges from reaching
    // round to the opposite side.
    const int pad = blurPadding;
    const int w = backdrop.image.width;
    const int h = backdrop.image.height;
    QImage blurred(w + 2 * pad, h + 2 * pad, QImage::Format_RGBA8888_Premultiplied);
    if (blurred.isNull()) return nullptr;
    for (int y = 0; y < blurred.height(); ++y) {
        const int sy = std::clamp(y - pad, 0, h - 1);
        std::uint8_t* line = blurred.scanLine(y);
        for (int x = 0; x < blurred.width(); ++x)
            std::memcpy(line + static_cast<std::size_t>(x) * 4, backdrop.image.at(std::clamp(x - pad, 0, w - 1), sy),
                        4);
    }
    blurredFrame_ = std::move(blurred);
    return &*blurredFrame_;
}

void InkRenderer::retainPlayback(const std::vector<InkStroke>& drafts) {
    std::unordered_set<std::string> ids;
    for (const InkStroke& stroke : model_->strokes()) ids.insert(stroke.id);
    for (const InkStroke& stroke : drafts) ids.insert(stroke.id);
    playback_.retain(ids);
}

void InkRenderer::render(QPainter& painter, QSizeF bounds, SpotlightLayer spotlight, const QImage* background,
                         LiveEffects live) {
    if (!model_ || bounds.isEmpty()) return;
    const std::vector<InkStroke> drafts = model_->allDrafts();
    if (live == LiveEffects::on) retainPlayback(drafts);

    std::optional<LayerState> layer;
    if (live == LiveEffects::on && !background && layerCache_ == LayerCache::on)
        layer = prepareLayer(painter, bounds, clock_.now(), clock_.uptime());
    if (layer && layer->drawn) painter.drawImage(QPointF(0, 0), layer_->image);
    drawCanvas(painter, bounds, spotlight, background, live, drafts,
               layer && layer->drawn ? std::optional<std::size_t>(layer->prefix) : std::nullopt);
}

void InkRenderer::drawCanvas(QPainter& painter, QSizeF bounds, SpotlightLayer spotlight, const QImage* background,
                             LiveEffects live, const std::vector<InkStroke>& drafts,
                             std::optional<std::size_t> layerPrefix) {
    const DrawingModel& model = *model_;
    const double uptime = clock_.uptime();
    const double now = clock_.now();

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.setClipRect(QRectF(QPointF(0, 0), bounds), Qt::IntersectClip);
    const ZoomTransform zoom = ZoomTransform::of(model.zoom(), {bounds.width(), bounds.height()});
    painter.translate(zoom.dx, zoom.dy);
    painter.scale(zoom.scale, zoom.scale);
    if (!layerPrefix) {
        drawBackdrop(painter, bounds, background, zoom.scale);
        drawPlacedImage(painter, bounds);
    }

    auto draw = [&](const InkStroke& stroke, std::uint64_t stamp) {
        if (tool::leavesTrail(stroke.tool)) return;
        if (live == LiveEffects::on) {
            const RemoteInkPlayback::Displayed shown = playback_.displayed(stroke, uptime);
            // A stroke cut short by its reveal is not the one whose
            // smoothing is kept.
            drawStroke(painter, shown.stroke(), bounds, now, shown.isCut() ? 0 : stamp);
        } else {
            drawStroke(painter, stroke, bounds, now, stamp);
        }
    };
    const std::vector<InkStroke>& strokes = model.strokes();
    for (std::size_t i = layerPrefix.value_or(0); i < strokes.size(); ++i) draw(strokes[i], model.strokeStamp(i));
    for (const InkStroke& stroke : drafts) draw(stroke, 0);
    painter.restore();

    if (spotlight == SpotlightLayer::drawn && model.spotlight().enabled) drawSpotlight(painter, bounds);
    if (live == LiveEffects::on && !lasers_.isEmpty()) drawLasers(painter, bounds);
}

std::optional<InkRenderer::LayerState> InkRenderer::prepareLayer(QPainter& painter, QSizeF bounds, double now,
                                                                 double uptime) {
    // The layer is made in device pixels, so only a painter that draws the
    // view unrotated at one uniform pixel ratio can take it as it is.
    const QTransform device = painter.deviceTransform();
    if (!painter.transform().isIdentity() || device.type() > QTransform::TxScale || device.m11() != device.m22() ||
        !(device.m11() > 0))
        return std::nullopt;
    const double ratio = device.m11();
    const DrawingModel& model = *model_;
    const std::vector<InkStroke>& strokes = model.strokes();

    // The settled strokes: up to the first one that fades or is still being
    // revealed, which must be drawn live and in order.
    std::size_t prefix = 0;
    for (; prefix < strokes.size(); ++prefix) {
        const InkStroke& stroke = strokes[prefix];
        if (tool::leavesTrail(stroke.tool)) continue;
        if (fadeAlpha(stroke.expiresAt, now) < 1 || playback_.displayed(stroke, uptime).isCut()) break;
    }
    const bool framed = model.board().empty() && model.zoom().scale > 1 && screenFrame_.has_value();
    std::shared_ptr<const RgbaImage> placed;
    if (model.image() && images_) placed = images_->image(model.image()->id);
    if (prefix == 0 && !boardColor(model.board()) && !framed && !placed) {
        if (layer_) {
            layer_.reset();
            layerDamage_.addEverything();
        }
        return LayerState{0, false};
    }

    LayerKey key;
    key.add(bounds.width()).add(bounds.height()).add(ratio);
    key.add(model.zoom().scale).add(model.zoom().x).add(model.zoom().y).add(model.board());
    key.add(framed ? screenFrameGeneration_ : 0);
    if (placed) {
        key.add(reinterpret_cast<std::uintptr_t>(placed.get()));
        key.add(model.image()->x).add(model.image()->y).add(model.image()->zoom).add(model.image()->rotation);
    }
    // A stroke's stamp changes with anything of it that shows; the expiry
    // does not show while the stroke is opaque, and a stroke that fades is
    // never in the layer.
    std::vector<std::uint64_t> stamps(prefix);
    for (std::size_t i = 0; i < prefix; ++i) stamps[i] = model.strokeStamp(i);

    const int width = static_cast<int>(std::ceil(bounds.width() * ratio));
    const int height = static_cast<int>(std::ceil(bounds.height() * ratio));
    const ZoomTransform zoom = ZoomTransform::of(model.zoom(), {bounds.width(), bounds.height()});
    auto begin = [&](QPainter& layer) {
        layer.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        layer.setClipRect(QRectF(QPointF(0, 0), bounds));
        layer.translate(zoom.dx, zoom.dy);
        layer.scale(zoom.scale, zoom.scale);
    };

    if (layer_ && layer_->key == key.value() && layer_->image.width() == width && layer_->image.height() == height &&
        updateLayer(stamps, bounds, now))
        return LayerState{prefix, true};

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    pruneSmoothing();
    {
        QPainter layer(&image);
        begin(layer);
        drawBackdrop(layer, bounds, nullptr, zoom.scale);
        drawPlacedImage(layer, bounds);
        for (std::size_t i = 0; i < prefix; ++i)
            if (!tool::leavesTrail(strokes[i].tool)) drawStroke(layer, strokes[i], bounds, now, stamps[i]);
    }
    std::vector<std::optional<InkFootprint>> footprints(prefix);
    for (std::size_t i = 0; i < prefix; ++i) footprints[i] = layerFootprint(strokes[i], bounds, stamps[i]);
    layer_ = Layer{std::move(image), key.value(), std::move(stamps), std::move(footprints)};
    layerDamage_.addEverything();
    ++layerBuilds_;
    return LayerState{prefix, true};
}

const std::vector<InkPoint>* InkRenderer::keptSmoothing(const InkStroke& stroke, std::uint64_t stamp) {
    if (!drawsSmoothed(stroke)) return nullptr;
    auto [entry, made] = smoothed_.try_emplace(stamp);
    if (made) entry->second = stabilizedPoints(stroke.points, stroke.smoothing);
    return &entry->second;
}

void InkRenderer::pruneSmoothing() {
    const DrawingModel& model = *model_;
    std::unordered_set<std::uint64_t> present;
    for (std::size_t i = 0; i < model.strokes().size(); ++i) present.insert(model.strokeStamp(i));
    std::erase_if(smoothed_, [&](const auto& entry) { return !present.contains(entry.first); });
}

bool InkRenderer::updateLayer(const std::vector<std::uint64_t>& stamps, QSizeF bounds, double now) {
    // Strokes come and go without the layer being drawn anew (the oldest
    // pushed out by each new one): their smoothing goes with them in bulk.
    if (smoothed_.size() > 2 * model_->strokes().size() + 32) pruneSmoothing();
    std::optional<LayerChange> change = layerChange(stamps, bounds);
    if (!change) return false;
    const ZoomTransform zoom = ZoomTransform::of(model_->zoom(), {bounds.width(), bounds.height()});
    repairLayer(*change, stamps, bounds, now, zoom);
    drawAppended(*change, stamps, bounds, now, zoom);
    layer_->stamps = stamps;
    layer_->footprints = std::move(change->footprints);
    return true;
}

std::optional<InkRenderer::LayerChange> InkRenderer::layerChange(const std::vector<std::uint64_t>& stamps,
                                                                 QSizeF bounds) {
    const std::vector<InkStroke>& strokes = model_->strokes();
    const std::vector<std::uint64_t>& held = layer_->stamps;
    std::unordered_map<std::uint64_t, std::size_t> wanted;
    for (std::size_t j = 0; j < stamps.size(); ++j) wanted.emplace(stamps[j], j);

    // What went away, and whether the strokes that stay kept their order.
    LayerChange change;
    std::vector<std::optional<std::size_t>> heldAt(stamps.size());
    std::optional<std::size_t> lastKept;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto found = wanted.find(held[i]);
        if (found == wanted.end()) {
            change.repair.add(layer_->footprints[i]);
            continue;
        }
        if (lastKept && found->second < *lastKept) return std::nullopt;
        lastKept = found->second;
        heldAt[found->second] = i;
    }
    // Strokes after the last one kept are drawn over the layer; any that came
    // in between are repaired like the ones that went.
    change.appended = lastKept ? *lastKept + 1 : 0;
    change.footprints.resize(stamps.size());
    for (std::size_t j = 0; j < stamps.size(); ++j) {
        if (heldAt[j]) {
            change.footprints[j] = std::move(layer_->footprints[*heldAt[j]]);
            continue;
        }
        change.footprints[j] = layerFootprint(strokes[j], bounds, stamps[j]);
        if (j < change.appended) change.repair.add(change.footprints[j]);
    }
    if (change.repair.whole()) return std::nullopt;
    return change;
}

namespace {

// The painter of the layer's strokes: in view units after the zoom, within
// the bounds and whatever clip the painter already has.
void paintZoomed(QPainter& layer, QSizeF bounds, const ZoomTransform& zoom) {
    layer.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    layer.setClipRect(QRectF(QPointF(0, 0), bounds), Qt::IntersectClip);
    layer.translate(zoom.dx, zoom.dy);
    layer.scale(zoom.scale, zoom.scale);
}

}  // namespace

void InkRenderer::repairLayer(const LayerChange& change, const std::vector<std::uint64_t>& stamps, QSizeF bounds,
                              double now, const ZoomTransform& zoom) {
    // Whole device pixels along what went, so the pixels redrawn come out as
    // a full redraw would make them; only the strokes with ink there are
    // drawn again.
    const double ratio = layer_->image.devicePixelRatio();
    const QRegion pixels = change.repair.devicePixels(ratio, layer_->image.rect());
    if (pixels.isEmpty()) return;
    const std::vector<InkStroke>& strokes = model_->strokes();
    const bool cleared = clearPixels(layer_->image, pixels);
    QPainter layer(&layer_->image);
    clipToPixels(layer, pixels, ratio);
    if (!cleared) {
        layer.setCompositionMode(QPainter::CompositionMode_Source);
        layer.fillRect(QRectF(QPointF(0, 0), bounds), Qt::transparent);
        layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    paintZoomed(layer, bounds, zoom);
    drawBackdrop(layer, bounds, nullptr, zoom.scale);
    drawPlacedImage(layer, bounds);
    const InkDamage redrawn = change.repair.covering(ratio, layer_->image.rect());
    std::vector<bool> runs;
    for (std::size_t j = 0; j < change.appended; ++j) {
        if (tool::leavesTrail(strokes[j].tool)) continue;
        const std::optional<InkFootprint>& footprint = change.footprints[j];
        if (!footprint) {
            drawStroke(layer, strokes[j], bounds, now, stamps[j]);
            continue;
        }
        if (!redrawn.touches(*footprint)) continue;
        // Of a long line, only the runs with ink there.
        runs.assign(footprint->parts.size(), false);
        for (std::size_t k = 0; k < runs.size(); ++k) runs[k] = redrawn.touches(footprint->parts[k]);
        const bool some = !runs.empty() && std::find(runs.begin(), runs.end(), false) != runs.end();
        drawStroke(layer, strokes[j], bounds, now, stamps[j], some ? &runs : nullptr, &redrawn);
    }
    layerDamage_.add(change.repair);
}

void InkRenderer::drawAppended(const LayerChange& change, const std::vector<std::uint64_t>& stamps, QSizeF bounds,
                               double now, const ZoomTransform& zoom) {
    if (change.appended >= stamps.size()) return;
    const std::vector<InkStroke>& strokes = model_->strokes();
    QPainter layer(&layer_->image);
    paintZoomed(layer, bounds, zoom);
    for (std::size_t j = change.appended; j < stamps.size(); ++j) {
        if (tool::leavesTrail(strokes[j].tool)) continue;
        drawStroke(layer, strokes[j], bounds, now, stamps[j]);
        layerDamage_.add(change.footprints[j]);
    }
}

void InkRenderer::drawBackdrop(QPainter& painter, QSizeF bounds, const QImage* background, double zoom) {
    const QRectF whole(QPointF(0, 0), bounds);
    if (const auto board = boardColor(model_->board())) {
        painter.fillRect(qtRect(boardFillRect({bounds.width(), bounds.height()})), qtColor(*board, 1));
    } else if (background && !background->isNull()) {
        painter.drawImage(whole, *background);
    } else if (zoom > 1 && screenFrame_) {
        painter.drawImage(whole, *screenFrame_);
    }
}

void InkRenderer::drawPlacedImage(QPainter& painter, QSizeF bounds) {
    if (!model_->image() || !images_) return;
    const ImagePlacement& placement = *model_->image();
    std::shared_ptr<const RgbaImage> pixels = images_->image(placement.id);
    if (!pixels || pixels->empty() ||
        pixels->pixels.size() < static_cast<std::size_t>(pixels->width) * pixels->height * 4)
        return;
    if (pixels != placedPixels_) {
        // Wraps the source's pixels without copying; the shared pointer kept
        // beside it keeps them alive.
        placedImage_ =
            QImage(pixels->pixels.data(), pixels->width, pixels->height, pixels->width * 4, QImage::Format_RGBA8888);
        placedPixels_ = std::move(pixels);
    }
    const OverlayRect r =
        placedImageRect({static_cast<double>(placedImage_.width()), static_cast<double>(placedImage_.height())},
                        placement, {bounds.width(), bounds.height()});
    painter.save();
    painter.translate(r.center().x, r.center().y);
    // Positive degrees turn clockwise on a y-down screen, as Qt's rotate does.
    painter.rotate(placement.rotation);
    painter.drawImage(QRectF(-r.width / 2, -r.height / 2, r.width, r.height), placedImage_);
    painter.restore();
}

void InkRenderer::drawStroke(QPainter& painter, const InkStroke& stroke, QSizeF bounds, double now, std::uint64_t stamp,
                             const std::vector<bool>* runs, const InkDamage* within) {
    const double opacity = fadeAlpha(stroke.expiresAt, now);
    if (opacity <= 0 || stroke.points.empty()) return;
    std::vector<InkPoint> ownSmoothing;
    const std::vector<InkPoint>* smoothed = &ownSmoothing;
    if (drawsSmoothed(stroke)) {
        if (stamp) {
            smoothed = keptSmoothing(stroke, stamp);
        } else {
            ownSmoothing = stabilizedPoints(stroke.points, stroke.smoothing);
        }
    }
    painter.save();
    painter.setOpacity(opacity);
    const SrgbColor ink = parseColor(stroke.color);
    const QColor color = qtColor(ink, 1);
    const double scale = drawingScale(bounds.width());
    const double width = stroke.width * scale;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(roundPen(color, width));
    SegmentFilter filter;
    if (runs && within) {
        filter = {runs, within, ZoomTransform::of(model_->zoom(), {bounds.width(), bounds.height()}),
                  lineReach(stroke, scale)};
    }
    drawingOf(stroke.tool)
        .draw({.painter = painter,
               .stroke = stroke,
               .bounds = bounds,
               .ink = ink,
               .color = color,
               .scale = scale,
               .opacity = opacity,
               .first = viewPointF(stroke.points.front(), bounds),
               .last = viewPointF(stroke.points.back(), bounds),
               .smoothed = *smoothed,
               .filter = filter.runs ? &filter : nullptr,
               .glyphs = *largeGlyphs_});
    painter.restore();
}

void InkRenderer::drawSpotlight(QPainter& painter, QSizeF bounds) {
    const Spotlight& spot = model_->spotlight();
    const OverlaySize size{bounds.width(), bounds.height()};
    // The outside of the hole as one even-odd path: filling it is
    // antialiased, where a clip path would leave a jagged edge.
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(QRectF(QPointF(0, 0), bounds));
    const QRectF hole = qtRect(spotlightRect(spot, size));
    if (spotlightHole(spot) == SpotlightHole::ellipse)
        outside.addEllipse(hole);
    else
        outside.addRect(hole);

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (spotlightEffect(spot, model_->board(), hasScreenFrame()) == SpotlightEffect::blur) {
        // The blurred screen follows the zoom, like the screen it stands for.
        if (const QImage* blurred = blurredFrame()) {
            const ZoomTransform zoom = ZoomTransform::of(model_->zoom(), size);
            QTransform transform;
            transform.translate(zoom.dx, zoom.dy);
            transform.scale(zoom.scale, zoom.scale);
            const int pad = blurPadding;
            transform.scale(bounds.width() / (blurred->width() - 2 * pad),
                            bounds.height() / (blurred->height() - 2 * pad));
            transform.translate(-pad, -pad);
            QBrush brush(*blurred);
            brush.setTransform(transform);
            painter.fillPath(outside, brush);
        }
    } else {
        painter.fillPath(outside, QColor::fromRgbF(0, 0, 0, spotlightDimAlpha));
    }
    painter.restore();
}

void InkRenderer::drawLasers(QPainter& painter, QSizeF bounds) {
    const double uptime = clock_.uptime();
    const ZoomTransform zoom = ZoomTransform::of(model_->zoom(), {bounds.width(), bounds.height()});
    const double scale = drawingScale(bounds.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(zoom.dx, zoom.dy);
    painter.scale(zoom.scale, zoom.scale);
    for (const auto& laser : lasers_.trails()) {
        // A named reference, not a structured binding: the lambda below
        // captures it, which clang 14 cannot do with a binding.
        const auto& trail = laser.second;
        const SrgbColor ink = parseColor(trail.color);
        const double r0 = laserBaseRadius(trail.width, scale);
        const std::size_t count = trail.points.size() + 1;
        auto entry = [&](std::size_t j) {
            return j < trail.points.size() ? viewPointF(trail.points[j].point, bounds) : viewPointF(trail.dot, bounds);
        };
        painter.setBrush(Qt::NoBrush);
        for (std::size_t j = 1; j < count; ++j) {
            const double age = j < trail.points.size() ? uptime - trail.points[j].at : 0;
            const auto style = laserSegmentStyle(age, r0);
            if (!style) continue;
            painter.setPen(roundPen(qtColor(ink, style->alpha), style->width));
            painter.drawLine(entry(j - 1), entry(j));
        }
        const auto dot = laserDot(trail.endedAt, uptime, r0);
        if (!dot) continue;
        const QPointF centre = viewPointF(trail.dot, bounds);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qtColor(ink, dot->haloAlpha));
        painter.drawEllipse(centre, dot->haloRadius, dot->haloRadius);
        painter.setBrush(qtColor(ink, dot->coreAlpha));
        painter.drawEllipse(centre, dot->coreRadius, dot->coreRadius);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, dot->highlightAlpha));
        painter.drawEllipse(centre, dot->highlightRadius, dot->highlightRadius);
    }
    painter.restore();
}

OverlayRedrawScheduler::FrameNeeds InkRenderer::paint(QPainter& painter, QSizeF bounds) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(0, 0), bounds), Qt::transparent);
    painter.restore();
    render(painter, bounds, SpotlightLayer::drawn, nullptr, LiveEffects::on);
    if (!model_) return {};
    drawOverlayInfo(painter, bounds);
    return frameNeeds();
}

OverlayRedrawScheduler::FrameNeeds InkRenderer::frameNeeds() const {
    if (!model_) return {};
    return {topHintRedrawDelay(hintState(), clock_.now()), model_->timer().has_value()};
}

OverlayHintState InkRenderer::hintState() const {
    OverlayHintState state;
    state.board = model_->board();
    state.mouseTool = view_.mouseTool;
    state.boardHintUntil = view_.boardHintUntil;
    state.mouseHintUntil = view_.mouseHintUntil;
    state.zoomHint = view_.zoomHint;
    state.zoomScale = model_->zoom().scale;
    state.showsParticipants = view_.showsParticipants;
    state.participantsShownUntil = view_.participantsShownUntil;
    state.participantLines = view_.participantLines;
    return state;
}

InkRenderer::FrameUpdate InkRenderer::paintFrame(QImage& frame, QSizeF bounds) {
    FrameUpdate update;
    // Beginning detaches an image shared with a copy, so the pixels looked
    // at below are the ones painted.
    QPainter painter(&frame);
    if (!painter.isActive()) return update;
    const double ratio = frame.devicePixelRatio();
    // The upper half of the cache key names the pixel buffer (a new image or
    // a detached copy gets a new one; memory can be reused, names are not).
    const qint64 buffer = frame.cacheKey() >> 32;
    const bool sameImage =
        buffer == frameBuffer_ && frame.size() == frameSize_ && ratio == frameRatio_ && bounds == frameBounds_;
    frameBuffer_ = buffer;
    frameSize_ = frame.size();
    frameRatio_ = ratio;
    frameBounds_ = bounds;

    std::vector<InkStroke> drafts;
    std::optional<LayerState> layer;
    InkDamage live = InkDamage::everything();
    if (model_ && !bounds.isEmpty()) {
        drafts = model_->allDrafts();
        retainPlayback(drafts);
        if (layerCache_ == LayerCache::on) layer = prepareLayer(painter, bounds, clock_.now(), clock_.uptime());
        if (layer) live = liveArea(bounds, drafts, layer->drawn ? std::optional(layer->prefix) : std::nullopt);
    }

    InkDamage dirty = live;
    dirty.add(frameLive_);
    dirty.add(layerDamage_);
    if (!sameImage || !layer) dirty.addEverything();
    frameLive_ = std::move(live);
    layerDamage_ = {};

    const QRegion changed = dirty.devicePixels(ratio, frame.rect()).intersected(frame.rect());
    update.needs = frameNeeds();
    if (changed.isEmpty()) return update;
    update.changedPixels = changed;
    update.changed = changed.boundingRect();

    clipToPixels(painter, changed, ratio);
    const bool copied = layer && layer->drawn ? copyPixels(frame, layer_->image, changed) : clearPixels(frame, changed);
    if (!copied) {
        const QRectF all(QPointF(0, 0), bounds);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (layer && layer->drawn)
            painter.drawImage(all, layer_->image, QRectF(layer_->image.rect()));
        else
            painter.fillRect(all, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!model_ || bounds.isEmpty()) return update;
    drawCanvas(painter, bounds, SpotlightLayer::drawn, nullptr, LiveEffects::on, drafts,
               layer && layer->drawn ? std::optional<std::size_t>(layer->prefix) : std::nullopt);
    drawOverlayInfo(painter, bounds);
    return update;
}

std::optional<QRectF> InkRenderer::strokeArea(const InkStroke& stroke, QSizeF bounds) const {
    if (stroke.points.empty() || tool::leavesTrail(stroke.tool)) return QRectF();
    // Text runs as far as its glyphs do, and a badge's label may be wider
    // than its disc.
    const ToolShape shape = tool::shapeOf(stroke.tool);
    if (shape == ToolShape::textBox || shape == ToolShape::badge) return std::nullopt;
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    for (const InkPoint& p : stroke.points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const double scale = drawingScale(bounds.width());
    // Half the widest line a tool draws (a highlighter is three widths
    // wide), an arrow's head, and a pixel of antialiasing.
    double margin = 1.5 * std::abs(stroke.width) * scale + 2;
    if (drawingOf(stroke.tool).reach == MarkReach::arrowHead)
        margin += std::max(15 * scale, 3 * std::abs(stroke.width) * scale);
    const ZoomTransform zoom = ZoomTransform::of(model_->zoom(), {bounds.width(), bounds.height()});
    const OverlayPoint a = zoom.map({left * bounds.width(), top * bounds.height()});
    const OverlayPoint b = zoom.map({right * bounds.width(), bottom * bounds.height()});
    const double m = margin * zoom.scale;
    const QRectF area(QPointF(a.x - m, a.y - m), QPointF(b.x + m, b.y + m));
    if (!std::isfinite(area.left()) || !std::isfinite(area.top()) || !std::isfinite(area.right()) ||
        !std::isfinite(area.bottom()))
        return std::nullopt;
    return area;
}

std::optional<InkFootprint> InkRenderer::layerFootprint(const InkStroke& stroke, QSizeF bounds, std::uint64_t stamp) {
    const std::optional<QRectF> area = strokeArea(stroke, bounds);
    if (!area) return std::nullopt;
    InkFootprint footprint{*area, {}};
    if (area->isEmpty() || tool::shapeOf(stroke.tool) != ToolShape::path) return footprint;
    // The points the line is drawn through. A curve through stabilised
    // points starts halfway from the point before its control point, so
    // each run's box takes in the point before it too.
    const std::vector<InkPoint>* smoothed = keptSmoothing(stroke, stamp);
    const std::vector<InkPoint>& path = smoothed ? *smoothed : stroke.points;
    // A short stroke is its box; a long one gets at most 64 boxes.
    if (path.size() < 2 * shortestRun) return footprint;
    const std::size_t run = runLength(path.size());

    // As strokeArea, for each run, but widened only as far as the line's ink
    // reaches.
    const double scale = drawingScale(bounds.width());
    const ZoomTransform zoom = ZoomTransform::of(model_->zoom(), {bounds.width(), bounds.height()});
    const double m = lineReach(stroke, scale) * zoom.scale;
    for (std::size_t start = 0; start + 1 < path.size(); start += run) {
        const std::size_t end = std::min(start + run, path.size() - 1);
        double left = std::numeric_limits<double>::infinity();
        double top = left;
        double right = -left;
        double bottom = -left;
        auto take = [&](const InkPoint& p) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        };
        for (std::size_t i = start == 0 ? 0 : start - 1; i <= end; ++i) take(path[i]);
        // The line starts and ends at the stroke's own first and last points.
        if (start == 0) take(stroke.points.front());
        if (end == path.size() - 1) take(stroke.points.back());
        const OverlayPoint a = zoom.map({left * bounds.width(), top * bounds.height()});
        const OverlayPoint b = zoom.map({right * bounds.width(), bottom * bounds.height()});
        footprint.parts.emplace_back(QPointF(a.x - m, a.y - m), QPointF(b.x + m, b.y + m));
    }
    return footprint;
}

InkDamage InkRenderer::liveArea(QSizeF bounds, const std::vector<InkStroke>& drafts,
                                std::optional<std::size_t> layerPrefix) {
    InkDamage area;
    const DrawingModel& model = *model_;
    // The dimmed or blurred surroundings cover everything.
    if (model.spotlight().enabled) return InkDamage::everything();
    if (!layerPrefix) {
        // Without a layer the backdrop is drawn live; it is empty unless a
        // board, a magnified screen or a placed image is there, which would
        // have made a layer.
        if (boardColor(model.board()) || model.image()) return InkDamage::everything();
    }
    auto add = [&](const InkStroke& stroke) {
        const std::optional<QRectF> box = strokeArea(stroke, bounds);
        if (box)
            area.add(*box);
        else
            area.addEverything();
    };
    const std::vector<InkStroke>& strokes = model.strokes();
    for (std::size_t i = layerPrefix.value_or(0); i < strokes.size() && !area.whole(); ++i) add(strokes[i]);
    for (const InkStroke& stroke : drafts) add(stroke);
    if (area.whole()) return area;

    const ZoomTransform zoom = ZoomTransform::of(model.zoom(), {bounds.width(), bounds.height()});
    const double scale = drawingScale(bounds.width());
    for (const auto& [id, trail] : lasers_.trails()) {
        // The halo around the dot is the widest thing a laser draws.
        const double m = (2.2 * laserBaseRadius(trail.width, scale) + 2) * zoom.scale;
        // Each line of the trail, from one point to the next and on to the dot.
        std::optional<OverlayPoint> previous;
        auto add = [&](const InkPoint& p) {
            const OverlayPoint v = zoom.map({p.x * bounds.width(), p.y * bounds.height()});
            const OverlayPoint from = previous.value_or(v);
            area.add(QRectF(QPointF(std::min(from.x, v.x) - m, std::min(from.y, v.y) - m),
                            QPointF(std::max(from.x, v.x) + m, std::max(from.y, v.y) + m)));
            previous = v;
        };
        for (const auto& point : trail.points) add(point.point);
        add(trail.dot);
    }

    const OverlayHintState state = hintState();
    const double now = clock_.now();
    const OverlaySize size{bounds.width(), bounds.height()};
    auto pill = [&](const OverlayRect& rect) { area.add(qtRect(rect).adjusted(-2, -2, 2, 2)); };
    if (const auto card = deviceCard(state, now, bounds.width(), view_.topInset, measurer_)) {
        pill(card->rect);
        pill(card->textRect);
    }
    if (const auto hint = zoomHint(state, size, measurer_)) pill(hint->rect);
    if (const auto countdown =
            countdownPill(model.timer(), now, size, {view_.topInset, view_.bottomInset}, measurer_)) {
        pill(countdown->rect);
        if (countdown->ring) {
            const double w = countdown->ringWidth;
            area.add(qtRect(*countdown->ring).adjusted(-w - 2, -w - 2, w + 2, w + 2));
        }
    }
    if (const auto hint = boardHint(state, now, bounds.width(), view_.topInset, measurer_)) pill(hint->rect);
    if (const auto hint = mouseHint(state, now, bounds.width(), view_.topInset, measurer_)) pill(hint->rect);
    return area;
}

void InkRenderer::drawOverlayInfo(QPainter& painter, QSizeF bounds) {
    const double now = clock_.now();
    const double width = bounds.width();
    const OverlayHintState state = hintState();

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (const auto card = deviceCard(state, now, width, view_.topInset, measurer_)) {
        fillPill(painter, card->rect, card->cornerRadius,
                 QColor::fromRgbF(panelGray, panelGray, panelGray, card->fillAlpha));
        painter.save();
        painter.setPen(Qt::white);
        // Names the devices chose stay on the card, marks and all.
        painter.setClipRect(qtRect(card->rect), Qt::IntersectClip);
        drawWrappedText(&painter, qtString(card->text), interfaceFont(card->font), card->textRect.x, card->textRect.y,
                        deviceCardTextWidth, card->textRect.height, card->lineSpacing);
        painter.restore();
    }
    if (const auto pill = zoomHint(state, {bounds.width(), bounds.height()}, measurer_)) drawHintPill(painter, *pill);
    if (const auto pill = countdownPill(model_->timer(), now, {bounds.width(), bounds.height()},
                                        {view_.topInset, view_.bottomInset}, measurer_)) {
        fillPill(painter, pill->rect, pill->cornerRadius, qtColor(pill->fill, 1));
        if (pill->ring) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(qtColor(countdownCoral, 1), pill->ringWidth));
            painter.drawRoundedRect(qtRect(*pill->ring), pill->ringRadius, pill->ringRadius);
        }
        drawTextAt(painter, interfaceFont(pill->font), Qt::white, qtPoint(pill->textOrigin), qtString(pill->text));
    }
    if (const auto pill = boardHint(state, now, width, view_.topInset, measurer_)) drawHintPill(painter, *pill);
    if (const auto pill = mouseHint(state, now, width, view_.topInset, measurer_)) drawHintPill(painter, *pill);
    painter.restore();
}

QImage InkRenderer::snapshot(QSizeF bounds, int width, SpotlightLayer spotlight, const QImage* background) {
    const std::optional<int> height = snapshotPixelHeight({bounds.width(), bounds.height()}, width);
    if (!height) return {};
    QImage image(width, *height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(width / bounds.width(), *height / bounds.height());
    render(painter, bounds, spotlight, background, LiveEffects::off);
    return image;
}

void InkRenderer::modelChanged() {
    if (!model_) return;
    retainPlayback(model_->allDrafts());
}

QImage InkRenderer::paintImage(QSizeF bounds, double devicePixelRatio) {
    const int w = static_cast<int>(std::ceil(bounds.width() * devicePixelRatio));
    const int h = static_cast<int>(std::ceil(bounds.height() * devicePixelRatio));
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, bounds);
    return image;
}

}  // namespace vel
