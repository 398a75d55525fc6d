#include "drawing/OverlayGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vel {
namespace {

constexpr double geometryTolerance = 1e-9;

void expectRect(const OverlayRect& actual, const OverlayRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, geometryTolerance);
    EXPECT_NEAR(actual.y, expected.y, geometryTolerance);
    EXPECT_NEAR(actual.width, expected.width, geometryTolerance);
    EXPECT_NEAR(actual.height, expected.height, geometryTolerance);
}

TEST(FadeAlphaTest, LinearOverTheLastSixTenths) {
    struct Case {
        std::optional<double> expiresAt;
        double alpha;
    };
    const double now = 1000;
    for (const Case& c :
         {Case{std::nullopt, 1}, Case{now + 0.3, 0.5}, Case{now + 0.6, 1}, Case{now + 5, 1}, Case{now, 0},
          Case{now - 2, 0}, Case{now + 0.15, 0.25}, Case{std::numeric_limits<double>::quiet_NaN(), 1}}) {
        EXPECT_NEAR(fadeAlpha(c.expiresAt, now), c.alpha, geometryTolerance) << (c.expiresAt ? *c.expiresAt - now : -1);
    }
}

TEST(ZoomTransformTest, CentreLandsInTheMiddleAndInverts) {
    PresentationZoom zoom;
    zoom.scale = 2;
    zoom.x = 0.25;
    zoom.y = 0.75;
    const OverlaySize bounds{1440, 900};
    const ZoomTransform t = ZoomTransform::of(zoom, bounds);
    const OverlayPoint centre = t.map({0.25 * 1440, 0.75 * 900});
    EXPECT_NEAR(centre.x, 720, geometryTolerance);
    EXPECT_NEAR(centre.y, 450, geometryTolerance);
    EXPECT_NEAR(t.dx, (0.5 - 2 * 0.25) * 1440, geometryTolerance);
    EXPECT_NEAR(t.dy, (0.5 - 2 * 0.75) * 900, geometryTolerance);
    const OverlayPoint back = t.inverted(t.map({100, 200}));
    EXPECT_NEAR(back.x, 100, geometryTolerance);
    EXPECT_NEAR(back.y, 200, geometryTolerance);

    const ZoomTransform identity = ZoomTransform::of(PresentationZoom{}, bounds);
    EXPECT_EQ(identity.map({123, 456}), (OverlayPoint{123, 456}));
}

TEST(SpotlightTest, RectanglesByShape) {
    struct Case {
        std::string shape;
        OverlayRect rect;
        SpotlightHole hole;
    };
    const OverlaySize bounds{1440, 900};
    // radius 0.1 → d = 0.2 × 900 = 180; rectangle 0.4 × 1440 by 0.3 × 900.
    for (const Case& c : {Case{"circle", {0.5 * 1440 - 90, 0.25 * 900 - 90, 180, 180}, SpotlightHole::ellipse},
                          Case{"square", {0.5 * 1440 - 90, 0.25 * 900 - 90, 180, 180}, SpotlightHole::rectangle},
                          Case{"rectangle", {720 - 288, 225 - 135, 576, 270}, SpotlightHole::rectangle}}) {
        Spotlight spot;
        spot.x = 0.5;
        spot.y = 0.25;
        spot.radius = 0.1;
        spot.rectWidth = 0.4;
        spot.rectHeight = 0.3;
        spot.shape = c.shape;
        SCOPED_TRACE(c.shape);
        expectRect(spotlightRect(spot, bounds), c.rect);
        EXPECT_EQ(spotlightHole(spot), c.hole);
    }
}

TEST(SpotlightTest, BlurOnlyOverTheScreenPicture) {
    struct Case {
        std::string effect;
        std::string board;
        bool frame;
        SpotlightEffect expected;
    };
    for (const Case& c :
         {Case{"blur", "", true, SpotlightEffect::blur}, Case{"blur", "white", true, SpotlightEffect::dim},
          Case{"blur", "dark", true, SpotlightEffect::dim}, Case{"blur", "", false, SpotlightEffect::dim},
          Case{"dim", "", true, SpotlightEffect::dim}, Case{"glow", "", true, SpotlightEffect::dim}}) {
        Spotlight spot;
        spot.effect = c.effect;
        EXPECT_EQ(spotlightEffect(spot, c.board, c.frame), c.expected) << c.effect << "/" << c.board << "/" << c.frame;
    }
}

TEST(PlacedImageRectTest, FitsEightyPercentTimesZoomAroundTheCentre) {
    struct Case {
        OverlaySize image;
        ImagePlacement placement;
        OverlayRect rect;
    };
    const OverlaySize bounds{1000, 500};
    for (const Case& c : {
             // Height limits: min(800/200, 400/200) = 2 → 400 × 400 centred.
             Case{{200, 200}, {"a", 0.5, 0.5, 1, 0}, {300, 50, 400, 400}},
             // Width limits: min(800/1600, 400/100) = 0.5, zoom 2 → 1600 × 100.
             Case{{1600, 100}, {"b", 0.25, 0.5, 2, 45}, {250 - 800, 250 - 50, 1600, 100}},
             // min(800/100, 400/50) = 8, zoom 0.5 → 400 × 200 around (0, 500).
             Case{{100, 50}, {"c", 0, 1, 0.5, 0}, {-200, 500 - 100, 400, 200}},
         }) {
        expectRect(placedImageRect(c.image, c.placement, bounds), c.rect);
    }
    EXPECT_EQ(placedImageRect({0, 10}, {"d", 0.5, 0.5, 1, 0}, bounds).width, 0);
}

TEST(ArrowHeadTest, HeadLinesAndShortArrows) {
    // A horizontal arrow to the right: the head points back, 0.5 rad off.
    const auto head = arrowHead({0, 0}, {100, 0}, 4, 1);
    ASSERT_TRUE(head.has_value());
    const double length = 15;  // max(15, 12)
    EXPECT_NEAR(head->left.x, 100 - length * std::cos(-0.5), geometryTolerance);
    EXPECT_NEAR(head->left.y, -length * std::sin(-0.5), geometryTolerance);
    EXPECT_NEAR(head->right.x, 100 - length * std::cos(0.5), geometryTolerance);
    EXPECT_NEAR(head->right.y, -length * std::sin(0.5), geometryTolerance);

    // A wide stroke grows the head: 3 × 10 × 2 = 60 over 15 × 2.
    const auto wide = arrowHead({0, 0}, {0, 100}, 10, 2);
    ASSERT_TRUE(wide.has_value());
    EXPECT_NEAR(std::hypot(wide->left.x, wide->left.y - 100), 60, geometryTolerance);

    EXPECT_FALSE(arrowHead({10, 10}, {10.6, 10.6}, 4, 1).has_value());
    EXPECT_FALSE(arrowHead({10, 10}, {11, 10}, 4, 1).has_value());
    EXPECT_TRUE(arrowHead({10, 10}, {11.01, 10}, 4, 1).has_value());
}

TEST(StepDiscTest, RadiusLabelSizeAndInk) {
    struct Case {
        SrgbColor fill;
        std::string label;
        double fontFactor;
        bool darkInk;
    };
    const SrgbColor light{255 / 255.0, 224 / 255.0, 102 / 255.0, 1};
    const SrgbColor darker{30 / 255.0, 136 / 255.0, 229 / 255.0, 1};
    for (const Case& c : {Case{light, "1", 1.05, true}, Case{darker, "12", 1.05, false},
                          Case{darker, "123", 0.8, false}, Case{{1, 1, 1, 1}, "", 1.05, true}}) {
        const StepDisc disc = stepDisc({10, 20}, 5, 2, c.fill, c.label);
        const double r = (5 * 1.2 + 14) * 2;
        EXPECT_NEAR(disc.radius, r, geometryTolerance);
        EXPECT_NEAR(disc.ringWidth, 4, geometryTolerance);
        EXPECT_NEAR(disc.labelFontSize, r * c.fontFactor, geometryTolerance) << c.label;
        if (c.darkInk)
            EXPECT_EQ(disc.labelInk, (SrgbColor{0.09, 0.106, 0.133, 1}));
        else
            EXPECT_EQ(disc.labelInk, (SrgbColor{1, 1, 1, 1}));
    }
    // The ring never gets thinner than 1.5 on small screens.
    EXPECT_NEAR(stepDisc({0, 0}, 5, 0.5, light, "1").ringWidth, 1.5, geometryTolerance);
}

TEST(PenShapeTest, ByPointCountAndSmoothFlag) {
    struct Case {
        std::size_t points;
        std::optional<bool> smooth;
        PenShape shape;
    };
    for (const Case& c : {Case{1, true, PenShape::dot}, Case{1, std::nullopt, PenShape::dot},
                          Case{2, true, PenShape::segments}, Case{3, true, PenShape::smoothPath},
                          Case{3, false, PenShape::segments}, Case{3, std::nullopt, PenShape::segments}}) {
        InkStroke stroke;
        stroke.tool = "pen";
        stroke.points.assign(c.points, InkPoint{0.1, 0.1, 1});
        stroke.smooth = c.smooth;
        EXPECT_EQ(penShape(stroke), c.shape) << c.points;
    }
    EXPECT_NEAR(pressureWidth(10, 2, 1), 20, geometryTolerance);
    EXPECT_NEAR(pressureWidth(10, 2, 0.1), 10 * 2 * (0.065 + 0.35), geometryTolerance);
}

TEST(LaserStyleTest, SegmentsAndDot) {
    const double r0 = laserBaseRadius(5, 2);  // 2 × max(10, 7)
    EXPECT_NEAR(r0, 20, geometryTolerance);
    EXPECT_NEAR(laserBaseRadius(1, 1), 7, geometryTolerance);

    const auto fresh = laserSegmentStyle(0, r0);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NEAR(fresh->alpha, 0.55, geometryTolerance);
    EXPECT_NEAR(fresh->width, r0 * 1.3, geometryTolerance);
    const auto half = laserSegmentStyle(0.225, r0);
    ASSERT_TRUE(half.has_value());
    EXPECT_NEAR(half->alpha, 0.275, geometryTolerance);
    EXPECT_NEAR(half->width, r0 * 1.3 * (0.5 * 0.65 + 0.35), geometryTolerance);
    EXPECT_FALSE(laserSegmentStyle(0.45, r0).has_value());
    EXPECT_FALSE(laserSegmentStyle(1, r0).has_value());

    const auto live = laserDot(std::nullopt, 50, r0);
    ASSERT_TRUE(live.has_value());
    EXPECT_NEAR(live->haloRadius, 44, geometryTolerance);
    EXPECT_NEAR(live->haloAlpha, 0.22, geometryTolerance);
    EXPECT_NEAR(live->coreRadius, 20, geometryTolerance);
    EXPECT_NEAR(live->coreAlpha, 1, geometryTolerance);
    EXPECT_NEAR(live->highlightRadius, 8, geometryTolerance);
    EXPECT_NEAR(live->highlightAlpha, 0.85, geometryTolerance);
    const auto ending = laserDot(10.0, 10.15, r0);
    ASSERT_TRUE(ending.has_value());
    EXPECT_NEAR(ending->coreAlpha, 0.5, geometryTolerance);
    EXPECT_NEAR(ending->haloAlpha, 0.11, geometryTolerance);
    EXPECT_FALSE(laserDot(10.0, 10.3, r0).has_value());
}

TEST(SnapshotSizeTest, KeepsTheAspect) {
    struct Case {
        OverlaySize bounds;
        int width;
        std::optional<int> height;
    };
    for (const Case& c : {Case{{1440, 900}, 1600, 1000}, Case{{1440, 900}, 320, 200}, Case{{1000, 1}, 100, 1},
                          Case{{0, 900}, 1600, std::nullopt}, Case{{1440, 0}, 1600, std::nullopt},
                          Case{{1440, 900}, 0, std::nullopt}}) {
        EXPECT_EQ(snapshotPixelHeight(c.bounds, c.width), c.height) << c.bounds.width << "x" << c.bounds.height;
    }
}

TEST(TextStrokeTest, FontSizeScales) {
    InkStroke stroke;
    EXPECT_NEAR(textFontSize(stroke, 2), 72, geometryTolerance);
    stroke.fontSize = 20;
    EXPECT_NEAR(textFontSize(stroke, 0.5), 10, geometryTolerance);
    EXPECT_NEAR(textLineHeight(10), 12, geometryTolerance);
}

}  // namespace
}  // namespace vel
