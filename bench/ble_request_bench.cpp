// One Bluetooth request from an approved phone, the whole way in process: the
// phone's sealed request (a pen stroke of 40 points) framed and written in
// pieces of one 185-byte ATT MTU through the host, the hub's answer (the
// state document of a drawing of 20 strokes of 30 points, about 30 KB of
// text; or of 300 strokes of 200 points, whose strokes the Bluetooth answer
// leaves out) sealed, framed and cut into notifications, which the phone
// reassembles and opens. The radio and the clock answer at once, so only the
// host, the hub and both ends' cryptography and packing count. Reported as
// the median of repetitions.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "BenchDrawing.h"
#include "BenchHub.h"
#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "base/Clock.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLEHost.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLESecureSession.h"

namespace {

using namespace vel;

constexpr const char* central = "0A3F2C1E-0000-5000-8000-00000000000A";
constexpr std::size_t mtu = 185;

// The radio: every notification goes straight to the one central.
struct Radio final : BLEPeripheral {
    void addService() override {}
    void removeServices() override {}
    void startAdvertising(const std::string&) override {}
    void stopAdvertising() override {}
    bool updateValue(const std::string&, std::span<const std::uint8_t> value) override {
        notified.emplace_back(value.begin(), value.end());
        return true;
    }
    std::vector<Bytes> notified;
};

struct BluetoothRoom {
    ManualClock clock;
    PollLoop loop{clock};
    MemorySettings settings;
    Radio radio;
    std::shared_ptr<Hub> hub;
    BLEHost host{loop, clock, radio, BLEPeerAddressing::broadcast, "Presenter"};
    BLESecureSession phone{BLERole::controller};
    BLEFrames frames;
    const std::string credential = std::string(64, 'c');
    std::mt19937_64 random{7};
    int nextID = 1;

    BluetoothRoom(int strokes, int points) {
        hub = Hub::create(bench::roomServices(loop, clock, settings));
        for (int i = 0; i < strokes; ++i) {
            const std::string id = "stroke-" + std::to_string(i);
            hub->model().apply(bench::beginCommand(id, bench::randomPoints(points, random)), "desk");
            hub->model().apply(test::ink::end(id), "desk");
        }
        host.onRequest = [this](const std::string& peer, const std::string& code, const Json& request) {
            return std::optional<std::string>(hub->bluetoothController().bluetoothRequest(peer, code, request));
        };
        host.start();
        host.radioStateChanged(BLERadioState::poweredOn);
        host.serviceAdded(true);
        host.advertisingStarted(true);
        host.subscribed(central);
        const std::vector<Bytes> hello = exchange(BLEProtocol::frame(phone.hello()));
        if (hello.size() == 1) phone.acceptHello(hello[0]);
    }

    // Writes the frame in MTU-sized pieces; the frames the phone reassembled.
    std::vector<Bytes> exchange(const Bytes& frame) {
        radio.notified.clear();
        for (std::size_t at = 0; at < frame.size(); at += mtu - 3) {
            const std::size_t n = std::min(mtu - 3, frame.size() - at);
            host.write(central, true, 0, std::span(frame).subspan(at, n), mtu);
        }
        std::vector<Bytes> out;
        for (const Bytes& value : radio.notified) {
            for (Bytes& f : frames.append(value)) out.push_back(std::move(f));
        }
        return out;
    }

    Json request(Json events) {
        const std::vector<Bytes> answer = exchange(BLEProtocol::frame(phone.seal(
            Json{{"client", "phone"}, {"credential", credential}, {"name", "Ann"}, {"events", std::move(events)}})));
        return answer.size() == 1 ? phone.open(answer[0]) : Json();
    }

    // A stroke begun and at once cancelled, so the drawing stays the same
    // size from one request to the next.
    Json stroke() {
        InkCommand begin = bench::beginCommand("phone-stroke", bench::randomPoints(40, random));
        begin.id = nextID++;
        InkCommand cancel;
        cancel.id = nextID++;
        cancel.kind = "cancel";
        return Json::array({toJson(begin), toJson(cancel)});
    }
};

void BM_BluetoothRequest(benchmark::State& state) {
    BluetoothRoom room(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!room.phone.ready()) state.SkipWithError("no hello came back");
    room.request(Json::array());
    room.hub->connectionsController().approveController("phone", ConnectionsController::Remember::never);
    std::size_t answerStrokes = 0;
    for (auto _ : state) {
        const Json answer = room.request(room.stroke());
        if (!answer.is_object() || !answer.contains("ack")) {
            state.SkipWithError("the request was not answered");
            break;
        }
        // A drawing too large for the radio leaves its strokes out of the
        // answer; the request still goes the whole way.
        const auto strokes = answer.find("strokes");
        answerStrokes = strokes == answer.end() ? 0 : strokes->size();
        benchmark::DoNotOptimize(answerStrokes);
    }
    state.counters["strokes"] = double(answerStrokes);
    state.counters["notifications"] = double(room.radio.notified.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BluetoothRequest)
    ->ArgNames({"strokes", "points"})
    ->Args({20, 30})
    ->Args({300, 200})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
