// The LZFSE codec on the checked-in vectors and on a generated 30 MB stroke
// document. For each input, encoding and decoding in three block kinds: the
// stream encoder's own choice (FSE blocks on all but small or incompressible
// inputs), LZVN blocks alone and raw blocks, so its ratio and speed read
// against both; and decoding the reference stream, whose block kinds run
// from raw (tiny) through LZVN (events-*) to packed-header FSE (state-*,
// repeat-200k). bytes/s counts plain bytes; the counters give the stream's
// size and ratio, the reference encoder's size where there is one, and how
// many blocks of each kind the stream holds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "LzfseBlockStreams.h"
#include "connections/lzfse/Lzfse.h"
#include "connections/lzfse/LzfseFormat.h"
#include "support/StrokeDocument.h"

namespace {

using vel::bench::Bytes;
namespace format = vel::lzfse::format;
const auto load = vel::bench::loadLzfseVector;

struct BlockKinds {
    int raw = 0;
    int lzvn = 0;
    int v2 = 0;
};

// Walks a sound stream's block headers.
BlockKinds blockKinds(const Bytes& s) {
    BlockKinds k;
    for (std::size_t at = 0; at + 4 <= s.size();) {
        const std::uint32_t magic = format::load32(s.data() + at);
        if (magic == format::rawMagic) {
            ++k.raw;
            at += format::rawHeaderSize + format::load32(s.data() + at + 4);
        } else if (magic == format::lzvnMagic) {
            ++k.lzvn;
            at += format::lzvnHeaderSize + format::load32(s.data() + at + 8);
        } else if (magic == format::v2Magic) {
            ++k.v2;
            const std::uint64_t f0 = format::load64(s.data() + at + 8), f1 = format::load64(s.data() + at + 16);
            at += (format::load64(s.data() + at + 24) & 0xffffffff) + ((f0 >> 20) & 0xfffff) + ((f1 >> 40) & 0xfffff);
        } else {
            break;
        }
    }
    return k;
}

struct Input {
    std::string name;
    Bytes plain;
    Bytes reference;  // empty where the reference encoder's stream is not checked in
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        for (const char* name :
             {"tiny", "events-small", "events-3k", "state-100k", "repeat-200k", "random-64k", "state-1m"}) {
            v.push_back({name, load(std::string(name) + ".bin"), load(std::string(name) + ".lzfse")});
        }
        const std::string strokes = vel::test::strokeDocument(30'000'000);
        v.push_back({"strokes-30m", Bytes(strokes.begin(), strokes.end()), {}});
        return v;
    }();
    return all;
}

void countBlocks(benchmark::State& state, const Bytes& stream) {
    const BlockKinds k = blockKinds(stream);
    state.counters["raw"] = k.raw;
    state.counters["lzvn"] = k.lzvn;
    state.counters["v2"] = k.v2;
}

// How a whole input becomes a stream.
struct Encoder {
    std::string name;
    Bytes (*encode)(std::span<const std::uint8_t>);
};

const Encoder encoders[] = {
    {"", vel::lzfse::encode},
    {"Lzvn", vel::bench::lzvnStream},
    {"Raw", vel::bench::rawStream},
};

void encode(benchmark::State& state, const Input& in, const Encoder& encoder) {
    Bytes stream;
    for (auto _ : state) {
        stream = encoder.encode(in.plain);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.plain.size()));
    state.counters["bytes"] = double(stream.size());
    state.counters["ratio"] = double(stream.size()) / double(in.plain.size());
    if (!in.reference.empty()) {
        state.counters["ref_bytes"] = double(in.reference.size());
        state.counters["vs_ref"] = double(stream.size()) / double(in.reference.size());
    }
    countBlocks(state, stream);
}

void decode(benchmark::State& state, const Bytes& stream, const Bytes& plain) {
    Bytes out(plain.size());
    for (auto _ : state) {
        const vel::lzfse::DecodeResult r = vel::lzfse::decode(stream, out);
        if (r.status != vel::lzfse::DecodeStatus::ok || r.size != plain.size()) {
            state.SkipWithError("stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != plain) state.SkipWithError("stream decoded to other bytes");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plain.size()));
    state.counters["ratio"] = double(stream.size()) / double(plain.size());
    countBlocks(state, stream);
}

const bool registered = [] {
    for (const Input& in : inputs()) {
        const auto unit = in.plain.size() >= 1'000'000 ? benchmark::kMillisecond : benchmark::kMicrosecond;
        for (const Encoder& e : encoders) {
            benchmark::RegisterBenchmark(("BM_Encode" + e.name + "/" + in.name).c_str(), [&in,
                                                                                          &e](benchmark::State& s) {
                encode(s, in, e);
            })->Unit(unit);
            benchmark::RegisterBenchmark(("BM_Decode" + (e.name.empty() ? "Own" : e.name) + "/" + in.name).c_str(),
                                         [&in, &e](benchmark::State& s) { decode(s, e.encode(in.plain), in.plain); })
                ->Unit(unit);
        }
        if (!in.reference.empty()) {
            benchmark::RegisterBenchmark(("BM_DecodeReference/" + in.name).c_str(), [&in](benchmark::State& s) {
                decode(s, in.reference, in.plain);
            })->Unit(unit);
        }
    }
    return true;
}();

}  // namespace
