// Name cleaning and admission: what every device request pays, and what a
// hostile name of one letter with many combining marks costs (one character,
// any number of bytes).

#include <string>

#include <benchmark/benchmark.h>

#include "base/Clock.h"
#include "connections/participants/ParticipantRegistry.h"

namespace {

std::string marks(int count, bool alternating) {
    std::string out = "a";
    for (int i = 0; i < count; ++i) out += (alternating && i % 2) ? "\u0323" : "\u0301";
    return out;
}

void BM_CleanTypicalName(benchmark::State& state) {
    const std::string name = "  Ann's   iPhone 15 Pro \u202E ";
    for (auto _ : state) benchmark::DoNotOptimize(vel::ParticipantRegistry::cleanName(name));
}
BENCHMARK(BM_CleanTypicalName);

// Marks of one combining class: already in canonical order.
void BM_CleanOneLetterWithMarks(benchmark::State& state) {
    const std::string name = marks(static_cast<int>(state.range(0)), false);
    for (auto _ : state) benchmark::DoNotOptimize(vel::ParticipantRegistry::cleanName(name));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(name.size()));
}
BENCHMARK(BM_CleanOneLetterWithMarks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Marks of two alternating classes, which canonical ordering has to sort.
void BM_CleanOneLetterWithMixedMarks(benchmark::State& state) {
    const std::string name = marks(static_cast<int>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(vel::ParticipantRegistry::cleanName(name));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(name.size()));
}
BENCHMARK(BM_CleanOneLetterWithMixedMarks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One state request of an approved device in a registry holding 128 entries.
void BM_AccessInFullRegistry(benchmark::State& state) {
    vel::ManualClock clock;
    vel::ParticipantRegistry registry(clock);
    const std::string credential(64, 'a');
    for (int i = 0; i < 128; ++i)
        registry.registerDevice("device-" + std::to_string(i), credential, "Name", "iPhone", vel::Channel::network,
                                vel::Trust::alwaysAllowed, "", vel::Rejoin::fresh, clock.now());
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.access("device-64", credential, vel::Channel::network, clock.now()));
    }
}
BENCHMARK(BM_AccessInFullRegistry);

// A register call of a known device, then the two lists the hub builds every second.
void BM_RegisterAndListsInFullRegistry(benchmark::State& state) {
    vel::ManualClock clock;
    vel::ParticipantRegistry registry(clock);
    const std::string credential(64, 'a');
    for (int i = 0; i < 128; ++i)
        registry.registerDevice("device-" + std::to_string(i), credential, "Name", "iPhone", vel::Channel::network,
                                vel::Trust::alwaysAllowed, "", vel::Rejoin::fresh, clock.now());
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.registerDevice("device-64", credential, "Name", "iPhone",
                                                         vel::Channel::network, vel::Trust::alwaysAllowed, "",
                                                         vel::Rejoin::fresh, clock.now()));
        benchmark::DoNotOptimize(registry.active(clock.now()));
        benchmark::DoNotOptimize(registry.pending(clock.now()));
    }
}
BENCHMARK(BM_RegisterAndListsInFullRegistry);

}  // namespace
