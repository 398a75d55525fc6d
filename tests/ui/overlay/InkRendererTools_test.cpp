#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <functional>

#include "OverlayRenderFixture.h"
#include "drawing/OverlayGeometry.h"
#include "ui/overlay/FontMapping.h"

namespace vel::test {
namespace {

struct Probe {
    double x, y;
    std::optional<Rgba> color;  // nothing: transparent
};

struct ToolCase {
    std::string name;
    std::function<InkStroke(OverlayRenderTest&)> make;
    std::vector<Probe> probes;
};

class ToolRenderTest : public OverlayRenderTest {
public:
    using OverlayRenderTest::stroke;
};

TEST_F(ToolRenderTest, EveryToolDrawsItsShape) {
    const std::vector<ToolCase> cases = {
        {"pen segments of full pressure",
         [](auto& t) {
             return t.stroke("pen", "#ff0000", 10, {px(100, 450), px(300, 450)});
         },
         {{200, 450, red}, {200, 454, red}, {200, 458, std::nullopt}, {90, 450, std::nullopt}}},
        {"pen segment width follows the pressure",
         // 10 × (0.1 × 0.65 + 0.35) = 4.15 wide.
         [](auto& t) {
             return t.stroke("pen", "#ff0000", 10, {px(100, 450), px(300, 450, 0.1)});
         },
         {{200, 450, red}, {200, 454, std::nullopt}}},
        {"two points stay segments even when smooth",
         [](auto& t) {
             auto s = t.stroke("pen", "#ff0000", 10, {px(100, 450), px(300, 450, 0.1)});
             s.smooth = true;
             return s;
         },
         {{200, 450, red}, {200, 454, std::nullopt}}},
        {"a one-point pen is a round dot",
         [](auto& t) { return t.stroke("pen", "#0000ff", 20, {px(500, 500)}); },
         {{500, 500, blue}, {507, 500, blue}, {500, 493, blue}, {508, 508, std::nullopt}, {513, 500, std::nullopt}}},
        {"smoothing rounds a sharp corner off",
         [](auto& t) {
             std::vector<InkPoint> points;
             for (int i = 0; i <= 20; ++i) points.push_back(px(300 + 10 * i, 600 - 10 * i));
             for (int i = 1; i <= 20; ++i) points.push_back(px(500 + 10 * i, 400 + 10 * i));
             auto s = t.stroke("pen", "#ff0000", 4, points);
             s.smooth = true;
             s.smoothing = 10;
             return s;
         },
         // The corner tip at (500, 400) is cut; the ends stay where they were.
         {{500, 400, std::nullopt}, {300, 600, red}, {700, 600, red}}},
        {"unsmoothed, the same corner is sharp",
         [](auto& t) {
             std::vector<InkPoint> points;
             for (int i = 0; i <= 20; ++i) points.push_back(px(300 + 10 * i, 600 - 10 * i));
             for (int i = 1; i <= 20; ++i) points.push_back(px(500 + 10 * i, 400 + 10 * i));
             return t.stroke("pen", "#ff0000", 4, points);
         },
         {{500, 401, red}}},
        {"highlighter is wide and translucent",
         [](auto& t) {
             return t.stroke("highlighter", "#ff0000", 10, {px(100, 300), px(400, 300)});
         },
         // Three times the width: 30 wide; alpha 0.4.
         {{250, 300, Rgba{255, 0, 0, 102}}, {250, 313, Rgba{255, 0, 0, 102}}, {250, 318, std::nullopt}}},
        {"a one-point highlighter is a dot",
         [](auto& t) { return t.stroke("highlighter", "#ff0000", 10, {px(600, 300)}); },
         {{600, 300, Rgba{255, 0, 0, 102}}, {600, 312, Rgba{255, 0, 0, 102}}, {600, 318, std::nullopt}}},
        {"rectangle outlines the span of first and last point",
         [](auto& t) {
             return t.stroke("rectangle", "#0000ff", 6, {px(600, 500), px(300, 600), px(200, 200)});
         },
         // The middle point plays no part: the corners are (200, 200) and (600, 500).
         {{400, 200, blue},
          {600, 350, blue},
          {200, 350, blue},
          {400, 500, blue},
          {400, 350, std::nullopt},
          {300, 600, std::nullopt}}},
        {"ellipse is inscribed in the span",
         [](auto& t) {
             return t.stroke("ellipse", "#0000ff", 6, {px(200, 200), px(600, 500)});
         },
         {{400, 200, blue}, {200, 350, blue}, {203, 203, std::nullopt}, {400, 350, std::nullopt}}},
        {"line joins first and last point",
         [](auto& t) {
             return t.stroke("line", "#0000ff", 6, {px(100, 100), px(700, 800), px(300, 100)});
         },
         // The middle point plays no part.
         {{200, 100, blue}, {300, 100, blue}, {400, 100, std::nullopt}, {400, 450, std::nullopt}}},
        {"arrow has a head at the last point",
         [](auto& t) {
             return t.stroke("arrow", "#0000ff", 4, {px(100, 700), px(400, 700)});
         },
         // Head length max(15, 12) = 15 at ±0.5 rad: its lines end near (386.8, 707.2) and (386.8, 692.8).
         {{250, 700, blue}, {388, 706.5, blue}, {388, 693.5, blue}, {380, 712, std::nullopt}}},
        {"a laser in the model is never drawn as a stroke",
         [](auto& t) {
             return t.stroke("laser", "#ff0000", 10, {px(100, 450), px(300, 450)});
         },
         {{200, 450, std::nullopt}}},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearDrawing();
        add(c.make(*this));
        frame();
        for (const Probe& p : c.probes) {
            if (p.color)
                EXPECT_TRUE(near(at(p.x, p.y), *p.color, 4)) << "at " << p.x << "," << p.y;
            else
                EXPECT_TRUE(clear(at(p.x, p.y))) << "at " << p.x << "," << p.y;
        }
    }
}

TEST_F(ToolRenderTest, AnUnknownToolNeverReachesTheOverlay) {
    // A device that names a tool the table lacks is refused at "begin", so
    // the overlay never has to guess how to draw it.
    EXPECT_FALSE(draw(model, clock, stroke("marker", "#ff0000", 10, {px(100, 450), px(300, 450)})));
    frame();
    EXPECT_TRUE(clear(at(200, 450)));
}

TEST_F(ToolRenderTest, ArrowShorterThanAPointHasNoHead) {
    add(stroke("arrow", "#0000ff", 20, {px(500, 500), px(500.5, 500)}));
    frame();
    // The shaft with round caps is a dot of radius 10; a head would reach
    // max(15, 60) = 60 back from the tip.
    EXPECT_TRUE(near(at(500, 500), blue));
    EXPECT_TRUE(clear(at(460, 480)));
    EXPECT_TRUE(clear(at(460, 520)));
}

TEST_F(ToolRenderTest, StepDiscRingAndLabelInk) {
    struct Case {
        std::string color;
        std::string label;
        Rgba fill;
        bool darkLabel;
    };
    for (const Case& c :
         {Case{"#ffe066", "1", {255, 224, 102, 255}, true}, Case{"#1e88e5", "7", {30, 136, 229, 255}, false},
          Case{"#1e88e5", "123", {30, 136, 229, 255}, false}}) {
        SCOPED_TRACE(c.color + " " + c.label);
        clearDrawing();
        // Radius (5 × 1.2 + 14) = 20 around the last point.
        auto s = stroke("step", c.color, 5, {px(100, 100), px(700, 400)});
        s.text = c.label;
        add(s);
        frame();
        // The fill just inside the ring, clear of the label.
        EXPECT_TRUE(near(at(700, 400 + 16), c.fill, 6));
        // The white ring on the circle.
        const Rgba ring = at(700 + 20, 400);
        EXPECT_GT(ring.r, 200);
        EXPECT_GT(ring.g, 200);
        EXPECT_GT(ring.b, 200);
        EXPECT_TRUE(clear(at(700 + 25, 400)));
        EXPECT_TRUE(clear(at(100, 100)));
        // The label is drawn in its ink somewhere in the middle.
        int darkPixels = 0;
        int whitePixels = 0;
        for (int y = 388; y <= 412; ++y)
            for (int x = 688; x <= 712; ++x) {
                const Rgba p = at(x, y);
                if (p.r < 60 && p.g < 60 && p.b < 60) ++darkPixels;
                if (p.r > 235 && p.g > 235 && p.b > 235) ++whitePixels;
            }
        if (c.darkLabel) {
            EXPECT_GT(darkPixels, 5);
        } else {
            EXPECT_EQ(darkPixels, 0);
            EXPECT_GT(whitePixels, 5);
        }
    }
}

TEST_F(ToolRenderTest, TextUsesTheMappedFontAtItsLineHeight) {
    auto s = stroke("text", "#0000ff", 3, {px(200, 200)});
    s.text = "MMMM\nMMMM";
    s.fontName = "Menlo";
    s.fontSize = 40;
    add(s);
    frame();
    // Nothing above the origin or left of it; ink in both lines, the second
    // one a line height of 48 further down.
    int firstLine = 0, secondLine = 0, outside = 0;
    for (int y = 150; y < 320; ++y)
        for (int x = 150; x < 400; ++x) {
            const Rgba p = at(x, y);
            if (p.a == 0) continue;
            if (y < 200 || x < 200) ++outside;
            if (y >= 200 && y < 248) ++firstLine;
            if (y >= 248 && y < 296) ++secondLine;
            if (p.a > 200) {
                EXPECT_LT(p.r + p.g, 40) << x << "," << y;
                EXPECT_GT(p.b, 215) << x << "," << y;
            }
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(firstLine, 100);
    EXPECT_GT(secondLine, 100);
    // Four monospaced capitals of a 40 px DejaVu Sans Mono are about 4 × 24 wide.
    bool inkNearEnd = false;
    for (int y = 200; y < 248; ++y) inkNearEnd |= at(285, y).a > 0;
    EXPECT_TRUE(inkNearEnd);
    for (int y = 200; y < 248; ++y) EXPECT_TRUE(clear(at(310, y))) << y;
}

// Letters too large for Qt's glyph cache are drawn from pictures of their
// outlines, and only those that can show: what comes out is the text Qt's
// own drawText makes, underline included, out to the view's edge.
TEST_F(ToolRenderTest, LargeTextLooksAsQtDrawsIt) {
    const std::string text =
        "Wag \xC3\x85\xC3\xA9\xCC\x81\xCC\x82 WWWWWWWWWW\n\nfi\xE2\x80\x94\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    for (const bool underline : {false, true}) {
        SCOPED_TRACE(underline);
        clearDrawing();
        auto s = stroke("text", "#0000ff", 3, {px(100, 100)});
        s.text = text;
        s.fontSize = 144;
        s.underline = underline;
        add(s);
        frame();

        QImage reference(static_cast<int>(W), static_cast<int>(H), QImage::Format_ARGB32);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            const QFont font = strokeFont(std::nullopt, 144, false, false, underline);
            painter.setFont(font);
            painter.setPen(QColor(0, 0, 255));
            const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const double baseline =
                    100 + static_cast<double>(i + 1) * textLineHeight(144) - QFontMetricsF(font).descent();
                painter.drawText(QPointF(100, baseline), lines[i]);
            }
        }
        // Glyphs are placed on whole pixels, so an edge may lie a pixel
        // away from Qt's: each pixel is held to the reference around it.
        long long ink = 0, referenceInk = 0, inked = 0, apart = 0;
        for (int y = 1; y + 1 < reference.height(); ++y)
            for (int x = 1; x + 1 < reference.width(); ++x) {
                const int a = at(x, y).a;
                int least = 255, most = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int b = qAlpha(reference.pixel(x + dx, y + dy));
                        least = std::min(least, b);
                        most = std::max(most, b);
                    }
                ink += a;
                referenceInk += qAlpha(reference.pixel(x, y));
                if (qAlpha(reference.pixel(x, y)) > 0) ++inked;
                if (a > most + 48 || a < least - 48) ++apart;
            }
        ASSERT_GT(referenceInk, 0);
        EXPECT_NEAR(static_cast<double>(ink) / static_cast<double>(referenceInk), 1.0, 0.03);
        EXPECT_LT(apart * 200, inked) << apart << " pixels unlike any of the reference around them";
        // The first line runs past the view's right edge, and is drawn up to it.
        bool atTheEdge = false;
        for (int y = 100; y < 273; ++y) atTheEdge |= at(W - 2, y).a > 200;
        EXPECT_TRUE(atTheEdge);
    }
}

// An emoji in a text mark is drawn in its own colours from the colour emoji
// face, not as an empty box in the mark's ink, at a size Qt caches and at
// one drawn glyph by glyph.
TEST_F(ToolRenderTest, AnEmojiInATextMarkIsDrawnInColour) {
    for (const auto& [size, face] : {std::pair{40.0, "Helvetica"}, std::pair{144.0, "Helvetica"},
                                     std::pair{40.0, "Menlo"}, std::pair{40.0, "Georgia"}}) {
        SCOPED_TRACE(std::to_string(size) + " " + face);
        clearDrawing();
        auto s = stroke("text", "#0000ff", 3, {px(100, 100)});
        s.fontName = face;
        // A grinning face and a red heart.
        s.text = "\xF0\x9F\x98\x80\xE2\x9D\xA4\xEF\xB8\x8F";
        s.fontSize = size;
        add(s);
        frame();
        long long yellow = 0, red = 0, ink = 0;
        for (int y = 100; y < 100 + static_cast<int>(size * 1.3) && y < static_cast<int>(H); ++y)
            for (int x = 100; x < 100 + static_cast<int>(size * 2.6) && x < static_cast<int>(W); ++x) {
                const Rgba p = at(x, y);
                if (p.a < 200) continue;
                ++ink;
                if (p.r > 200 && p.g > 150 && p.b < 110) ++yellow;
                if (p.r > 180 && p.g < 80 && p.b < 80) ++red;
            }
        EXPECT_GT(ink, static_cast<long long>(size * size / 4)) << "hardly anything drawn";
        EXPECT_GT(yellow, static_cast<long long>(size * size / 8)) << "the face is not yellow";
        EXPECT_GT(red, static_cast<long long>(size * size / 20)) << "the heart is not red";
    }
}

TEST(FontMappingTest, MacNamesMapToInstalledFaces) {
    ensureGuiApplication();
    struct Case {
        std::optional<std::string> name;
        QString family;
        bool fixedPitch;
    };
    for (const Case& c : {Case{"Helvetica", "Liberation Sans", false}, Case{std::nullopt, "Liberation Sans", false},
                          Case{"Georgia", "DejaVu Serif", false}, Case{"Menlo", "DejaVu Sans Mono", true}}) {
        const QFont font = strokeFont(c.name, 30, false, false, false);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), c.family) << c.name.value_or("(none)");
        EXPECT_EQ(info.fixedPitch(), c.fixedPitch);
        EXPECT_EQ(info.pixelSize(), 30);
    }
    const QFontInfo bold(strokeFont("Georgia", 20, true, true, true));
    EXPECT_TRUE(bold.bold());
    EXPECT_TRUE(bold.italic());
    EXPECT_TRUE(strokeFont("Georgia", 20, true, true, true).underline());
}

TEST_F(ToolRenderTest, FadingInTheLastSixTenths) {
    struct Case {
        std::optional<double> expiresIn;
        int alpha;
    };
    for (const Case& c : {Case{std::nullopt, 255}, Case{5, 255}, Case{0.3, 128}, Case{0.15, 64}, Case{-1, 0}}) {
        SCOPED_TRACE(c.expiresIn.value_or(-99));
        clearDrawing();
        auto s = stroke("line", "#ff0000", 10, {px(100, 450), px(300, 450)});
        if (c.expiresIn) s.expiresAt = clock.now() + *c.expiresIn;
        add(s);
        frame();
        const Rgba p = at(200, 450);
        EXPECT_NEAR(p.a, c.alpha, 3);
        if (p.a > 0) {
            EXPECT_NEAR(p.r, 255, 3);
        }
    }
}

TEST_F(ToolRenderTest, FadingAppliesToTextToo) {
    auto s = stroke("text", "#000000", 3, {px(200, 200)});
    s.text = "MMMM";
    s.fontSize = 60;
    s.expiresAt = clock.now() + 0.3;
    add(s);
    frame();
    int maxAlpha = 0;
    for (int y = 200; y < 272; ++y)
        for (int x = 200; x < 400; ++x) maxAlpha = std::max(maxAlpha, at(x, y).a);
    EXPECT_NEAR(maxAlpha, 128, 4);
}

TEST_F(ToolRenderTest, FadingSegmentsOverlapAtTheirJoints) {
    // While fading, each segment composites on its own, so the round caps
    // overlap at a joint and show darker there than along a segment.
    auto s = stroke("pen", "#ff0000", 20, {px(100, 450), px(300, 450), px(500, 450)});
    s.expiresAt = clock.now() + 0.3;
    add(s);
    frame();
    EXPECT_NEAR(at(200, 450).a, 128, 3);
    EXPECT_NEAR(at(300, 450).a, 191, 4);  // 1 − 0.5²
}

TEST_F(ToolRenderTest, DrawingScalesWithTheViewWidth) {
    // Half the reference width: a 20 wide line draws 10 wide.
    add(stroke("line", "#ff0000", 20, {{0.1, 0.5, 1}, {0.4, 0.5, 1}}));
    image = renderer.paintImage(QSizeF(720, 900), 1).convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(near(at(180, 450), red));
    EXPECT_TRUE(near(at(180, 454), red));
    EXPECT_TRUE(clear(at(180, 457)));
}

TEST_F(ToolRenderTest, DevicePixelRatioDoublesThePixels) {
    add(stroke("line", "#ff0000", 10, {px(100, 450), px(300, 450)}));
    const QImage hiDpi = frame(2);
    EXPECT_EQ(hiDpi.width(), 2880);
    EXPECT_EQ(hiDpi.height(), 1800);
    EXPECT_TRUE(near(at(200, 450), red));
    EXPECT_TRUE(near(at(200, 454.5), red));
    EXPECT_TRUE(clear(at(200, 456)));
}

}  // namespace
}  // namespace vel::test
