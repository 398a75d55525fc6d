// The encrypted channel's cost per request, without the handler's own work.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANHostStore.h"
#include "connections/lan/LANKeys.h"

namespace vel {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// An event batch of about 2 KB: what a phone posts while drawing.
Json eventsRequest() {
    Json points = Json::array();
    for (int i = 0; i < 40; ++i)
        points.push_back({{"x", 0.123456789 + i * 0.001}, {"y", 0.5 + i * 0.002}, {"pressure", 0.75}});
    Json events = Json::array({{{"id", 41}, {"kind", "points"}, {"strokeID", "A1B2C3D4"}, {"points", points}}});
    return {{"method", "POST"}, {"path", "/api/events"}, {"token", kToken}, {"body", {{"events", events}}}};
}

// A reply of about 20 KB, shaped like a state document.
Json stateReply() {
    Json strokes = Json::array();
    for (int s = 0; s < 16; ++s) {
        Json points = Json::array();
        for (int i = 0; i < 34; ++i) points.push_back({{"x", 0.25 + i * 0.01}, {"y", 0.5}, {"pressure", 1.0}});
        strokes.push_back({{"id", "stroke-" + std::to_string(s)},
                           {"tool", "pen"},
                           {"color", "#ff5a54"},
                           {"width", 5},
                           {"points", points}});
    }
    return {{"status", 200}, {"body", {{"strokes", strokes}, {"revision", 1234}, {"ack", 41}}}};
}

// Runs `respond` on fresh envelopes from one known device. Envelopes are
// sealed in batches outside the timing, so the figure is the host's work only.
template <typename Respond>
void answerKnownDevice(benchmark::State& state, LANHost& host, const std::string& request, Respond respond) {
    LANClient client(host.publicKey());
    // The first request pays for key agreement; the figure is for a device
    // the host already knows.
    respond(client.seal(Json::parse(request)));
    std::uint64_t sequence = client.sequence();
    std::vector<std::string> bodies;
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == bodies.size()) {
            state.PauseTiming();
            bodies.clear();
            for (int i = 0; i < 512; ++i)
                bodies.push_back(
                    LANKeys::seal(request, client.keys().client, client.publicKey(), ++sequence, LANDirection::client));
            next = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(respond(bodies[next++]));
    }
}

void KnownDevice2KRequest20KReply(benchmark::State& state) {
    MemoryLANHostStore store;
    LANHost host(store);
    const std::string request = eventsRequest().dump();
    const Json reply = stateReply();
    state.counters["requestBytes"] = static_cast<double>(request.size());
    state.counters["replyBytes"] = static_cast<double>(reply.dump().size());
    LANHost::InnerHandler handler = [&](Json) { return reply; };
    answerKnownDevice(state, host, request, [&](const std::string& body) {
        return host.respond(body, kToken, LANHost::PairingRequests::refused, handler);
    });
}
BENCHMARK(KnownDevice2KRequest20KReply)->Unit(benchmark::kMicrosecond);

// The same with the answer handed over as text, the way the hub hands over its
// state document: the channel's own work alone.
void KnownDevice2KRequest20KTextReply(benchmark::State& state) {
    MemoryLANHostStore store;
    LANHost host(store);
    const std::string request = eventsRequest().dump();
    const std::string reply = stateReply().dump();
    LANHost::InnerTextHandler handler = [&](Json) { return reply; };
    answerKnownDevice(state, host, request, [&](const std::string& body) {
        return host.respondText(body, kToken, LANHost::PairingRequests::refused, handler);
    });
}
BENCHMARK(KnownDevice2KRequest20KTextReply)->Unit(benchmark::kMicrosecond);

void NewDeviceFirstRequest(benchmark::State& state) {
    MemoryLANHostStore store;
    LANHost host(store);
    const Json request = eventsRequest();
    const Json reply = Json::object();
    LANHost::InnerHandler handler = [&](Json) { return reply; };
    int devices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (++devices % LANHost::peerLimit == 0) host.reset();
        LANClient client(host.publicKey());
        std::string body = client.seal(request);
        state.ResumeTiming();
        benchmark::DoNotOptimize(host.respond(body, kToken, LANHost::PairingRequests::refused, handler));
    }
}
BENCHMARK(NewDeviceFirstRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vel
