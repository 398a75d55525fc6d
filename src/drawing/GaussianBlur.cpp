#include "drawing/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vel {

namespace {

// Weights in 1/65536 that sum to exactly 65536, so a flat image stays flat.
std::vector<std::int32_t> kernel(double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double w = std::exp(-(k * k) / (2 * sigma * sigma));
        weights[static_cast<std::size_t>(k + radius)] = w;
        sum += w;
    }
    std::vector<std::int32_t> fixed(weights.size());
    std::int32_t total = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        fixed[i] = static_cast<std::int32_t>(std::lround(weights[i] / sum * 65536));
        total += fixed[i];
    }
    fixed[static_cast<std::size_t>(radius)] += 65536 - total;
    return fixed;
}

// One pass along rows of `count` pixels spaced `stride` pixels apart, for
// `lines` lines spaced `lineStride` pixels apart.
void pass(const std::uint8_t* in, std::uint8_t* out, int count, std::ptrdiff_t stride, int lines,
          std::ptrdiff_t lineStride, const std::vector<std::int32_t>& weights) {
    const int radius = static_cast<int>(weights.size() / 2);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(count + 2 * radius) * 4);
    for (int l = 0; l < lines; ++l) {
        const std::uint8_t* src = in + l * lineStride * 4;
        std::uint8_t* dst = out + l * lineStride * 4;
        // The line with its edge pixels repeated `radius` times on each side.
        for (int i = 0; i < count + 2 * radius; ++i) {
            const int j = std::clamp(i - radius, 0, count - 1);
            std::copy_n(src + j * stride * 4, 4, line.data() + static_cast<std::size_t>(i) * 4);
        }
        for (int i = 0; i < count; ++i) {
            std::int64_t acc[4] = {32768, 32768, 32768, 32768};
            const std::uint8_t* p = line.data() + static_cast<std::size_t>(i) * 4;
            for (std::size_t k = 0; k < weights.size(); ++k, p += 4) {
                const std::int32_t w = weights[k];
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
                acc[3] += w * p[3];
            }
            std::uint8_t* o = dst + i * stride * 4;
            for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>(std::min<std::int64_t>(acc[c] >> 16, 255));
        }
    }
}

}  // namespace

RgbaImage gaussianBlur(const RgbaImage& image, double sigma) {
    if (image.empty() || !(sigma > 0) || !std::isfinite(sigma)) return image;
    const std::vector<std::int32_t> weights = kernel(sigma);
    RgbaImage across(image.width, image.height);
    pass(image.pixels.data(), across.pixels.data(), image.width, 1, image.height, image.width, weights);
    RgbaImage result(image.width, image.height);
    pass(across.pixels.data(), result.pixels.data(), image.height, image.width, image.width, 1, weights);
    return result;
}

RgbaImage downscaled(const RgbaImage& image, int factor) {
    if (image.empty() || factor <= 1) return image;
    const int w = (image.width + factor - 1) / factor;
    const int h = (image.height + factor - 1) / factor;
    RgbaImage result(w, h);
    for (int y = 0; y < h; ++y) {
        const int y0 = y * factor;
        const int y1 = std::min(y0 + factor, image.height);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * factor;
            const int x1 = std::min(x0 + factor, image.width);
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int yy = y0; yy < y1; ++yy) {
                const std::uint8_t* p = image.at(x0, yy);
                for (int xx = x0; xx < x1; ++xx, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            const std::uint32_t n = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
            std::uint8_t* o = result.at(x, y);
            for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return result;
}

BlurredBackdrop blurredBackdrop(const RgbaImage& frame, double sigma) {
    // Keep at least two pixels of sigma in the small copy so the blur stays
    // smooth when stretched back.
    int factor = 1;
    while (factor < 4 && sigma / (factor * 2) >= 2 && frame.width / (factor * 2) >= 8 &&
           frame.height / (factor * 2) >= 8)
        factor *= 2;
    return {gaussianBlur(downscaled(frame, factor), sigma / factor), factor};
}

}  // namespace vel
