#pragma once

#include "drawing/RgbaImage.h"

namespace vel {

// The picture with its longest side at most `maxSide`, by area averaging, so
// every source pixel counts in proportion to what it covers. Colour is
// averaged weighted by alpha, so transparent pixels lend no colour to the
// edges beside them. Never enlarges: a picture that already fits comes back
// as it is. Works one output row at a time, so beside the result it needs
// memory for a few rows only.
RgbaImage scaledToFit(RgbaImage image, int maxSide);

// The picture turned as an EXIF orientation tag (1 to 8) says it must be
// shown; any other value leaves it unchanged.
RgbaImage oriented(RgbaImage image, int exifOrientation);

}  // namespace vel
