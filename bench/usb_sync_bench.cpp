// One "/sync" exchange as the hub does its share 25 times a second: the
// request body with the full state document of 300 strokes of 200 points,
// then the device's answer read and applied. The device and the transport
// answer at once, so only the hub's own time counts; items per second are
// exchanges per second. Then the exchange whose answer is a hostile
// tablet's: range(0) thousand small pen strokes, some 120 bytes each, in one
// answer (520,000 make 64 MB, the most the bridge's client takes; 44,000 fit
// in what the network takes in one request), with the process's peak memory
// after it.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <random>
#include <string>

#include "BenchDrawing.h"
#include "BenchHub.h"
#include "app/Hub.h"
#include "app/transports/usb/UsbController.h"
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
            hub->model().apply(bench::beginCommand(id, bench::randomPoints(200, random)), "device");
            hub->model().apply(test::ink::end(id), "device");
        }
        bridge->answer = json::dump(Json{{"session", "S1"},
                                         {"events", Json::array()},
                                         {"transport", "usb"},
                                         {"name", "Tablet"},
                                         {"credential", std::string(64, 'c')},
                                         {"knownImage", ""},
                                         {"knownPreview", -1}});
        UsbController& usb = hub->usbController();
        usb.setUsbPIN("123456");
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
        std::int64_t ack = usb.usbAck();
        benchmark::DoNotOptimize(ack);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bodyBytes"] = static_cast<double>(room.bridge->bodyBytes);
}
BENCHMARK(BM_SyncExchange)->Unit(benchmark::kMillisecond);

// `count` one-point pen strokes begun, as text.
std::string hostileAnswer(std::size_t count) {
    std::string events;
    events.reserve(count * 110);
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1) events += ',';
        events += R"({"id":)" + std::to_string(i) + R"(,"kind":"begin","stroke":{"id":"s)" + std::to_string(i) +
                  R"(","tool":"pen","color":"#ff0000","width":3,"points":[{"x":0.1,"y":0.2}]}})";
    }
    return R"({"session":"S1","transport":"usb","name":"Tablet","credential":")" + std::string(64, 'c') +
           R"(","events":[)" + events + "]}";
}

void BM_HostileAnswer(benchmark::State& state) {
    UsbRoom room;
    UsbController& usb = room.hub->usbController();
    if (!usb.usbConnected()) state.SkipWithError("the tablet was not admitted");
    const std::string quiet = room.bridge->answer;
    const std::string hostile = hostileAnswer(static_cast<std::size_t>(state.range(0)) * 1000);
    for (auto _ : state) {
        room.bridge->answer = hostile;
        usb.syncUSB();
        state.PauseTiming();
        // A quiet exchange between, so each hostile one meets the same hub.
        room.bridge->answer = quiet;
        usb.syncUSB();
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["answerMB"] = static_cast<double>(hostile.size()) / 1e6;
    state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["strokes"] = static_cast<double>(room.hub->model().strokes().size());
}
// Run alone (--benchmark_filter) for a peak that is this exchange's own.
BENCHMARK(BM_HostileAnswer)->Arg(44)->Arg(200)->Arg(520)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
