// Costs of the two per-frame animations of the overlay: what the renderer asks
// of the reveal for each pen stroke, and the 60 Hz pruning of laser trails.

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "drawing/DrawingRecords.h"
#include "drawing/LaserTrails.h"
#include "drawing/RemoteInkPlayback.h"

namespace vel {
namespace {

InkStroke penStroke(std::size_t n) {
    InkStroke stroke;
    stroke.id = "pen-1";
    stroke.tool = "pen";
    stroke.color = "#336699";
    stroke.width = 4;
    stroke.smooth = true;
    stroke.points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        stroke.points.push_back(InkPoint{t, 0.5 + 0.4 * t * (1 - t), 0.5 + 0.5 * t});
    }
    return stroke;
}

// A 20,000-point stroke halfway through the reveal of its first burst: the
// cut copy holds about 10,000 points.
void BM_DisplayedFirstBurstMidReveal(benchmark::State& state) {
    const InkStroke stroke = penStroke(20000);
    RemoteInkPlayback playback;
    playback.receive(stroke, 100.0);
    for (auto _ : state) {
        const auto shown = playback.displayed(stroke, 100.03);
        benchmark::DoNotOptimize(shown->points.data());
    }
}
BENCHMARK(BM_DisplayedFirstBurstMidReveal);

// The usual shape of a long live stroke: most of it shown, the latest burst
// of 200 points being revealed, so nearly the whole stroke is copied.
void BM_DisplayedLateBurstMidReveal(benchmark::State& state) {
    RemoteInkPlayback playback;
    playback.receive(penStroke(19800), 100.0);
    const InkStroke stroke = penStroke(20000);
    playback.receive(stroke, 101.0);
    for (auto _ : state) {
        const auto shown = playback.displayed(stroke, 101.06);
        benchmark::DoNotOptimize(shown->points.data());
    }
}
BENCHMARK(BM_DisplayedLateBurstMidReveal);

// Once revealed, every frame hands the stroke back without a copy.
void BM_DisplayedFullyRevealed(benchmark::State& state) {
    const InkStroke stroke = penStroke(20000);
    RemoteInkPlayback playback;
    playback.receive(stroke, 100.0);
    for (auto _ : state) {
        const auto shown = playback.displayed(stroke, 200.0);
        benchmark::DoNotOptimize(shown->points.data());
    }
}
BENCHMARK(BM_DisplayedFullyRevealed);

constexpr double frame = 1.0 / 60;
constexpr int laserWindow = 48;  // latest points the model keeps of a laser stroke

InkStroke laserStroke(const std::string& id, int last) {
    InkStroke stroke;
    stroke.id = id;
    stroke.tool = "laser";
    stroke.color = "#ff6257";
    stroke.width = 5;
    for (int i = std::max(0, last - laserWindow + 1); i <= last; ++i) {
        stroke.points.push_back(InkPoint{0.001 * i, 0.25 + 0.0005 * i, 1});
    }
    return stroke;
}

// Four pointers moving one point per frame for a second, so each trail holds
// the 0.45 s worth of points it keeps in steady use.
struct FourLasers {
    LaserTrails lasers;
    std::unordered_set<std::string> active{"laser-a", "laser-b", "laser-c", "laser-d"};
    double now = 100.0;
    int last = 0;

    FourLasers() {
        for (; last < 60; ++last) step();
    }
    void step() {
        now += frame;
        for (const auto& id : active) lasers.update(laserStroke(id, last), now);
    }
};

// retain alone, as the 60 Hz timer calls it between drawing events.
void BM_LaserRetainFourActive(benchmark::State& state) {
    FourLasers four;
    for (auto _ : state) {
        four.lasers.retain(four.active, four.now);
        benchmark::DoNotOptimize(four.lasers.trails().size());
    }
}
BENCHMARK(BM_LaserRetainFourActive);

// One frame of four moving pointers: each trail gains a point and loses the
// one that faded, then the timer's retain runs. The strokes are built outside
// the timing, as the model holds them already.
void BM_LaserFrameFourActive(benchmark::State& state) {
    FourLasers four;
    std::vector<std::vector<InkStroke>> strokes;
    constexpr int frames = 600;
    for (int f = 0; f < frames; ++f) {
        std::vector<InkStroke> row;
        for (const auto& id : four.active) row.push_back(laserStroke(id, four.last + f));
        strokes.push_back(std::move(row));
    }
    int f = 0;
    for (auto _ : state) {
        if (f == frames) {
            state.PauseTiming();
            four = FourLasers();
            f = 0;
            state.ResumeTiming();
        }
        four.now += frame;
        for (const auto& stroke : strokes[f]) four.lasers.update(stroke, four.now);
        four.lasers.retain(four.active, four.now);
        ++f;
        benchmark::DoNotOptimize(four.lasers.trails().size());
    }
}
BENCHMARK(BM_LaserFrameFourActive);

}  // namespace
}  // namespace vel
