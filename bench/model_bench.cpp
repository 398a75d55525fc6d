// The drawing model's per-request and per-event costs: the state document is
// written for every request of every device (USB asks 25 times a second), and
// "points" commands arrive as fast as devices sample their pens.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "BenchDrawing.h"
#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "support/DrawnStrokes.h"
#include "support/InkCommands.h"

namespace {

using vel::bench::beginCommand;
using vel::bench::randomPoints;

// 300 committed strokes of 1,000 points each.
void fill(vel::DrawingModel& model, std::mt19937_64& random) {
    for (int i = 0; i < 300; ++i) {
        const std::string id = "stroke-" + std::to_string(i);
        model.apply(beginCommand(id, randomPoints(1000, random)), "device");
        model.apply(vel::test::ink::end(id), "device");
    }
}

// Cold: no stroke has been written yet (as after a restore, or the first
// request). The output forms as in the draft case below.
enum class Output { pieces, reusedBuffer, freshString };
template <Output output>
void BM_ObjectCold(benchmark::State& state) {
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    std::mt19937_64 random(1);
    fill(model, random);
    std::size_t bytes = 0;
    std::string buffer = vel::test::objectText(model);
    for (auto _ : state) {
        state.PauseTiming();
        // Brought back at once, no stroke has its written form.
        model.apply(vel::test::ink::command("clear"), "local");
        model.apply(vel::test::ink::command("undo"), "local");
        state.ResumeTiming();
        if constexpr (output == Output::pieces) {
            auto members = model.objectMembers();
            bytes = members.size();
            benchmark::DoNotOptimize(members);
        } else if constexpr (output == Output::reusedBuffer) {
            buffer.clear();
            buffer.push_back('{');
            model.objectMembers().appendTo(buffer);
            buffer.push_back('}');
            bytes = buffer.size();
            benchmark::DoNotOptimize(buffer);
        } else {
            std::string text = vel::test::objectText(model);
            bytes = text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ObjectCold<Output::pieces>)->Name("BM_ObjectMembersCold")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectCold<Output::reusedBuffer>)
    ->Name("BM_ObjectTextColdReusedBuffer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ObjectCold<Output::freshString>)->Name("BM_ObjectTextCold")->Unit(benchmark::kMillisecond)->UseRealTime();

// Only a stroke in progress changed since the last request.
template <Output output>
void BM_ObjectDraftChanged(benchmark::State& state) {
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    std::mt19937_64 random(2);
    fill(model, random);
    const auto draft = beginCommand("draft", randomPoints(200, random));
    model.apply(draft, "pencil");
    const auto more = randomPoints(5, random);
    std::string buffer = vel::test::objectText(model);
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The pen moves on: a 205-point stroke in progress, every time.
        model.apply(draft, "pencil");
        model.apply(vel::test::ink::points("draft", more), "pencil");
        clock.advance(0.04);
        state.ResumeTiming();
        if constexpr (output == Output::pieces) {
            auto members = model.objectMembers();
            bytes = members.size();
            benchmark::DoNotOptimize(members);
        } else if constexpr (output == Output::reusedBuffer) {
            buffer.clear();
            buffer.push_back('{');
            model.objectMembers().appendTo(buffer);
            buffer.push_back('}');
            bytes = buffer.size();
            benchmark::DoNotOptimize(buffer);
        } else {
            std::string text = vel::test::objectText(model);
            bytes = text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ObjectDraftChanged<Output::pieces>)
    ->Name("BM_ObjectMembersDraftChanged")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ObjectDraftChanged<Output::reusedBuffer>)
    ->Name("BM_ObjectTextDraftChangedReusedBuffer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ObjectDraftChanged<Output::freshString>)
    ->Name("BM_ObjectTextDraftChanged")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ApplyPoints(benchmark::State& state) {
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    std::mt19937_64 random(3);
    std::vector<vel::InkCommand> commands;
    for (int i = 0; i < 9; ++i) commands.push_back(vel::test::ink::points("s", randomPoints(2000, random)));
    const vel::InkCommand begin = beginCommand("s", randomPoints(2000, random));
    std::size_t next = commands.size();
    for (auto _ : state) {
        if (next == commands.size()) {
            // A draft stops growing at 20,000 points; start a fresh one.
            state.PauseTiming();
            model.apply(begin, "device");
            next = 0;
            state.ResumeTiming();
        }
        model.apply(commands[next++], "device");
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ApplyPoints)->Unit(benchmark::kMicrosecond);

// The largest project: 300 strokes of 20,000 points, replayed through the
// same checks as live commands.
void BM_Restore(benchmark::State& state) {
    vel::ManualClock clock;
    vel::DrawingModel model(clock);
    std::mt19937_64 random(4);
    vel::SavedProject project;
    for (int i = 0; i < 300; ++i) {
        vel::InkStroke s = *beginCommand("stroke-" + std::to_string(i), randomPoints(20000, random)).stroke;
        project.strokes.push_back(std::move(s));
    }
    std::int64_t notifications = 0;
    model.onChange.listen([&] { ++notifications; });
    for (auto _ : state) model.restore(project);
    state.counters["notifications"] =
        benchmark::Counter(static_cast<double>(notifications), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * 300 * 20000);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
