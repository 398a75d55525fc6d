#pragma once

// Streams of one block kind for the LZFSE benchmarks, beside the stream
// encoder's own choice: the same input as LZVN blocks alone or raw ones.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "connections/lzfse/LzfseFormat.h"
#include "connections/lzfse/LzvnEncoder.h"

namespace vel::bench {

using Bytes = std::vector<std::uint8_t>;

// NAME from the checked-in LZFSE vectors.
inline Bytes loadLzfseVector(const std::string& name) {
    std::ifstream in(std::string(VEL_LZFSE_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// One LZVN block of `plain` from our LZVN encoder, whichever block kind the
// stream encoder would choose for it, then the end block.
inline Bytes lzvnStream(std::span<const std::uint8_t> plain) {
    Bytes payload;
    lzfse::MatchFinder<4, 4> finder(14);
    if (!lzfse::encodeLzvn(plain.data(), plain.size(), payload, std::size_t(-1), finder)) return {};
    Bytes stream;
    put32(stream, lzfse::format::lzvnMagic);
    put32(stream, std::uint32_t(plain.size()));
    put32(stream, std::uint32_t(payload.size()));
    stream.insert(stream.end(), payload.begin(), payload.end());
    put32(stream, lzfse::format::endMagic);
    return stream;
}

// `plain` as one raw block, then the end block.
inline Bytes rawStream(std::span<const std::uint8_t> plain) {
    Bytes stream;
    stream.reserve(plain.size() + lzfse::format::rawHeaderSize + 4);
    put32(stream, lzfse::format::rawMagic);
    put32(stream, std::uint32_t(plain.size()));
    stream.insert(stream.end(), plain.begin(), plain.end());
    put32(stream, lzfse::format::endMagic);
    return stream;
}

}  // namespace vel::bench
