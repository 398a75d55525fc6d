#include <QPainter>
#include <cmath>
#include <cstring>

#include "OverlayRenderFixture.h"
#include "drawing/OverlayGeometry.h"

namespace vel::test {
namespace {

// An opaque picture whose quadrants have different colours: red top left,
// green top right, blue bottom left, yellow bottom right.
QImage quadrants(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            image.setPixelColor(x, y, !bottom ? (right ? Qt::green : Qt::red) : (right ? Qt::yellow : Qt::blue));
        }
    return image;
}

std::shared_ptr<const RgbaImage> quadrantPixels(int w, int h) {
    const QImage q = quadrants(w, h).convertToFormat(QImage::Format_RGBA8888);
    auto image = std::make_shared<RgbaImage>(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(image->at(0, y), q.constScanLine(y), static_cast<std::size_t>(w) * 4);
    return image;
}

using CanvasTest = OverlayRenderTest;

TEST_F(CanvasTest, WhiteboardsFillTheViewEvenZoomed) {
    struct Case {
        std::string board;
        Rgba fill;
        double zoom;
    };
    for (const Case& c : {Case{"white", {255, 255, 255, 255}, 1}, Case{"dark", {27, 31, 36, 255}, 1},
                          Case{"white", {255, 255, 255, 255}, 4}}) {
        SCOPED_TRACE(c.board + " " + std::to_string(c.zoom));
        showBoard(model, c.board);
        show(model, PresentationZoom{c.zoom, 0.2, 0.8});
        frame();
        for (const auto& [x, y] : {std::pair{0.5, 0.5}, {W - 1, 0.5}, {0.5, H - 1}, {W - 1, H - 1}, {720, 450}})
            EXPECT_TRUE(near(at(x, y), c.fill, 1)) << x << "," << y;
    }
}

TEST_F(CanvasTest, NoBoardLeavesTheScreenVisible) {
    renderer.setScreenFrame(quadrants(288, 180));
    frame();
    EXPECT_TRUE(clear(at(720, 450)));
    EXPECT_TRUE(clear(at(10, 10)));
}

TEST_F(CanvasTest, ZoomMagnifiesStrokesAndTheScreenAboutTheCentre) {
    renderer.setScreenFrame(quadrants(288, 180));
    // A dot at a quarter of the view, zoomed 2× about that very point.
    add(stroke("pen", "#ff00ff", 10, {px(360, 225)}));
    show(model, PresentationZoom{2, 0.25, 0.25});
    frame();
    // The dot lands in the middle at twice its size (radius 10).
    EXPECT_TRUE(near(at(720, 450), {255, 0, 255, 255}));
    EXPECT_TRUE(near(at(728, 450), {255, 0, 255, 255}));
    // The whole view now shows the top-left (red) quadrant of the screen.
    EXPECT_TRUE(near(at(5, 5), red, 2));
    EXPECT_TRUE(near(at(W - 60, H - 60), red, 2));
    EXPECT_TRUE(near(at(600, 450), red, 2));

    // About the bottom-right quarter it shows the yellow quadrant.
    show(model, PresentationZoom{2, 0.75, 0.75});
    frame();
    EXPECT_TRUE(near(at(100, 100), yellow, 2));

    // Unzoomed, the screen picture is not drawn even though one exists.
    show(model, PresentationZoom{1, 0.5, 0.5});
    frame();
    EXPECT_TRUE(clear(at(100, 100)));
}

TEST_F(CanvasTest, PlacedImageIsUprightScaledAndRotatedAboutItsCentre) {
    images.images["pic"] = quadrantPixels(40, 20);
    // Fitted: min(0.8 × 1440 / 40, 0.8 × 900 / 20) = 28.8 → 1152 × 576 centred.
    show(model, ImagePlacement{"pic", 0.5, 0.5, 1, 0});
    frame();
    const OverlayRect r = placedImageRect({40, 20}, *model.image(), {W, H});
    EXPECT_NEAR(r.width, 1152, 1e-9);
    EXPECT_TRUE(near(at(r.x + 10, r.y + 10), red, 2));
    EXPECT_TRUE(near(at(r.maxX() - 10, r.y + 10), green, 2));
    EXPECT_TRUE(near(at(r.x + 10, r.maxY() - 10), blue, 2));
    EXPECT_TRUE(near(at(r.maxX() - 10, r.maxY() - 10), yellow, 2));
    EXPECT_TRUE(clear(at(r.x - 5, r.y + 10)));

    // A quarter turn clockwise: the top-left corner goes to the top right of
    // the turned picture (576 wide, 1152 high around the centre).
    show(model, ImagePlacement{"pic", 0.5, 0.5, 0.5, 90});
    frame();
    // Half size: 576 × 288, turned to 288 wide and 576 high.
    EXPECT_TRUE(near(at(720 + 144 - 10, 450 - 288 + 10), red, 2));
    EXPECT_TRUE(near(at(720 - 144 + 10, 450 - 288 + 10), blue, 2));
    EXPECT_TRUE(near(at(720 + 144 - 10, 450 + 288 - 10), green, 2));
    EXPECT_TRUE(clear(at(720 + 144 + 10, 450)));
}

TEST_F(CanvasTest, PlacedImageThatTheLibraryCannotGiveDrawsNothingElseChanges) {
    show(model, ImagePlacement{"gone", 0.5, 0.5, 1, 0});
    add(stroke("line", "#0000ff", 10, {px(100, 450), px(300, 450)}));
    frame();
    EXPECT_TRUE(clear(at(720, 450)));
    EXPECT_TRUE(near(at(200, 450), blue));
    EXPECT_GT(images.requests, 0);
}

TEST_F(CanvasTest, SpotlightDimsOutsideAnAntialiasedHole) {
    // 360 across on a 900 high view.
    Spotlight light{.enabled = true, .x = 0.5, .y = 0.5, .radius = 0.2, .rectWidth = 0.5, .rectHeight = 0.2};
    show(model, light);
    const Rgba dim{0, 0, 0, 173};
    struct ShapeCase {
        std::string shape;
        std::vector<std::pair<double, double>> holes;
        std::vector<std::pair<double, double>> dimmed;
    };
    for (const ShapeCase& c :
         {ShapeCase{"circle", {{720, 450}, {720 + 170, 450}}, {{720 + 190, 450}, {720 + 170, 450 - 170}, {5, 5}}},
          ShapeCase{"square", {{720 + 170, 450 - 170}}, {{720 + 190, 450}, {5, 5}}},
          ShapeCase{"rectangle", {{720 + 350, 450 + 80}}, {{720 + 370, 450}, {720, 450 + 100}}}}) {
        SCOPED_TRACE(c.shape);
        light.shape = c.shape;
        show(model, light);
        frame();
        for (const auto& [x, y] : c.holes) EXPECT_TRUE(clear(at(x, y))) << x << "," << y;
        for (const auto& [x, y] : c.dimmed) EXPECT_TRUE(near(at(x, y), dim, 2)) << x << "," << y;
    }
    // The circle's edge is smooth: some pixel across it is partly dimmed.
    light.shape = "circle";
    show(model, light);
    frame();
    bool partial = false;
    for (double angle = 0; angle < 1.6; angle += 0.05) {
        const Rgba p = at(720 + 180 * std::cos(angle), 450 + 180 * std::sin(angle));
        partial |= p.a > 20 && p.a < 150;
    }
    EXPECT_TRUE(partial);
}

TEST_F(CanvasTest, SpotlightStaysPutWhenZoomedWhileStrokesZoom) {
    show(model, Spotlight{true, 0.5, 0.5, 0.1, "circle", "dim", 0.4, 0.3});
    add(stroke("pen", "#ff0000", 10, {px(720, 450)}));
    show(model, PresentationZoom{2, 0.4, 0.4});
    frame();
    // The dot moved by the zoom: (720 − 576) × 2 + 720 = 1008, likewise y.
    EXPECT_TRUE(near(at(1008, 630), {82, 0, 0, 255}, 2));
    // The hole is still in the middle of the view.
    EXPECT_TRUE(clear(at(720, 450)));
    EXPECT_TRUE(clear(at(720 + 80, 450)));
}

TEST_F(CanvasTest, BlurredSpotlightShowsTheBlurredScreenOutside) {
    renderer.setScreenFrame(quadrants(288, 180));
    show(model, Spotlight{true, 0.5, 0.5, 0.1, "circle", "blur", 0.4, 0.3});
    frame();
    // Far from the quadrant borders the blur keeps the colours; on the
    // border between red and green it mixes them; the hole shows nothing.
    EXPECT_TRUE(near(at(60, 60), red, 3));
    EXPECT_TRUE(near(at(W - 60, H - 60), yellow, 3));
    const Rgba border = at(720, 60);
    EXPECT_GT(border.r, 60);
    EXPECT_GT(border.g, 60);
    EXPECT_EQ(border.a, 255);
    EXPECT_TRUE(clear(at(720, 450)));
    // The edge of the screen keeps its colour: edges repeat, not fade to black.
    EXPECT_TRUE(near(at(0.5, 0.5), red, 3));

    // Over a whiteboard, or without a screen picture, it dims instead.
    showBoard(model, "white");
    frame();
    EXPECT_TRUE(near(at(60, 60), {82, 82, 82, 255}, 2));  // black at 0.68 over white
    showBoard(model, "");
    renderer.setScreenFrame(std::nullopt);
    frame();
    EXPECT_TRUE(near(at(60, 60), {0, 0, 0, 173}, 2));
}

TEST_F(CanvasTest, BlurIsMadeOncePerScreenFrame) {
    renderer.setScreenFrame(quadrants(288, 180));
    const QImage* first = renderer.blurredFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(renderer.blurredFrame(), first);
    const qint64 key = first->cacheKey();
    renderer.setScreenFrame(quadrants(288, 180));
    ASSERT_NE(renderer.blurredFrame(), nullptr);
    EXPECT_NE(renderer.blurredFrame()->cacheKey(), key);
}

TEST_F(CanvasTest, RemoteInkIsRevealedGraduallyOnlyWhenLive) {
    std::vector<InkPoint> points;
    for (int i = 0; i <= 100; ++i) points.push_back(px(100 + 10 * i, 450));
    InkStroke pen = stroke("pen", "#0000ff", 10, points);
    add(pen);
    renderer.playback().receive(pen, clock.uptime());
    frame();
    EXPECT_TRUE(near(at(100, 450), blue));
    EXPECT_TRUE(clear(at(1000, 450)));

    // A still image of the canvas draws the stroke whole.
    QImage still(static_cast<int>(W), static_cast<int>(H), QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    {
        QPainter painter(&still);
        renderer.render(painter, QSizeF(W, H), InkRenderer::SpotlightLayer::leftOut, nullptr,
                        InkRenderer::LiveEffects::off);
    }
    EXPECT_EQ(qAlpha(still.pixel(1000, 450)), 255);

    // In time the live reveal catches up.
    clock.advance(5);
    frame();
    EXPECT_TRUE(near(at(1000, 450), blue));
}

TEST_F(CanvasTest, RevealsOfStrokesThatLeftTheModelAreDropped) {
    InkStroke pen = stroke("pen", "#0000ff", 10, {px(100, 450), px(200, 450), px(300, 450)});
    add(pen);
    renderer.playback().receive(pen, clock.uptime());
    EXPECT_EQ(renderer.playback().size(), 1u);
    clearDrawing();
    frame();
    EXPECT_EQ(renderer.playback().size(), 0u);
}

TEST_F(CanvasTest, LaserTrailsAndTheirDot) {
    InkStroke laser = stroke("laser", "#00ff00", 5, {px(300, 300), px(400, 300), px(500, 300)});
    drawInProgress(model, laser, "phone");
    renderer.lasers().update(laser, clock.uptime());
    frame();
    // The dot at the pointer: core radius max(10, 7) = 10 in the colour with
    // the white highlight (radius 4) in its middle; the halo reaches 22.
    const Rgba centre = at(500, 300);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.g, 240);
    EXPECT_TRUE(near(at(500, 307), green, 3));
    const Rgba halo = at(500, 318);
    EXPECT_NEAR(halo.a, 56, 6);
    EXPECT_TRUE(clear(at(500, 325)));
    // The fresh trail behind it glows at 0.55.
    EXPECT_NEAR(at(350, 300).a, 140, 6);

    // Still images show no laser.
    QImage still(static_cast<int>(W), static_cast<int>(H), QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    {
        QPainter painter(&still);
        renderer.render(painter, QSizeF(W, H), InkRenderer::SpotlightLayer::drawn, nullptr,
                        InkRenderer::LiveEffects::off);
    }
    EXPECT_EQ(qAlpha(still.pixel(500, 300)), 0);

    // The stroke ends; its trail fades and its dot goes after 0.3 s.
    model.cancelAll();
    renderer.lasers().retain({}, clock.uptime());
    clock.advance(0.5);
    renderer.lasers().retain({}, clock.uptime());
    frame();
    EXPECT_TRUE(clear(at(500, 300)));
    EXPECT_TRUE(clear(at(350, 300)));
}

}  // namespace
}  // namespace vel::test

namespace vel::test {
namespace {

using SnapshotTest = OverlayRenderTest;

TEST_F(SnapshotTest, SizeFollowsTheViewsAspect) {
    struct Case {
        QSizeF bounds;
        int width;
        QSize size;  // 0 × 0: no image
    };
    for (const Case& c : {Case{{1440, 900}, 1600, {1600, 1000}}, Case{{1440, 900}, 320, {320, 200}},
                          Case{{0, 0}, 1600, {0, 0}}, Case{{1440, 900}, 0, {0, 0}}}) {
        const QImage still = renderer.snapshot(c.bounds, c.width, InkRenderer::SpotlightLayer::leftOut, nullptr);
        EXPECT_EQ(still.size(), c.size) << c.bounds.width() << "x" << c.bounds.height() << " at " << c.width;
    }
}

TEST_F(SnapshotTest, EmptyDrawingIsTransparentAndStrokesScale) {
    QImage still = renderer.snapshot({1440, 900}, 720, InkRenderer::SpotlightLayer::drawn, nullptr);
    ASSERT_FALSE(still.isNull());
    bool anything = false;
    for (int y = 0; y < still.height(); y += 7)
        for (int x = 0; x < still.width(); x += 7) anything |= qAlpha(still.pixel(x, y)) != 0;
    EXPECT_FALSE(anything);

    add(stroke("line", "#ff0000", 10, {{0.1, 0.5, 1}, {0.4, 0.5, 1}}));
    show(model, Spotlight{true, 0.5, 0.5, 0.1, "circle", "dim", 0.4, 0.3});
    still = renderer.snapshot({1440, 900}, 720, InkRenderer::SpotlightLayer::leftOut, nullptr);
    // Half scale: the line from x 72 to 288 at y 225, 5 wide; no spotlight.
    EXPECT_EQ(still.pixelColor(180, 225), QColor(255, 0, 0));
    EXPECT_EQ(qAlpha(still.pixel(180, 230)), 0);
    EXPECT_EQ(qAlpha(still.pixel(10, 10)), 0);
    still = renderer.snapshot({1440, 900}, 720, InkRenderer::SpotlightLayer::drawn, nullptr);
    EXPECT_EQ(qAlpha(still.pixel(10, 10)), 173);

    // A background shows where there is no whiteboard.
    QImage background(100, 100, QImage::Format_ARGB32);
    background.fill(Qt::blue);
    still = renderer.snapshot({1440, 900}, 720, InkRenderer::SpotlightLayer::leftOut, &background);
    EXPECT_EQ(still.pixelColor(600, 400), QColor(0, 0, 255));
    showBoard(model, "white");
    still = renderer.snapshot({1440, 900}, 720, InkRenderer::SpotlightLayer::leftOut, &background);
    EXPECT_EQ(still.pixelColor(600, 400), QColor(255, 255, 255));
}

TEST_F(SnapshotTest, ModelChangeDropsRevealsOfRemovedStrokes) {
    InkStroke pen = stroke("pen", "#0000ff", 10, {{0.1, 0.1, 1}, {0.2, 0.1, 1}, {0.3, 0.1, 1}});
    drawInProgress(model, pen, "phone");
    renderer.playback().receive(pen, clock.uptime());
    renderer.modelChanged();
    EXPECT_EQ(renderer.playback().size(), 1u);
    model.cancelAll();
    renderer.modelChanged();
    EXPECT_EQ(renderer.playback().size(), 0u);
}

}  // namespace
}  // namespace vel::test
