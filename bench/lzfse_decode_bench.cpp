// The LZFSE decoder alone, per block kind: the reference encoder's FSE
// streams (state documents and a repeating pattern), its LZVN streams for
// small requests, the LZVN blocks our own LZVN encoder writes for the same
// small requests and for a megabyte of state JSON, whole and as many small
// requests, and our stream encoder's FSE blocks for it. bytes/s counts
// decoded output.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "LzfseBlockStreams.h"
#include "connections/lzfse/Lzfse.h"

namespace {

using vel::bench::Bytes;
using vel::bench::lzvnStream;
const auto load = vel::bench::loadLzfseVector;

void decodeStream(benchmark::State& state, const Bytes& stream, std::size_t plainSize) {
    Bytes out(plainSize);
    for (auto _ : state) {
        const vel::lzfse::DecodeResult r = vel::lzfse::decode(stream, out);
        if (r.status != vel::lzfse::DecodeStatus::ok || r.size != plainSize) {
            state.SkipWithError("stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plainSize));
}

// The reference encoder's stream NAME.lzfse of NAME.bin.
void referenceStream(benchmark::State& state, const std::string& name) {
    decodeStream(state, load(name + ".lzfse"), load(name + ".bin").size());
}

BENCHMARK_CAPTURE(referenceStream, FseState1m, "state-1m");
BENCHMARK_CAPTURE(referenceStream, FseState100k, "state-100k");
BENCHMARK_CAPTURE(referenceStream, FseRepeat200k, "repeat-200k");
BENCHMARK_CAPTURE(referenceStream, LzvnEvents3k, "events-3k");
BENCHMARK_CAPTURE(referenceStream, LzvnEventsSmall, "events-small");

// Our LZVN encoder on the inputs of the reference's LZVN streams: the same
// bytes to decode, so the two encoders' streams compare like for like (a
// small stream decoded over and over is one whose branches the processor
// learns by heart, unlike the megabyte and the many requests below).
void ownLzvnStream(benchmark::State& state, const std::string& name) {
    const Bytes plain = load(name + ".bin");
    decodeStream(state, lzvnStream(plain), plain.size());
}

BENCHMARK_CAPTURE(ownLzvnStream, LzvnOwnEvents3k, "events-3k");
BENCHMARK_CAPTURE(ownLzvnStream, LzvnOwnEventsSmall, "events-small");

void BM_LzvnOwnState1m(benchmark::State& state) {
    const Bytes plain = load("state-1m.bin");
    decodeStream(state, lzvnStream(plain), plain.size());
}
BENCHMARK(BM_LzvnOwnState1m);

// Many different small requests in turn, as devices send them: no stream
// repeats often enough for the processor to learn its branches by heart.
void BM_LzvnOwnRequests(benchmark::State& state) {
    const Bytes plain = load("state-1m.bin");
    constexpr std::size_t kRequest = 3'000;
    std::vector<Bytes> streams;
    for (std::size_t at = 0; at + kRequest <= plain.size(); at += kRequest) {
        streams.push_back(lzvnStream(std::span(plain).subspan(at, kRequest)));
    }
    Bytes out(kRequest);
    std::size_t next = 0;
    for (auto _ : state) {
        const vel::lzfse::DecodeResult r = vel::lzfse::decode(streams[next], out);
        if (r.status != vel::lzfse::DecodeStatus::ok || r.size != kRequest) {
            state.SkipWithError("stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        next = next + 1 == streams.size() ? 0 : next + 1;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kRequest));
}
BENCHMARK(BM_LzvnOwnRequests);

// Our stream encoder's choice for the same megabyte: FSE blocks.
void BM_FseOwnState1m(benchmark::State& state) {
    const Bytes plain = load("state-1m.bin");
    decodeStream(state, vel::lzfse::encode(plain), plain.size());
}
BENCHMARK(BM_FseOwnState1m);

}  // namespace
