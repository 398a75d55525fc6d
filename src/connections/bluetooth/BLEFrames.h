#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Crypto.h"

namespace vel {

// Cuts the byte stream of one connection's GATT writes into frame payloads.
// Writes may split frames anywhere, or carry several.
struct BLEFrames {
    // The largest frame with its length, plus room for the start of the next.
    static constexpr std::size_t capacity = 4 + 131'072 + 512;

    // Bytes received but not yet cut into frames.
    Bytes buffer;

    // The frames completed by `bytes`, oldest first. Throws BLEFailure(invalid)
    // when the bytes would take `buffer` over `capacity` (then `buffer` stays
    // as it was) or when a length is 0 or over the frame maximum (then the new
    // bytes stay in `buffer`, and the connection is dropped anyway).
    std::vector<Bytes> append(std::span<const std::uint8_t> bytes);
};

}  // namespace vel
