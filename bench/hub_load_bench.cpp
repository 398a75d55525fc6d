// A room of drawing devices against one hub over real loopback sockets: each
// device pairs through the encrypted channel, is approved by the presenter's
// own operation, joins, and then posts a batch of pen points many times a
// second while the canvas already holds a large drawing. Every reply carries
// the whole state document, so this is where the hub's per-request cost and
// the main thread's capacity show.
//
// The figure that matters is the server's own time per channel request, from
// the envelope arriving at the handler to the sealed reply leaving it, taken
// on the main thread with a steady clock. Devices pace themselves on their
// own threads; a device that falls behind sends its next batch at once
// instead of bunching up, so the achieved rate shows an overloaded hub.
//
//   hub_load_bench [--devices 16] [--rate 30] [--seconds 20] [--strokes 300]
//                  [--points 200] [--batch 20] [--verify-every 30]
//                  [--find-max] [--step-seconds 5]
//
// --find-max raises the offered load step by step (devices at a rising rate)
// and reports the highest step whose p99 stayed within 5 ms with no errors
// and at least 95 % of the offered rate delivered.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchDevice.h"
#include "BenchDrawing.h"
#include "BenchHub.h"
#include "Harness.h"
#include "LiveHub.h"
#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"

namespace {

using namespace vel;
using bench::Steady;

struct Options {
    int devices = 16;
    double rate = 30;
    double seconds = 20;
    int strokes = 300;
    int points = 200;
    int batch = 20;
    int verifyEvery = 30;
    bool findMax = false;
    double stepSeconds = 5;
};

bool readOptions(Options& o, int argc, char** argv) {
    using Line = bench::CommandLine;
    Line line(
        "usage: hub_load_bench [--devices N] [--rate PER_SECOND] [--seconds S] [--strokes N] [--points N]\n"
        "                      [--batch N] [--verify-every N] [--find-max] [--step-seconds S]\n");
    line.number("--devices", o.devices);
    line.number("--rate", o.rate);
    line.number("--seconds", o.seconds);
    // Only the drawing may be empty; every other figure must be positive.
    line.number("--strokes", o.strokes, {.zero = bench::Zero::allowed});
    line.number("--points", o.points);
    line.number("--batch", o.batch);
    line.number("--verify-every", o.verifyEvery);
    line.flag("--find-max", o.findMax);
    line.number("--step-seconds", o.stepSeconds);
    return line.read(argc, argv);
}

// ---- The hub side, on the main thread ---------------------------------------------

using bench::randomPoints;

// The hub timing each channel request while `measuring`.
struct LoadedHub : bench::LiveHub {
    // Server time of each channel request while `measuring`, in seconds.
    std::vector<double> samples;
    bool measuring = false;

    explicit LoadedHub(const Options& options)
        : LiveHub([this](vel::Hub& state, const HTTPRequest& request) {
              const bool channel = request.path == "/api/secure";
              const Steady::time_point start = Steady::now();
              HTTPResponse response = state.handle(request);
              if (channel && measuring) samples.push_back(bench::secondsSince(start));
              return response;
          }) {
        std::mt19937_64 random(7);
        for (int i = 0; i < options.strokes; ++i) {
            const std::string id = "stroke-" + std::to_string(i);
            hub->model().apply(
                test::ink::begin(test::ink::stroke(id, "pen", "#FF5A54", 4,
                                                   randomPoints(static_cast<std::size_t>(options.points), random))),
                "presenter");
            hub->model().apply(test::ink::end(id), "presenter");
        }
    }
};

// ---- The device side, one thread each ----------------------------------------------

using bench::post;
using bench::RawReply;

struct DeviceResult {
    std::uint64_t sent = 0;
    std::uint64_t errors = 0;
    std::uint64_t verified = 0;
    std::string firstError;
};

class Device final : public bench::SecureDevice {
public:
    Device(int index, std::string hostKey, std::uint16_t port, const Options& options)
        // Each device speaks from an address of its own, as in a room: the
        // server holds only a few connections per address.
        : SecureDevice(hostKey, port, "127.0." + std::to_string(index / 250) + "." + std::to_string(2 + index % 250)),
          client_("device-" + std::to_string(index)),
          options_(options),
          random_(static_cast<std::uint64_t>(index) + 11) {}

    // Pairs, waits for the presenter, learns the token and joins. False with
    // `result.firstError` set when any step fails.
    bool connect(LoadedHub& hub) {
        return pairAndJoin(client_, "Person " + client_, "iPad", [&] { hub.ask(client_); });
    }

    // Posts batches at the offered rate until `until`.
    void draw(Steady::time_point start, Steady::time_point until) {
        bench::Pacer pacer(options_.rate, start);
        while (pacer.next() < until) {
            pacer.wait();
            sendBatch();
            pacer.step();
        }
    }

    DeviceResult result;

private:
    bool fail(std::string why) override {
        ++result.errors;
        if (result.firstError.empty()) result.firstError = client_ + ": " + std::move(why);
        return false;
    }

    Json pointList() {
        std::uniform_real_distribution<double> unit(0, 1);
        Json list = Json::array();
        for (int i = 0; i < options_.batch; ++i) {
            list.push_back({{"x", unit(random_)}, {"y", unit(random_)}, {"pressure", 0.5 + 0.5 * unit(random_)}});
        }
        return list;
    }

    // A stroke runs ten batches and is then withdrawn, so the drawing keeps
    // its size for the whole run however long it is.
    void sendBatch() {
        constexpr int strokeBatches = 10;
        Json events = Json::array();
        const int step = batchNumber_ % strokeBatches;
        const std::string strokeID = client_ + "-s" + std::to_string(batchNumber_ / strokeBatches);
        if (step == 0) {
            events.push_back(
                {{"id", nextID_++},
                 {"kind", "begin"},
                 {"stroke",
                  {{"id", strokeID}, {"tool", "pen"}, {"color", "#3478F6"}, {"width", 4}, {"points", pointList()}}}});
        } else {
            events.push_back({{"id", nextID_++}, {"kind", "points"}, {"strokeID", strokeID}, {"points", pointList()}});
        }
        if (step == strokeBatches - 1) events.push_back({{"id", nextID_++}, {"kind", "cancel"}});
        ++batchNumber_;
        const std::int64_t lastID = nextID_ - 1;

        Json inner = request("POST", "/api/events", {{"client", client_}, {"events", events}});
        const std::string envelope = lan_.seal(inner);
        const std::uint64_t sequence = lan_.sequence();
        ++result.sent;
        std::optional<RawReply> reply = post(port_, envelope, source());
        if (!answered(reply)) return;
        // Opening a multi-megabyte reply costs the device tens of
        // milliseconds of parsing; only some are opened so that the devices
        // do not starve the hub of processor time on the same machine.
        if (result.sent % static_cast<std::uint64_t>(options_.verifyEvery) != 1) {
            answers(*reply, sequence);
            return;
        }
        try {
            const Json answer = lan_.open(reply->body, sequence);
            const Json& body = answer.at("body");
            if (answer.value("status", 0) != 200 || body.value("admission", "") != "approved" ||
                body.value("ack", std::int64_t{-1}) != lastID || !body.contains("strokes")) {
                fail("unexpected document: status " + std::to_string(answer.value("status", 0)) + ", admission " +
                     body.value("admission", "<none>") + ", ack " + body.value("ack", Json(nullptr)).dump());
                return;
            }
            ++result.verified;
        } catch (const std::exception& e) {
            fail(std::string("reply did not open: ") + e.what());
        }
    }

    std::string client_;
    const Options& options_;
    std::mt19937_64 random_;
    std::int64_t nextID_ = 1;
    int batchNumber_ = 0;
};

// ---- One run -------------------------------------------------------------------------

struct RunFigures {
    int devices = 0;
    double offered = 0;
    double achieved = 0;
    std::size_t requests = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double mean = 0;
    std::uint64_t errors = 0;
    std::uint64_t verified = 0;
    std::string firstError;
    std::size_t documentBytes = 0;
};

RunFigures run(const Options& options) {
    LoadedHub hub(options);
    const std::uint16_t port = hub.server->port();
    const std::string hostKey = hub.hub->secureLAN().publicKey();

    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < options.devices; ++i) devices.push_back(std::make_unique<Device>(i, hostKey, port, options));

    std::atomic<int> connected{0};
    std::atomic<int> finished{0};
    std::atomic<bool> go{false};
    Steady::time_point start;
    Steady::time_point until;
    std::vector<std::thread> threads;
    for (auto& device : devices) {
        threads.emplace_back([&, d = device.get()] {
            const bool ok = d->connect(hub);
            connected.fetch_add(1);
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (ok) d->draw(start, until);
            finished.fetch_add(1);
        });
    }

    const int total = static_cast<int>(devices.size());
    hub.runUntil([&] { return connected.load() >= total; });
    RunFigures figures;
    figures.documentBytes = hub.hub->deviceApi()
                                .documents()
                                .remoteDocument("", hub.hub->liveViewController().previewRevision())
                                .text()
                                .size();

    hub.measuring = true;
    start = Steady::now() + std::chrono::milliseconds(50);
    until = start + bench::span(options.seconds);
    go.store(true);
    hub.runUntil([&] { return finished.load() >= total; });
    const double elapsed = bench::secondsSince(start);
    hub.measuring = false;
    for (std::thread& t : threads) t.join();

    figures.devices = options.devices;
    figures.offered = options.devices * options.rate;
    std::uint64_t sent = 0;
    for (auto& device : devices) {
        sent += device->result.sent;
        figures.errors += device->result.errors;
        figures.verified += device->result.verified;
        if (figures.firstError.empty()) figures.firstError = device->result.firstError;
    }
    figures.achieved = static_cast<double>(sent) / std::max(elapsed, options.seconds);
    const bench::Spread s = bench::spread(std::move(hub.samples));
    figures.requests = s.count;
    figures.p50 = s.p50;
    figures.p99 = s.p99;
    figures.max = s.max;
    figures.mean = s.mean;
    hub.server->stop();
    return figures;
}

void print(const RunFigures& f, double seconds) {
    std::printf(
        "devices %d  offered %.0f/s  achieved %.1f/s  over %.0f s  requests %zu  server time p50 %.3f ms  p99 %.3f ms  "
        "max %.3f ms  mean %.3f ms  errors %llu  verified replies %llu  document %.2f MB\n",
        f.devices, f.offered, f.achieved, seconds, f.requests, f.p50 * 1e3, f.p99 * 1e3, f.max * 1e3, f.mean * 1e3,
        static_cast<unsigned long long>(f.errors), static_cast<unsigned long long>(f.verified),
        static_cast<double>(f.documentBytes) / 1e6);
    if (!f.firstError.empty()) std::printf("  first error: %s\n", f.firstError.c_str());
    std::fflush(stdout);
}

bool sustained(const RunFigures& f) {
    return f.errors == 0 && f.p99 <= 0.005 && f.achieved >= 0.95 * f.offered;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(options, argc, argv)) return 2;
    if (!options.findMax) {
        const RunFigures figures = run(options);
        print(figures, options.seconds);
        std::printf("targets: p50 <= 1 ms %s, p99 <= 5 ms %s, no errors %s\n", figures.p50 <= 0.001 ? "met" : "MISSED",
                    figures.p99 <= 0.005 ? "met" : "MISSED", figures.errors == 0 ? "met" : "MISSED");
        return figures.errors == 0 ? 0 : 1;
    }

    // Rates per device from gentle to far past the target room, then more
    // devices (the server takes 32 connections at once).
    const std::vector<std::pair<int, double>> steps = {{16, 1},  {16, 2},  {16, 5},  {16, 10}, {16, 15}, {16, 20},
                                                       {16, 30}, {16, 45}, {16, 60}, {24, 60}, {32, 60}, {32, 90}};
    std::optional<RunFigures> best;
    for (const auto& [devices, rate] : steps) {
        Options step = options;
        step.devices = devices;
        step.rate = rate;
        step.seconds = options.stepSeconds;
        const RunFigures figures = run(step);
        print(figures, step.seconds);
        if (!sustained(figures)) break;
        best = figures;
    }
    if (best) {
        std::printf("highest sustained load: %d devices, %.0f requests/s offered, %.1f/s achieved, p99 %.3f ms\n",
                    best->devices, best->offered, best->achieved, best->p99 * 1e3);
    } else {
        std::printf("no step was sustained (p99 <= 5 ms, no errors, 95 %% of the offered rate)\n");
    }
    return 0;
}
