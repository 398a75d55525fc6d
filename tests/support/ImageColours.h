#pragma once

// Reading a picture's pixels as the 0xRRGGBB colours the X tests compare.

#include <cstdint>

#include "drawing/RgbaImage.h"

namespace vel::test {

// The pixel at (x, y) as 0xRRGGBB, its alpha left out.
inline unsigned long colourAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
}

}  // namespace vel::test
