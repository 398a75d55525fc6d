#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vel {

// A QR code ready to draw: a square of pixels, true for dark, already scaled
// and surrounded by its light quiet zone.
struct QrImage {
    int width = 0;
    // Row by row from the top left, width * width entries.
    std::vector<bool> pixels;

    bool dark(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const QrImage&) const = default;
};

// Makes the QR code of a text's UTF-8 bytes with error correction level M,
// each module 6 pixels wide. nullopt when the text does not fit in a QR code.
class QrEncoder {
public:
    static constexpr int scale = 6;
    // The standard's minimum, so the code scans on any background.
    static constexpr int quietZone = 4;

    virtual ~QrEncoder() = default;
    virtual std::optional<QrImage> image(std::string_view text) const = 0;
};

}  // namespace vel
