// One full overlay frame with a busy drawing: 300 strokes of 200 points at
// 2880 × 1800 device pixels (a 1440 × 900 view at pixel ratio 2).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/GaussianBlur.h"
#include "ui/overlay/InkRenderer.h"

namespace {

void ensureApp() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "overlay_bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

enum class Mix { smoothPens, plainPens, highlighters, mixed };

std::vector<vel::InkStroke> strokes(Mix mix) {
    std::vector<vel::InkStroke> out;
    for (int s = 0; s < 300; ++s) {
        vel::InkStroke stroke;
        stroke.id = "s" + std::to_string(s);
        stroke.color = "#ff6257";
        stroke.width = 6;
        const int kind = mix == Mix::smoothPens ? 0 : mix == Mix::plainPens ? 1 : mix == Mix::highlighters ? 2 : s % 3;
        stroke.tool = kind == 2 ? "highlighter" : "pen";
        if (kind == 0 || kind == 2) stroke.smooth = true;
        const double y0 = 0.05 + 0.9 * (s % 60) / 60.0;
        const double x0 = 0.05 + 0.18 * (s / 60);
        for (int i = 0; i < 200; ++i) {
            const double t = i / 199.0;
            stroke.points.push_back(
                {x0 + 0.15 * t, y0 + 0.02 * std::sin(t * 12 + s), 0.3 + 0.7 * std::abs(std::sin(t * 7))});
        }
        out.push_back(std::move(stroke));
    }
    return out;
}

void frame(benchmark::State& state, Mix mix) {
    ensureApp();
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    model.editStrokes() = strokes(mix);
    model.changed();
    vel::InkRenderer renderer(clock);
    renderer.setModel(&model);
    // Every stroke drawn on every frame, as after any change of the drawing.
    renderer.setLayerCache(vel::InkRenderer::LayerCache::off);
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        QPainter painter(&image);
        renderer.paint(painter, QSizeF(1440, 900));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_FrameSmoothPens(benchmark::State& state) {
    frame(state, Mix::smoothPens);
}
void BM_FramePressurePens(benchmark::State& state) {
    frame(state, Mix::plainPens);
}
void BM_FrameHighlighters(benchmark::State& state) {
    frame(state, Mix::highlighters);
}
void BM_FrameMixed(benchmark::State& state) {
    frame(state, Mix::mixed);
}
BENCHMARK(BM_FrameSmoothPens)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FramePressurePens)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameHighlighters)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameMixed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The 60 Hz case: a laser moving over the same busy drawing, whose settled
// strokes stay in the renderer's layer between frames.
void BM_LaserFrameOverMixed(benchmark::State& state) {
    ensureApp();
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    model.editStrokes() = strokes(Mix::mixed);
    model.changed();
    vel::InkRenderer renderer(clock);
    renderer.setModel(&model);
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    vel::InkStroke laser;
    laser.id = "laser";
    laser.tool = "laser";
    laser.color = "#ff0000";
    laser.width = 5;
    int step = 0;
    for (auto _ : state) {
        laser.points.push_back({0.2 + 0.001 * (step % 500), 0.5 + 0.1 * std::sin(step * 0.1), 1});
        if (laser.points.size() > 48) laser.points.erase(laser.points.begin());
        ++step;
        model.drafts["phone"] = laser;
        clock.advance(1.0 / 60);
        renderer.lasers().update(laser, clock.uptime());
        QPainter painter(&image);
        renderer.paint(painter, QSizeF(1440, 900));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LaserFrameOverMixed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The spotlight's blur of a 2880 × 1800 Live view frame, made once per frame.
void BM_BlurBackdrop(benchmark::State& state) {
    vel::RgbaImage frame(2880, 1800);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(vel::blurredBackdrop(frame, 14));
}
BENCHMARK(BM_BlurBackdrop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
