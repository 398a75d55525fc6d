// Overlay frames with a busy drawing: whole frames of 300 strokes of 200
// points at 2880 × 1800 device pixels (a 1440 × 900 view at pixel ratio 2),
// and the frames a 3840 × 2160 overlay paints while a laser moves over 300
// smoothed strokes, with the kept frame updated only where it changed; and
// one text moved, as a device moves it, at its largest allowed contents.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "BenchDrawing.h"
#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "drawing/GaussianBlur.h"
#include "support/DrawnStrokes.h"
#include "support/HostileText.h"
#include "support/InkCommands.h"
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

// A drawing larger than a device may be sent: these measure drawing it.
constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

// The marks drawn as devices draw them.
void drawAll(vel::DrawingModel& model, const vel::Clock& clock, const std::vector<vel::InkStroke>& marks) {
    for (const vel::InkStroke& mark : marks) vel::test::draw(model, clock, mark);
}

std::vector<vel::InkStroke> strokes(Mix mix, int points = 200) {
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
        for (int i = 0; i < points; ++i) {
            const double t = i / (points - 1.0);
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
    vel::DrawingModel model(clock, unbounded);
    drawAll(model, clock, strokes(mix));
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
    vel::DrawingModel model(clock, unbounded);
    drawAll(model, clock, strokes(Mix::mixed));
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
        vel::test::drawInProgress(model, laser, "phone");
        clock.advance(1.0 / 60);
        renderer.lasers().update(laser, clock.uptime());
        QPainter painter(&image);
        renderer.paint(painter, QSizeF(1440, 900));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LaserFrameOverMixed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A 3840 × 2160 overlay (pixel ratio from the second argument) with 300
// smoothed pen strokes of range(0) points, brought up to date the way the
// window does it: a laser trail moves every frame.
struct UhdOverlay {
    explicit UhdOverlay(int points, double ratio) : bounds(3840 / ratio, 2160 / ratio) {
        ensureApp();
        drawAll(model, clock, strokes(Mix::smoothPens, points));
        renderer.setModel(&model);
        frame = QImage(3840, 2160, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        renderer.paintFrame(frame, bounds);
        laser.id = "laser";
        laser.tool = "laser";
        laser.color = "#ff0000";
        laser.width = 5;
    }
    // One frame of the moving laser; the area painted, in device pixels.
    long long laserFrame() {
        laser.points.push_back({0.2 + 0.001 * (step % 500), 0.5 + 0.1 * std::sin(step * 0.1), 1});
        if (laser.points.size() > 48) laser.points.erase(laser.points.begin());
        ++step;
        vel::test::drawInProgress(model, laser, "phone");
        clock.advance(1.0 / 60);
        renderer.lasers().update(laser, clock.uptime());
        const vel::InkRenderer::FrameUpdate update = renderer.paintFrame(frame, bounds);
        return static_cast<long long>(update.changed.width()) * update.changed.height();
    }

    vel::ManualClock clock;
    vel::DrawingModel model{clock, unbounded};
    vel::InkRenderer renderer{clock};
    QSizeF bounds;
    QImage frame;
    vel::InkStroke laser;
    int step = 0;
};

void BM_UhdLaserFrame(benchmark::State& state) {
    UhdOverlay overlay(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    long long painted = 0;
    for (auto _ : state) painted += overlay.laserFrame();
    state.counters["painted_px"] = benchmark::Counter(static_cast<double>(painted) / state.iterations());
    state.counters["layer_builds"] = overlay.renderer.layerBuilds();
}
BENCHMARK(BM_UhdLaserFrame)
    ->Args({300, 1})
    ->Args({2000, 1})
    ->Args({300, 2})
    ->Args({2000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A new stroke settles over the 300 (the frame after a device lifts its
// finger): it is drawn onto the layer, not the whole drawing again.
void BM_UhdStrokeSettles(benchmark::State& state) {
    UhdOverlay overlay(static_cast<int>(state.range(0)), 1);
    const std::vector<vel::InkStroke> shapes = strokes(Mix::smoothPens, static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        vel::InkStroke stroke = shapes[static_cast<std::size_t>(n % 300)];
        stroke.id = "new" + std::to_string(n++);
        overlay.model.apply(vel::test::ink::erase(overlay.model.strokes().front().id), "phone");
        state.PauseTiming();
        // Taking the oldest away rebuilds the layer; that is not measured.
        overlay.renderer.paintFrame(overlay.frame, overlay.bounds);
        state.ResumeTiming();
        overlay.model.apply(vel::test::ink::begin(stroke), "phone");
        overlay.model.apply(vel::test::ink::end(stroke.id), "phone");
        overlay.renderer.paintFrame(overlay.frame, overlay.bounds);
    }
}
// A fixed count: each step also rebuilds the layer untimed, which an
// adaptive count would repeat for minutes.
BENCHMARK(BM_UhdStrokeSettles)
    ->Arg(300)
    ->Arg(2000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Everything drawn anew (an undo, a zoom step): the layer is rebuilt from
// the smoothed points kept per stroke.
void BM_UhdLayerRebuild(benchmark::State& state) {
    UhdOverlay overlay(static_cast<int>(state.range(0)), 1);
    double zoom = 1;
    for (auto _ : state) {
        zoom = zoom == 1 ? 1.25 : 1;
        vel::test::show(overlay.model, vel::PresentationZoom{zoom, 0.5, 0.5});
        overlay.renderer.paintFrame(overlay.frame, overlay.bounds);
    }
}
BENCHMARK(BM_UhdLayerRebuild)
    ->Arg(300)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A text as large as the model lets one be, of each kind: range(0) picks the
// kind; then one letter, for the frame's own cost; the last is the text of a
// million marks on one letter that the model once took as one character (put
// in place here without the model's checks, to show what a move of it costs).
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

std::string movedText(std::int64_t kind) {
    switch (kind) {
        case 0:
            return std::string(vel::DrawingModel::maxTextLength, 'W');
        case 1:
            return repeated("W\n", vel::DrawingModel::maxTextLength / 2);
        case 2:
            return repeated("\xe6\xbc\xa2", vel::DrawingModel::maxTextLength);
        case 3:
            return vel::test::hostile::markedLetters(vel::DrawingModel::maxTextBytes,
                                                     vel::DrawingModel::maxMarksPerCharacter);
        case 4: {
            // The same in short lines, so that as many as can be are on the
            // screen at once.
            const std::string line =
                vel::test::hostile::markedLetters(8 * (1 + 2 * vel::DrawingModel::maxMarksPerCharacter),
                                                  vel::DrawingModel::maxMarksPerCharacter) +
                "\n";
            return repeated(line, vel::DrawingModel::maxTextBytes / line.size());
        }
        case 5:
            // One letter: what the frame costs whatever the text.
            return "W";
        default:
            return vel::test::hostile::stackedMarks(1'000'000);
    }
}

// Each step moves the text and paints the 3840 × 2160 frame that shows it,
// the main loop's work for one "textPosition" while the overlay is up. The
// font size is range(1).
void BM_TextMoves(benchmark::State& state) {
    ensureApp();
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    vel::InkStroke text;
    text.id = "t";
    text.tool = "text";
    text.color = "#ff6257";
    text.width = 5;
    text.fontSize = static_cast<double>(state.range(1));
    text.points = {{0.1, 0.2, 1}};
    text.text = movedText(state.range(0));
    vel::InkCommand upsert = vel::test::ink::command("textUpsert", 1);
    upsert.stroke = text;
    model.apply(upsert, "phone");
    // A text the model refuses is never drawn: its steps cost what moving
    // nothing over an empty frame costs, and "accepted" says so.
    const bool accepted = !model.strokes().empty();
    vel::InkRenderer renderer(clock);
    renderer.setModel(&model);
    QImage frame(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    const QSizeF bounds(3840, 2160);
    // The first frame lays the text out and makes its glyphs.
    const auto start = std::chrono::steady_clock::now();
    renderer.paintFrame(frame, bounds);
    state.counters["firstFrameMs"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    vel::InkCommand move = vel::test::ink::onStroke("textPosition", "t", 2);
    int step = 0;
    for (auto _ : state) {
        move.x = 0.1 + 0.01 * (step++ % 20);
        move.y = 0.2;
        model.apply(move, "phone");
        renderer.paintFrame(frame, bounds);
    }
    state.counters["bytes"] = static_cast<double>(text.text->size());
    state.counters["accepted"] = accepted ? 1 : 0;
}
BENCHMARK(BM_TextMoves)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {24, 144}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The attack's text: each move takes seconds, so a few are enough.
BENCHMARK(BM_TextMoves)->Args({6, 24})->Iterations(3)->Unit(benchmark::kMillisecond);

// The overlay_latency_bench's full canvas without the server and the window
// system: 300 committed hand-drawn strokes of 200 points on a 1920 × 1080
// overlay, 15 devices drawing beside one that draws smoothed strokes of 12
// batches ("begin", ten of "points", "end"), one frame per batch. Each end
// commits a stroke and pushes the oldest out. The time is that of the
// measured device's batch kind: the model's change and the frame after it.
class FullCanvas {
public:
    enum class Kind { begin, points, end };

    FullCanvas() {
        ensureApp();
        std::mt19937_64 random(7);
        for (int i = 0; i < 300; ++i) {
            const std::string id = "canvas-" + std::to_string(i);
            model.apply(vel::bench::beginCommand(id, vel::bench::handPath(200, random)), "presenter");
            model.apply(vel::test::ink::end(id), "presenter");
        }
        renderer.setModel(&model);
        frame = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        renderer.paintFrame(frame, bounds);
    }

    // One tick: the other devices' batches and their frame, then the
    // measured device's batch and its frame; the seconds the latter took
    // when it is of `measured` kind.
    std::optional<double> tick(Kind measured) {
        othersDraw();
        renderer.paintFrame(frame, bounds);
        clock.advance(1.0 / 120);
        const int step = batch_++ % 12;
        const Kind kind = step == 0 ? Kind::begin : step < 11 ? Kind::points : Kind::end;
        const auto start = std::chrono::steady_clock::now();
        const long long area = kind == Kind::begin ? beginFrame() : kind == Kind::end ? endFrame() : pointsFrame();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clock.advance(1.0 / 120);
        if (kind != measured) return std::nullopt;
        painted += area;
        return seconds;
    }

    vel::ManualClock clock;
    vel::DrawingModel model{clock};
    vel::InkRenderer renderer{clock};
    const QSizeF bounds{1920, 1080};
    QImage frame;
    long long painted = 0;

private:
    // Each kind out of line, so that a profiler can count it alone
    // (valgrind --tool=callgrind --toggle-collect='*FullCanvas::endFrame*').
    [[gnu::noinline]] long long beginFrame() { return deviceFrame(Kind::begin); }
    [[gnu::noinline]] long long pointsFrame() { return deviceFrame(Kind::points); }
    [[gnu::noinline]] long long endFrame() { return deviceFrame(Kind::end); }

    long long deviceFrame(Kind kind) {
        const std::string id = "device-" + std::to_string(stroke_);
        if (kind == Kind::begin) {
            vel::InkStroke s = vel::test::ink::stroke(id, "pen", "#3478F6", 4, pen(4));
            s.smooth = true;
            s.smoothing = 4;
            model.apply(vel::test::ink::begin(std::move(s)), "device");
        } else if (kind == Kind::points) {
            model.apply(vel::test::ink::points(id, pen(4)), "device");
        } else {
            model.apply(vel::test::ink::end(id), "device");
            ++stroke_;
        }
        reveal("device", id);
        const vel::InkRenderer::FrameUpdate update = renderer.paintFrame(frame, bounds);
        long long area = 0;
        for (const QRect& rect : update.changedPixels) area += static_cast<long long>(rect.width()) * rect.height();
        return area;
    }

    // As the latency benchmark's drawers: strokes of 12 batches along the
    // same diagonal, each cancelled at its end.
    void othersDraw() {
        const int step = others_ % 12;
        for (int d = 0; d < 15; ++d) {
            const std::string client = "drawer-" + std::to_string(d);
            const std::string id = client + "-" + std::to_string(others_ / 12);
            std::vector<vel::InkPoint> points;
            for (int p = 0; p < 4; ++p) {
                const double t = static_cast<double>(others_ * 4 + p) * 0.001;
                points.push_back({0.1 + std::fmod(t, 0.8), 0.1 + std::fmod(t * 0.7, 0.8), 0.5});
            }
            if (step == 0) {
                model.apply(vel::test::ink::begin(vel::test::ink::stroke(id, "pen", "#FF3B30", 4, points)), client);
            } else if (step == 11) {
                model.apply(vel::test::ink::command("cancel"), client);
            } else {
                model.apply(vel::test::ink::points(id, points), client);
            }
            reveal(client, id);
        }
        ++others_;
    }

    // The device's stroke as the hub hands it to the overlay's reveal.
    void reveal(const std::string& client, const std::string& id) {
        const auto draft = model.drafts().find(client);
        if (draft != model.drafts().end() && draft->second.id == id) {
            renderer.playback().receive(draft->second, clock.uptime());
            return;
        }
        for (auto it = model.strokes().rbegin(); it != model.strokes().rend(); ++it) {
            if (it->id != id) continue;
            renderer.playback().receive(*it, clock.uptime());
            return;
        }
    }

    std::vector<vel::InkPoint> pen(int count) {
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<vel::InkPoint> points;
        for (int i = 0; i < count; ++i) {
            heading_ += 0.5 * (unit(random_) - 0.5);
            x_ = std::clamp(x_ + 0.003 * std::cos(heading_), 0.05, 0.95);
            y_ = std::clamp(y_ + 0.005 * std::sin(heading_), 0.05, 0.95);
            points.push_back({x_, y_, 0.4 + 0.6 * unit(random_)});
        }
        return points;
    }

    int batch_ = 0;
    int others_ = 0;
    int stroke_ = 0;
    std::mt19937_64 random_{11};
    double x_ = 0.5;
    double y_ = 0.5;
    double heading_ = 0;
};

void fullCanvasBatch(benchmark::State& state, FullCanvas::Kind kind) {
    FullCanvas canvas;
    // A first stroke settles the layer and the kept frame.
    for (int i = 0; i < 12; ++i) canvas.tick(kind);
    const int builds = canvas.renderer.layerBuilds();
    long long frames = 0;
    for (auto _ : state) {
        std::optional<double> seconds;
        while (!seconds) seconds = canvas.tick(kind);
        state.SetIterationTime(*seconds);
        ++frames;
    }
    state.counters["painted_px"] =
        benchmark::Counter(static_cast<double>(canvas.painted) / static_cast<double>(frames));
    state.counters["layer_builds"] = canvas.renderer.layerBuilds() - builds;
}
void BM_FullCanvasBegin(benchmark::State& state) {
    fullCanvasBatch(state, FullCanvas::Kind::begin);
}
void BM_FullCanvasPoints(benchmark::State& state) {
    fullCanvasBatch(state, FullCanvas::Kind::points);
}
void BM_FullCanvasEnd(benchmark::State& state) {
    fullCanvasBatch(state, FullCanvas::Kind::end);
}
// A fixed count of strokes, fewer than the canvas holds: every end then
// pushes out one of the long strokes the canvas began with, not one of the
// device's own short ones.
BENCHMARK(BM_FullCanvasBegin)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FullCanvasPoints)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FullCanvasEnd)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The spotlight's blur of a 2880 × 1800 Live view frame, made once per frame.
void BM_BlurBackdrop(benchmark::State& state) {
    vel::RgbaImage frame(2880, 1800);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(vel::blurredBackdrop(frame, 14));
}
BENCHMARK(BM_BlurBackdrop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
