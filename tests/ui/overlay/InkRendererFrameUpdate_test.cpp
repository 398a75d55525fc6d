// A frame kept between renders and brought up to date part by part must end
// up exactly as a frame painted whole, whatever changed in between; and the
// part repainted for a moving laser must stay small.

#include <QPainter>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "OverlayRenderFixture.h"
#include "support/InkCommands.h"

namespace vel::test {
namespace {

class FrameUpdateTest : public OverlayRenderTest, public ::testing::WithParamInterface<double> {
public:
    void SetUp() override {
        OverlayRenderTest::SetUp();
        whole.setModel(&model);
        whole.setImageSource(&images);
        whole.setLayerCache(InkRenderer::LayerCache::off);
        const double ratio = GetParam();
        kept = QImage(static_cast<int>(std::ceil(W * ratio)), static_cast<int>(std::ceil(H * ratio)),
                      QImage::Format_ARGB32_Premultiplied);
        kept.setDevicePixelRatio(ratio);
    }

    // Both renderers see the same lasers, reveals and view state.
    void laser(const InkStroke& stroke) {
        renderer.lasers().update(stroke, clock.uptime());
        whole.lasers().update(stroke, clock.uptime());
    }
    void reveal(const InkStroke& stroke) {
        renderer.playback().receive(stroke, clock.uptime());
        whole.playback().receive(stroke, clock.uptime());
    }
    void retainLasers() {
        std::unordered_set<std::string> ids;
        for (const auto& [client, stroke] : model.drafts())
            if (stroke.tool == "laser") ids.insert(stroke.id);
        renderer.lasers().retain(ids, clock.uptime());
        whole.lasers().retain(ids, clock.uptime());
    }
    void view(const std::function<void(OverlayViewState&)>& change) {
        change(renderer.view());
        change(whole.view());
    }

    // Brings the kept frame up to date and compares it with a whole frame.
    ::testing::AssertionResult matches(const std::string& step) {
        last = renderer.paintFrame(kept, {W, H});
        const QImage expected = whole.paintImage({W, H}, GetParam());
        if (kept.size() != expected.size()) return ::testing::AssertionFailure() << step << ": sizes differ";
        int differing = 0;
        QPoint first(-1, -1);
        const int width = kept.width();
        const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(QRgb);
        for (int y = 0; y < kept.height(); ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            // Equal rows are passed over whole: looked at pixel by pixel in
            // the unoptimised, sanitized test build, comparing the frames
            // took a quarter of these tests' time.
            if (std::memcmp(a, b, rowBytes) == 0) continue;
            for (int x = 0; x < width; ++x) {
                if (a[x] == b[x]) continue;
                if (differing++ == 0) first = {x, y};
            }
        }
        if (differing == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << step << ": " << differing << " pixels differ, the first at " << first.x() << ", " << first.y()
               << " (painted " << last.changed.x() << ", " << last.changed.y() << " " << last.changed.width() << " × "
               << last.changed.height() << ")";
    }

    void command(const std::string& client, InkCommand command) { model.apply(command, client); }
    InkRenderer whole{clock};
    QImage kept;
    InkRenderer::FrameUpdate last;
};

TEST_P(FrameUpdateTest, AKeptFrameFollowsEveryKindOfChangeExactly) {
    auto pixels = std::make_shared<RgbaImage>(8, 4);
    for (std::size_t i = 0; i < pixels->pixels.size(); ++i) pixels->pixels[i] = static_cast<std::uint8_t>(i * 37);
    images.images["pic"] = pixels;
    for (int i = 0; i < 10; ++i) {
        auto pen = stroke(i % 3 == 0 ? "highlighter" : "pen", i % 2 ? "#3366ff" : "#ff6257", 4 + i,
                          {px(100 + 40 * i, 100), px(300 + 30 * i, 400, 0.3), px(500, 700 - 20 * i, 0.8)});
        pen.smooth = i % 2 == 0;
        add(pen);
    }
    EXPECT_TRUE(matches("a busy drawing"));
    EXPECT_TRUE(matches("nothing changed"));
    EXPECT_TRUE(last.changed.isEmpty()) << last.changed.x() << "," << last.changed.y() << " " << last.changed.width()
                                        << "x" << last.changed.height();

    const struct Step {
        const char* name;
        std::function<void(FrameUpdateTest&)> change;
    } steps[] = {
        {"a laser moves",
         [](FrameUpdateTest& t) {
             InkStroke beam = t.stroke("laser", "#ff0000", 5, {});
             beam.id = "beam";
             for (int i = 0; i < 12; ++i) {
                 beam.points.push_back(px(200 + 60 * i, 300 + 20 * i));
                 drawInProgress(t.model, beam, "laserphone");
                 t.laser(beam);
                 t.clock.advance(1.0 / 60);
                 t.retainLasers();
                 EXPECT_TRUE(t.matches("laser frame " + std::to_string(i)));
             }
         }},
        {"the laser is let go and its trail fades",
         [](FrameUpdateTest& t) {
             cancelInProgress(t.model, "laserphone");
             for (int i = 0; i < 40; ++i) {
                 t.clock.advance(1.0 / 60);
                 t.retainLasers();
                 EXPECT_TRUE(t.matches("fade frame " + std::to_string(i)));
             }
         }},
        {"a stroke in progress grows, then settles",
         [](FrameUpdateTest& t) {
             auto pen = t.stroke("pen", "#00aa00", 9, {px(900, 100), px(950, 150)});
             pen.smooth = true;
             t.command("phone", ink::begin(pen));
             EXPECT_TRUE(t.matches("begun"));
             for (int i = 0; i < 5; ++i) {
                 t.command("phone",
                           ink::points(pen.id, {px(950 + 40 * i, 200 + 60 * i), px(1000 + 40 * i, 230 + 60 * i)}));
                 EXPECT_TRUE(t.matches("points " + std::to_string(i)));
             }
             t.command("phone", ink::end(pen.id));
         }},
        {"remote ink is revealed over time",
         [](FrameUpdateTest& t) {
             auto pen = t.stroke("pen", "#aa00aa", 6, {});
             for (int i = 0; i < 30; ++i) pen.points.push_back(px(100 + 30 * i, 800 - 10 * i));
             t.reveal(pen);
             t.add(pen);
             for (int i = 0; i < 30; ++i) {
                 EXPECT_TRUE(t.matches("reveal frame " + std::to_string(i)));
                 t.clock.advance(1.0 / 30);
             }
         }},
        {"undo takes the newest stroke away", [](FrameUpdateTest& t) { t.command("phone", ink::command("undo")); }},
        {"an early stroke is erased, and the erase undone",
         [](FrameUpdateTest& t) {
             t.command("phone", ink::erase(t.model.strokes()[1].id));
             EXPECT_TRUE(t.matches("erased"));
             t.command("phone", ink::command("undo"));
         }},
        {"the oldest stroke goes as a new one lands",
         [](FrameUpdateTest& t) {
             t.command("phone", ink::erase(t.model.strokes()[0].id));
             t.add(t.stroke("pen", "#118811", 7, {px(100, 100), px(700, 300)}));
         }},
        {"a stroke fades out and goes",
         [](FrameUpdateTest& t) {
             // Brought back while only its tool fades, after half a second.
             const InkStroke s = t.model.strokes()[3];
             t.fadeOnly(s.tool, 0.5);
             t.command("phone", ink::erase(s.id));
             t.command("phone", ink::command("undo"));
             setFading(t.model, {});
             for (int i = 0; i < 4; ++i) {
                 EXPECT_TRUE(t.matches("fading " + std::to_string(i)));
                 t.clock.advance(0.15);
             }
             t.model.expire();
         }},
        {"text is added and edited",
         [](FrameUpdateTest& t) {
             auto text = t.stroke("text", "#222222", 3, {px(600, 600)});
             text.text = "Hello";
             t.add(text);
             EXPECT_TRUE(t.matches("added"));
             text.text = "Hi";
             t.add(text);
         }},
        {"a countdown runs",
         [](FrameUpdateTest& t) {
             // A minute's countdown with 12 s left.
             startCountdown(t.model, 60);
             t.clock.advance(48);
             t.model.changed();
             for (int i = 0; i < 4; ++i) {
                 EXPECT_TRUE(t.matches("tick " + std::to_string(i)));
                 t.clock.advance(0.75);
             }
             t.model.endTimer();
             t.model.changed();
         }},
        {"the device card shows and hides",
         [](FrameUpdateTest& t) {
             t.view([&](OverlayViewState& v) {
                 v.showsParticipants = true;
                 v.participantLines = {"Ann's Phone", "Bo's Tablet"};
                 v.participantsShownUntil = t.clock.now() + 1;
             });
             EXPECT_TRUE(t.matches("shown"));
             t.clock.advance(2);
         }},
        {"a mouse hint comes and goes",
         [](FrameUpdateTest& t) {
             t.view([&](OverlayViewState& v) {
                 v.mouseTool = "pen";
                 v.mouseHintUntil = t.clock.now() + 1;
             });
             EXPECT_TRUE(t.matches("hint"));
             t.clock.advance(2);
         }},
        {"the spotlight is switched on and off",
         [](FrameUpdateTest& t) {
             show(t.model, Spotlight{.enabled = true});
             EXPECT_TRUE(t.matches("on"));
             t.model.hideSpotlight();
         }},
        {"the view zooms",
         [](FrameUpdateTest& t) {
             show(t.model, PresentationZoom{1.5, 0.4, 0.5});
         }},
        {"a laser over the zoomed drawing",
         [](FrameUpdateTest& t) {
             InkStroke beam = t.stroke("laser", "#00ff00", 8, {});
             beam.id = "beam2";
             for (int i = 0; i < 6; ++i) {
                 beam.points.push_back(px(600 + 50 * i, 200 + 30 * i));
                 drawInProgress(t.model, beam, "laserphone");
                 t.laser(beam);
                 t.clock.advance(1.0 / 60);
                 EXPECT_TRUE(t.matches("zoomed laser frame " + std::to_string(i)));
             }
             t.model.cancelAll();
             show(t.model, PresentationZoom{});
         }},
        {"an image is placed",
         [](FrameUpdateTest& t) {
             show(t.model, ImagePlacement{"pic", 0.3, 0.6, 0.5, 30});
         }},
        {"the board is opened", [](FrameUpdateTest& t) { showBoard(t.model, "white"); }},
        {"everything is cleared",
         [](FrameUpdateTest& t) {
             showBoard(t.model, "");
             t.model.dropImage();
             t.command("phone", ink::command("clear"));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        EXPECT_TRUE(matches(step.name));
    }
}

TEST_P(FrameUpdateTest, AMovingLaserRepaintsOnlyAroundItsTrail) {
    for (int i = 0; i < 40; ++i) {
        auto pen = stroke("pen", "#ff6257", 6, {px(30 * i, 50), px(30 * i + 20, 850, 0.5), px(30 * i + 5, 880)});
        pen.smooth = true;
        add(pen);
    }
    ASSERT_TRUE(matches("the drawing"));
    EXPECT_EQ(last.changed, kept.rect());
    const int builds = renderer.layerBuilds();

    InkStroke beam = stroke("laser", "#ff0000", 5, {});
    for (int i = 0; i < 10; ++i) {
        beam.points.push_back(px(600 + 10 * i, 450));
        drawInProgress(model, beam, "phone");
        laser(beam);
        clock.advance(1.0 / 60);
        ASSERT_TRUE(matches("laser frame " + std::to_string(i)));
        // The trail and its halo, not the screen.
        const double ratio = GetParam();
        EXPECT_LT(last.changed.width(), 220 * ratio) << i;
        EXPECT_LT(last.changed.height(), 120 * ratio) << i;
    }
    EXPECT_EQ(renderer.layerBuilds(), builds) << "the settled strokes were drawn again";
}

TEST_P(FrameUpdateTest, AStrokeTakenFromTheDrawingIsRepairedWhereItWas) {
    for (int i = 0; i < 30; ++i) add(stroke("line", "#3366ff", 6, {px(40 * i, 100), px(40 * i + 30, 200)}));
    add(stroke("line", "#ff0000", 6, {px(100, 600), px(300, 650)}));
    for (int i = 0; i < 5; ++i) add(stroke("line", "#33aa33", 6, {px(900, 500 + 20 * i), px(1200, 520 + 20 * i)}));
    ASSERT_TRUE(matches("the drawing"));
    const int builds = renderer.layerBuilds();
    command("phone", ink::erase(model.strokes()[30].id));
    ASSERT_TRUE(matches("the red line erased"));
    EXPECT_EQ(renderer.layerBuilds(), builds) << "the whole layer was drawn again";
    const double ratio = GetParam();
    EXPECT_LT(last.changed.width(), 240 * ratio);
    EXPECT_LT(last.changed.height(), 100 * ratio);
}

TEST_P(FrameUpdateTest, AStrokePushedOutOfADenseDrawingIsRepairedAlongItsPathOnly) {
    // Long wavy lines of every kind that cross each other and loop back
    // over themselves: smoothed and pressure pens, and highlighters'
    // translucent ink.
    auto winding = [&](int i, const char* tool, const char* color, double width, bool smooth) {
        InkStroke line = stroke(tool, color, width, {});
        // Diagonals one way and the other, so that every box is wide.
        const double angle = (i % 2 ? 2.5 : 0.6) + 0.02 * i;
        for (int k = 0; k < 160; ++k) {
            const double t = k / 159.0 - 0.5;
            const double along = 1100 * t;
            const double across = 12 * std::sin(40 * t) + (k > 150 ? 40 : 0);
            line.points.push_back(px(720 + along * std::cos(angle) - across * std::sin(angle),
                                     450 + 0.55 * (along * std::sin(angle) + across * std::cos(angle)),
                                     0.4 + 0.6 * std::abs(t)));
        }
        line.smooth = smooth;
        return line;
    };
    const struct Kind {
        const char* tool;
        const char* color;
        double width;
        bool smooth;
    } kinds[] = {{"pen", "#ff6257", 6, true},
                 {"pen", "#3366ff", 5, false},
                 {"highlighter", "#ffe066", 5, true},
                 {"pen", "#22aa22", 9, true},
                 {"highlighter", "#aa22aa", 4, false}};
    for (int i = 0; i < 20; ++i) {
        const Kind& kind = kinds[i % 5];
        add(winding(i, kind.tool, kind.color, kind.width, kind.smooth));
    }
    ASSERT_TRUE(matches("the drawing"));
    const int builds = renderer.layerBuilds();
    for (int i = 0; i < 5; ++i) {
        // The oldest line goes as a new one lands, as on a full canvas.
        const InkStroke oldest = model.strokes()[0];
        command("phone", ink::erase(oldest.id));
        const Kind& kind = kinds[(i + 2) % 5];
        add(winding(20 + i, kind.tool, kind.color, kind.width, kind.smooth));
        ASSERT_TRUE(matches("line " + std::to_string(i) + " pushed out"));
        // A band along the lines that went and came, not their boxes; at a
        // pixel ratio that is not a whole number, only a box can be drawn
        // into exactly.
        if (GetParam() != std::floor(GetParam())) continue;
        long long painted = 0;
        for (const QRect& rect : last.changedPixels) painted += static_cast<long long>(rect.width()) * rect.height();
        EXPECT_LT(painted, static_cast<long long>(last.changed.width()) * last.changed.height() / 2) << i;
    }
    EXPECT_EQ(renderer.layerBuilds(), builds) << "the whole layer was drawn again";
}

TEST_P(FrameUpdateTest, AFullDrawingThatKeepsChangingKeepsSmoothingOnlyForItsStrokes) {
    // Each new stroke pushes the oldest out, as on a full canvas: the layer
    // is never drawn anew, and what is kept per stroke must not grow.
    auto smooth = [&](int i) {
        auto pen = stroke("pen", "#ff6257", 5, {px(10 + i % 50 * 25, 100), px(20 + i % 50 * 25, 500), px(30, 800)});
        pen.smooth = true;
        return pen;
    };
    for (int i = 0; i < 20; ++i) add(smooth(i));
    ASSERT_TRUE(matches("the drawing"));
    const int builds = renderer.layerBuilds();
    for (int i = 20; i < 120; ++i) {
        command("phone", ink::erase(model.strokes()[0].id));
        add(smooth(i));
        renderer.paintFrame(kept, {W, H});
    }
    EXPECT_TRUE(matches("after many strokes"));
    EXPECT_EQ(renderer.layerBuilds(), builds);
    EXPECT_LE(renderer.keptSmoothings(), 2 * model.strokes().size() + 32);
}

TEST_P(FrameUpdateTest, AnotherImageOrAResizedViewIsPaintedWhole) {
    add(stroke("line", "#ff0000", 10, {px(100, 450), px(300, 450)}));
    ASSERT_TRUE(matches("first"));
    // A copy that shares the pixels is detached by painting: still whole.
    QImage other = kept.copy();
    other.fill(Qt::blue);
    last = renderer.paintFrame(other, {W, H});
    EXPECT_EQ(last.changed, other.rect());
    EXPECT_TRUE(matches("back to the kept frame"));
    EXPECT_EQ(last.changed, kept.rect());
    // A new image of the same size, likely in the memory the old one had.
    const QSize size = kept.size();
    kept = QImage();
    kept = QImage(size, QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(GetParam());
    kept.fill(Qt::green);
    EXPECT_TRUE(matches("a new image"));
}

INSTANTIATE_TEST_SUITE_P(PixelRatios, FrameUpdateTest, ::testing::Values(1.0, 2.0, 1.5),
                         [](const auto& info) { return "x" + std::to_string(static_cast<int>(info.param * 10)); });

}  // namespace
}  // namespace vel::test
