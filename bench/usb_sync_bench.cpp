// One "/sync" exchange as the hub does its share 25 times a second: the
// request body with the full state document of 300 strokes of 200 points,
// then the device's answer read and applied. The device and the transport
// answer at once, so only the hub's own time counts; items per second are
// exchanges per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "BenchDrawing.h"
#include "BenchHub.h"
#include "app/Hub.h"
#include "app/UsbController.h"
#include "base/Clock.h"

namespace {

using namespace vel;

class Process final : public UsbBridgeProcess {};

// A bridge whose device answers every exchange at once with `answer`.
class ImmediateBridge final : public UsbBridgePort {
public:
    std::string answer;
    std::size_t bodyBytes = 0;

    std::unique_ptr<UsbBridgeProcess> launch(std::function<void(const std::string&)>, std::function<void()>) override {
        return std::make_unique<Process>();
    }
    void sync(const std::string&, const std::string& body, std::function<void(std::optional<Reply>)> done) override {
        bodyBytes = body.size();
        done(Reply{200, Bytes(answer.begin(), answer.end())});
    }
};

struct UsbRoom {
    ManualClock clock;
    PollLoop loop{clock};
    MemorySettings settings;
    std::shared_ptr<ImmediateBridge> bridge = std::make_shared<ImmediateBridge>();
    std::shared_ptr<Hub> hub;

    UsbRoom() {
        HubServices services = bench::roomServices(loop, clock, settings);
        services.usbBridge = bridge;
        hub = Hub::create(services);
        std::mt19937_64 random(7);
        for (int i = 0; i < 300; ++i) {
            const std::string id = "stroke-" + std::to_string(i);
            hub->model.apply(bench::beginCommand(id, bench::randomPoints(200, random)), "device");
            hub->model.apply(test::ink::end(id), "device");
        }
        bridge->answer = json::dump(Json{{"session", "S1"},
                                         {"events", Json::array()},
                                         {"transport", "usb"},
                                         {"name", "Tablet"},
                                         {"credential", std::string(64, 'c')},
                                         {"knownImage", ""},
                                         {"knownPreview", -1}});
        UsbController& usb = hub->usbController();
        usb.usbPIN = "123456";
        usb.connectUSB();
        // The first exchange admits the tablet; from then on every request
        // carries the whole state document.
        usb.syncUSB();
    }
};

void BM_SyncExchange(benchmark::State& state) {
    UsbRoom room;
    UsbController& usb = room.hub->usbController();
    if (!usb.usbConnected()) state.SkipWithError("the tablet was not admitted");
    for (auto _ : state) {
        usb.syncUSB();
        benchmark::DoNotOptimize(usb.usbAck);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bodyBytes"] = static_cast<double>(room.bridge->bodyBytes);
}
BENCHMARK(BM_SyncExchange)->Unit(benchmark::kMillisecond);

}  // namespace
