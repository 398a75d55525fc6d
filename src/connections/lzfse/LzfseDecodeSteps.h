#pragma once

#include <cstdint>
#include <span>

#include "connections/lzfse/Lzfse.h"

// The work one decode did, counted in the decoder's inner loops: a hostile
// stream's cost can then be bounded against its size without timing it.
namespace vel::lzfse {

struct DecodeSteps {
    // Groups of four literals read from FSE literal streams.
    std::uint64_t literalGroups = 0;
    // L, M, D triples read from FSE blocks.
    std::uint64_t triples = 0;
};

// `decode`, adding what it did to `steps`.
DecodeResult decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out, DecodeSteps& steps);

}  // namespace vel::lzfse
