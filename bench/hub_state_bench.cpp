// The state document is rebuilt for every request of every device (USB asks
// 25 times a second, each Wi-Fi device polls), so its cost with a full canvas
// and a full room bounds how many devices the computer can serve.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchDrawing.h"
#include "BenchHub.h"
#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "base/Clock.h"

namespace {

using namespace vel;

using bench::beginCommand;
using bench::randomPoints;

// A hub with 300 finished strokes of 200 points and 16 connected devices.
struct Room : bench::BenchHub<ManualClock> {
    explicit Room(bool drawing) {
        std::mt19937_64 random(7);
        for (int i = 0; i < 300; ++i) {
            const std::string id = "stroke-" + std::to_string(i);
            hub->model().apply(beginCommand(id, randomPoints(200, random)), "device");
            hub->model().apply(test::ink::end(id), "device");
        }
        const std::string credential(64, 'b');
        for (int i = 0; i < 16; ++i) {
            hub->participants().registerDevice("device-" + std::to_string(i), credential, "Person " + std::to_string(i),
                                               "iPad", Channel::network, Trust::alwaysAllowed, "", Rejoin::fresh,
                                               clock.now());
        }
        // One device is in the middle of a stroke, so its draft is new text
        // on every request.
        if (drawing) hub->model().apply(beginCommand("live", randomPoints(200, random)), "device-3");
    }
};

// What every remote device gets: the model's text spliced, the hub's keys
// written, one string out.
void BM_RemoteDocumentText(benchmark::State& state) {
    Room room(state.range(0) != 0);
    const std::int64_t revision = room.hub->liveViewController().previewRevision();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = room.hub->deviceApi().documents().remoteDocument("", revision).text();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RemoteDocumentText)->ArgName("drawing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same document built as a JSON value and written out, as a caller of
// remoteState() does; the figure the text form is measured against.
void BM_RemoteStateDumped(benchmark::State& state) {
    Room room(state.range(0) != 0);
    const std::int64_t revision = room.hub->liveViewController().previewRevision();
    for (auto _ : state) {
        const std::string text = json::dump(room.hub->deviceApi().documents().remoteState("", revision));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_RemoteStateDumped)->ArgName("drawing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The largest drawing the model takes: strokes of 300 points, as a phone
// draws them, until it refuses more. What every request of every device
// then carries, and what writing it costs.
void BM_RemoteDocumentAtLimit(benchmark::State& state) {
    bench::BenchHub<ManualClock> room;
    const std::shared_ptr<Hub>& hub = room.hub;
    bool full = false;
    hub->model().onFull.listen([&] { full = true; });
    std::mt19937_64 random(7);
    std::size_t points = 0;
    for (int i = 0; !full; ++i) {
        const std::string id = "stroke-" + std::to_string(i);
        hub->model().apply(beginCommand(id, randomPoints(300, random)), "device");
        hub->model().apply(test::ink::end(id), "device");
        if (!full) points += 300;
        // The 300-stroke cap would push the oldest out before the limit.
        if (i > 100000) break;
    }
    const std::int64_t revision = hub->liveViewController().previewRevision();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = hub->deviceApi().documents().remoteDocument("", revision).text();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["strokes"] = static_cast<double>(hub->model().strokes().size());
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_RemoteDocumentAtLimit)->Unit(benchmark::kMicrosecond);

// Bluetooth writes the document in its sorted form and measures it.
void BM_BluetoothState(benchmark::State& state) {
    Room room(false);
    for (auto _ : state) {
        std::string document = room.hub->bluetoothController().bluetoothState("device-1", false, std::nullopt);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_BluetoothState)->Unit(benchmark::kMicrosecond);

}  // namespace
