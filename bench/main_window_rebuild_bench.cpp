// One rebuild of every view model of the main window from the live hub: the
// hub's state read into a snapshot (snapshotOf), then each section's view
// model built and handed to the Qt model. The hub has 16 devices connected
// and 7 waiting, as a busy room has; the target is a median of 0.5 ms or less.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "BenchHub.h"
#include "app/ConnectionsController.h"
#include "app/OverlayController.h"
#include "base/Clock.h"
#include "base/Crypto.h"
#include "ui/main/qt/HubAdapter.h"
#include "ui/main/qt/MainWindowModel.h"

namespace {

using namespace vel;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "main_window_rebuild_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// 16 devices approved and heard from, 7 asking to draw.
void fillRoom(Hub& hub, double now) {
    const Channel channel = Channel::network;
    for (int i = 0; i < 23; ++i) {
        const bool connected = i < 16;
        const std::string id = (connected ? "phone-" : "guest-") + std::to_string(i);
        hub.participants().registerDevice(id, crypto::hexLower(crypto::randomBytes(32)), "Device " + std::to_string(i),
                                          i % 3 == 0 ? "iPad" : "iPhone", channel,
                                          connected ? Trust::alwaysAllowed : Trust::askPresenter,
                                          connected ? "" : "1A2B-3C4D-5E6F", Rejoin::fresh, now);
        hub.connectionsController().recordContact(id, channel);
    }
}

struct Room {
    bench::BenchHub<ManualClock> hub;
    Room() {
        app();
        hub.hub->overlayController().screen().refreshScreens();
        fillRoom(*hub.hub, hub.clock.now());
        while (hub.loop.runOnce(0)) {
        }
    }
};

void snapshotOnly(benchmark::State& state) {
    Room room;
    const Hub& hub = *room.hub.hub;
    if (hub.connectionsController().connectedPeople.get().size() != 16 ||
        hub.connectionsController().waitingPeople.get().size() != 7) {
        state.SkipWithError("the room is not 16 connected and 7 waiting");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ui::snapshotOf(hub));
}
BENCHMARK(snapshotOnly)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void snapshotAndRebuild(benchmark::State& state) {
    Room room;
    Hub& hub = *room.hub.hub;
    ui::LiveHubActions actions(hub);
    ui::MainWindowModel model([&hub] { return ui::snapshotOf(hub); }, actions);
    for (auto _ : state) model.rebuild();
    state.counters["rebuilds"] = model.rebuilds();
}
BENCHMARK(snapshotAndRebuild)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
