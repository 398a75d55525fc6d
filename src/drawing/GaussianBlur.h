#pragma once

#include "drawing/RgbaImage.h"

namespace vel {

// A separable Gaussian blur of all four channels alike (right for opaque or
// premultiplied pixels). Pixels beyond the edges repeat the edge pixel, so a
// blurred screen keeps its brightness up to the border instead of fading to
// black. A sigma that is not positive returns the image unchanged.
RgbaImage gaussianBlur(const RgbaImage& image, double sigma);

// Averages blocks of factor × factor pixels (partial blocks at the right and
// bottom average what they have).
RgbaImage downscaled(const RgbaImage& image, int factor);

// The spotlight's blurred backdrop: a large blur loses nothing visible when
// computed on a smaller copy, and costs a fraction of the time; the caller
// draws the result stretched over the whole frame.
struct BlurredBackdrop {
    RgbaImage image;
    int factor = 1;  // the result is this many times smaller than the frame
};
BlurredBackdrop blurredBackdrop(const RgbaImage& frame, double sigma);

}  // namespace vel
