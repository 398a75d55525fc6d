// The LZFSE codec on state-document JSON: decoding the 1 MB reference stream
// (bytes/s counts decoded output) and encoding 100 KB, with the stream's size
// against raw blocks (ratio = our stream / the raw-block stream).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "connections/lzfse/Lzfse.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes load(const std::string& name) {
    std::ifstream in(std::string(VEL_LZFSE_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void decodeStream(benchmark::State& state, const Bytes& stream, std::size_t plainSize) {
    Bytes out(1'000'001);
    for (auto _ : state) {
        const vel::lzfse::DecodeResult r = vel::lzfse::decode(stream, out);
        if (r.status != vel::lzfse::DecodeStatus::ok || r.size != plainSize) {
            state.SkipWithError("stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plainSize));
}

// The reference encoder's stream: seven FSE blocks.
void BM_DecodeReferenceState1m(benchmark::State& state) {
    decodeStream(state, load("state-1m.lzfse"), load("state-1m.bin").size());
}
BENCHMARK(BM_DecodeReferenceState1m)->Unit(benchmark::kMillisecond);

// Our own encoder's stream of the same bytes: one LZVN block.
void BM_DecodeOwnState1m(benchmark::State& state) {
    const Bytes plain = load("state-1m.bin");
    decodeStream(state, vel::lzfse::encode(plain), plain.size());
}
BENCHMARK(BM_DecodeOwnState1m)->Unit(benchmark::kMillisecond);

void encodePlain(benchmark::State& state, const Bytes& plain) {
    std::size_t packed = 0;
    for (auto _ : state) {
        const Bytes stream = vel::lzfse::encode(plain);
        packed = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plain.size()));
    const double raw = double(plain.size() + 12);  // one raw block and the end block
    state.counters["bytes"] = double(packed);
    state.counters["ratio_vs_raw"] = double(packed) / raw;
}

void BM_EncodeState100k(benchmark::State& state) {
    const Bytes plain = load("state-100k.bin");
    encodePlain(state, plain);
    state.counters["reference_v2_ratio"] = double(load("state-100k.lzfse").size()) / double(plain.size() + 12);
}
BENCHMARK(BM_EncodeState100k)->Unit(benchmark::kMicrosecond);

void BM_EncodeState10k(benchmark::State& state) {
    const Bytes all = load("state-100k.bin");
    encodePlain(state, Bytes(all.begin(), all.begin() + 10'000));
}
BENCHMARK(BM_EncodeState10k)->Unit(benchmark::kMicrosecond);

void BM_EncodeState1m(benchmark::State& state) {
    encodePlain(state, load("state-1m.bin"));
}
BENCHMARK(BM_EncodeState1m)->Unit(benchmark::kMillisecond);

}  // namespace
