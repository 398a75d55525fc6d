#include "connections/bluetooth/BLEProtocol.h"

#include <algorithm>

#include "connections/bluetooth/BLEError.h"
#include "connections/lzfse/Lzfse.h"

namespace vel::BLEProtocol {

Bytes frame(std::span<const std::uint8_t> payload) {
    if (payload.empty() || payload.size() > maximum) throw BLEFailure(BLEError::invalid);
    const auto n = std::uint32_t(payload.size());
    Bytes out(4 + payload.size());
    out[0] = std::uint8_t(n >> 24);
    out[1] = std::uint8_t(n >> 16);
    out[2] = std::uint8_t(n >> 8);
    out[3] = std::uint8_t(n);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

Bytes compress(std::span<const std::uint8_t> text) {
    if (text.size() > maximumText) throw BLEFailure(BLEError::invalid);
    Bytes out(packedCapacity);
    const std::size_t n = lzfse::encodeBuffer(out, text);
    if (n == 0) throw BLEFailure(BLEError::invalid);
    out.resize(n);
    return out;
}

Bytes decompress(std::span<const std::uint8_t> packed) {
    if (packed.empty() || packed.size() > maximum) throw BLEFailure(BLEError::invalid);
    Bytes out(unpackedCapacity);
    const std::size_t n = lzfse::decodeBuffer(out, packed);
    if (n == 0 || n == out.size()) throw BLEFailure(BLEError::invalid);
    out.resize(n);
    return out;
}

}  // namespace vel::BLEProtocol
