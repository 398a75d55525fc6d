#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "drawing/StrokeSmoothing.h"

namespace {

// Handwriting-like path across the screen: a left-to-right sweep with
// cursive loops, a slow baseline drift and a small pseudo-random tremor, as a
// finger on a phone would produce at a high sample rate.
std::vector<vel::InkPoint> wobblyStroke(int count) {
    std::vector<vel::InkPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    std::uint32_t seed = 2026;
    auto tremor = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.0015;
    };
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / (count - 1);
        const double loop = t * 2 * 3.14159265358979 * 60;
        points.push_back({0.05 + 0.9 * t + 0.012 * std::cos(loop) + tremor(),
                          0.5 + 0.08 * std::sin(t * 7) + 0.03 * std::sin(loop) + tremor(),
                          0.6 + 0.3 * std::sin(t * 40)});
    }
    return points;
}

// args: point count, strength
void BM_StabilizedPoints(benchmark::State& state) {
    const auto points = wobblyStroke(static_cast<int>(state.range(0)));
    const double strength = static_cast<double>(state.range(1));
    for (auto _ : state) {
        auto smoothed = vel::stabilizedPoints(points, strength);
        benchmark::DoNotOptimize(smoothed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StabilizedPoints)
    ->Args({22000, 10})
    ->Args({22000, 4})
    ->Args({5000, 10})
    ->Args({500, 10})
    ->Args({50, 10})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
