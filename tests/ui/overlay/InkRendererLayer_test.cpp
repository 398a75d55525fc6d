#include <QPainter>
#include <functional>

#include "OverlayRenderFixture.h"

namespace vel::test {
namespace {

class LayerTest : public OverlayRenderTest {
public:
    using LayerCache = InkRenderer::LayerCache;

    // A drawing with a bit of everything the layer may hold.
    // `fading`: the index of a stroke in its last moments.
    void busyDrawing(std::optional<int> fading = std::nullopt) {
        auto pixels = std::make_shared<RgbaImage>(8, 4);
        for (std::size_t i = 0; i < pixels->pixels.size(); ++i) pixels->pixels[i] = static_cast<std::uint8_t>(i * 37);
        images.images["pic"] = pixels;
        show(model, ImagePlacement{"pic", 0.3, 0.6, 0.5, 30});
        for (int i = 0; i < 12; ++i) {
            auto pen = stroke(i % 3 == 0 ? "highlighter" : "pen", i % 2 ? "#3366ff" : "#ff6257", 4 + i,
                              {px(100 + 40 * i, 100), px(300 + 30 * i, 400, 0.3), px(500, 700 - 20 * i, 0.8)});
            pen.smooth = i % 2 == 0;
            if (i == fading) pen.expiresAt = clock.now() + 0.3;
            add(pen);
        }
        auto text = stroke("text", "#222222", 3, {px(800, 200)});
        text.text = "Layer";
        add(text);
        auto step = stroke("step", "#ffe066", 5, {px(900, 500)});
        step.text = "4";
        add(step);
        show(model, PresentationZoom{1.5, 0.4, 0.5});
    }
    QImage framed(LayerCache cache) {
        renderer.setLayerCache(cache);
        return frame().copy();
    }
};

TEST_F(LayerTest, CachedFramesMatchDirectDrawing) {
    // A stroke fading in the middle and a stroke in progress on top.
    busyDrawing(5);
    drawInProgress(model, stroke("pen", "#00aa00", 8, {px(50, 800), px(1300, 100)}), "phone");
    model.changed();
    const QImage direct = framed(LayerCache::off);
    const QImage built = framed(LayerCache::on);
    const QImage reused = frame().copy();
    EXPECT_EQ(renderer.layerBuilds(), 1);
    EXPECT_TRUE(built == direct);
    EXPECT_TRUE(reused == direct);
}

TEST_F(LayerTest, AnimationFramesReuseTheLayer) {
    busyDrawing();
    InkStroke laser = stroke("laser", "#ff0000", 5, {px(200, 200)});
    for (int i = 0; i < 10; ++i) {
        laser.points.push_back(px(200 + 20 * i, 200));
        drawInProgress(model, laser, "phone");
        renderer.lasers().update(laser, clock.uptime());
        clock.advance(1.0 / 60);
        frame();
    }
    EXPECT_EQ(renderer.layerBuilds(), 1);
}

TEST_F(LayerTest, ChangesReachTheScreen) {
    struct Case {
        std::string name;
        std::function<void(LayerTest&)> change;
        double x, y;
        Rgba expected;
    };
    const std::vector<Case> cases = {
        {"a stroke moved in place",
         [](LayerTest& t) {
             SavedProject moved = t.model.project();
             moved.strokes[0].points = {px(700, 850), px(800, 850)};
             t.model.restore(moved);
         },
         750,
         850,
         {255, 0, 0, 255}},
        {"a stroke recoloured",
         [](LayerTest& t) {
             SavedProject recoloured = t.model.project();
             recoloured.strokes[0].color = "#0000ff";
             t.model.restore(recoloured);
         },
         200,
         450,
         {0, 0, 255, 255}},
        {"the board switched on", [](LayerTest& t) { showBoard(t.model, "white"); }, 1400, 20, {255, 255, 255, 255}},
        {"a stroke enters its fade",
         [](LayerTest& t) {
             // Brought back while its tool fades, then near its end.
             const std::string id = t.model.strokes()[0].id;
             t.fadeOnly("line", 10);
             t.model.apply(ink::erase(id), "phone");
             t.model.apply(ink::command("undo"), "phone");
             t.clock.advance(9.7);
         },
         200,
         450,
         {255, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDrawing();
        showBoard(model, "");
        add(stroke("line", "#ff0000", 10, {px(100, 450), px(300, 450)}));
        frame();
        EXPECT_TRUE(near(at(200, 450), {255, 0, 0, 255}));
        c.change(*this);
        frame();
        EXPECT_TRUE(near(at(c.x, c.y), c.expected, 3));
    }
}

TEST_F(LayerTest, FadingStrokeKeepsItsPlaceInTheOrder) {
    add(stroke("line", "#ff0000", 24, {px(100, 450), px(500, 450)}));
    auto fading = stroke("line", "#00ff00", 24, {px(300, 300), px(300, 600)});
    fading.expiresAt = clock.now() + 0.3;
    add(fading);
    add(stroke("line", "#0000ff", 10, {px(200, 450), px(400, 450)}));
    frame();
    // The opaque blue line drawn last stays on top of the fading green one.
    EXPECT_TRUE(near(at(300, 450), {0, 0, 255, 255}));
    // Green at half strength over red where blue is not.
    EXPECT_TRUE(near(at(300, 459), {128, 128, 0, 255}, 4));
}

TEST_F(LayerTest, StillImagesDoNotUseOrDisturbTheLayer) {
    busyDrawing();
    frame();
    EXPECT_EQ(renderer.layerBuilds(), 1);
    const QImage still = renderer.snapshot({W, H}, 720, InkRenderer::SpotlightLayer::leftOut, nullptr);
    EXPECT_FALSE(still.isNull());
    frame();
    EXPECT_EQ(renderer.layerBuilds(), 1);
}

}  // namespace
}  // namespace vel::test
