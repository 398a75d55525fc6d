#include "connections/bluetooth/BLEFrames.h"

#include "connections/bluetooth/BLEError.h"
#include "connections/bluetooth/BLEProtocol.h"

namespace vel {

std::vector<Bytes> BLEFrames::append(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > capacity - buffer.size()) throw BLEFailure(BLEError::invalid);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (buffer.size() - at >= 4) {
        const std::uint8_t* p = buffer.data() + at;
        const std::size_t length = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        if (length == 0 || length > BLEProtocol::maximum) {
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(at));
            throw BLEFailure(BLEError::invalid);
        }
        if (buffer.size() - at - 4 < length) break;
        frames.emplace_back(p + 4, p + 4 + length);
        at += 4 + length;
    }
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(at));
    return frames;
}

}  // namespace vel
