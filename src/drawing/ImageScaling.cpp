#include "drawing/ImageScaling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vel {

namespace {

// The source pixels one output pixel covers along one axis, with the share
// each contributes; the shares of one output pixel add up to 1.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int source, int target) {
    std::vector<Span> out(static_cast<std::size_t>(target));
    const double scale = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double start = i * scale;
        const double end = std::min<double>(source, (i + 1) * scale);
        Span& span = out[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(std::floor(start));
        const int last = std::min(source, static_cast<int>(std::ceil(end)));
        for (int j = span.first; j < last; ++j) {
            const double covered = std::min<double>(end, j + 1) - std::max<double>(start, j);
            span.weights.push_back(static_cast<float>(std::max(0.0, covered) / (end - start)));
        }
    }
    return out;
}

// One source row averaged across, with colour premultiplied by alpha.
void averageRow(const RgbaImage& image, int y, const std::vector<Span>& across, std::vector<float>& out) {
    const std::uint8_t* row = image.at(0, y);
    for (std::size_t x = 0; x < across.size(); ++x) {
        float sum[4] = {0, 0, 0, 0};
        const Span& span = across[x];
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const std::uint8_t* p = row + (static_cast<std::size_t>(span.first) + k) * 4;
            const float w = span.weights[k];
            const float alpha = p[3] * w;
            sum[0] += p[0] * alpha;
            sum[1] += p[1] * alpha;
            sum[2] += p[2] * alpha;
            sum[3] += alpha;
        }
        for (int c = 0; c < 4; ++c) out[x * 4 + static_cast<std::size_t>(c)] = sum[c];
    }
}

std::uint8_t clampByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

RgbaImage scaledToFit(RgbaImage image, int maxSide) {
    if (image.empty() || maxSide <= 0) return image;
    const int longest = std::max(image.width, image.height);
    if (longest <= maxSide) return image;
    const double factor = static_cast<double>(maxSide) / longest;
    const int width = std::clamp(static_cast<int>(std::lround(image.width * factor)), 1, maxSide);
    const int height = std::clamp(static_cast<int>(std::lround(image.height * factor)), 1, maxSide);

    const std::vector<Span> across = spans(image.width, width);
    const std::vector<Span> down = spans(image.height, height);
    RgbaImage out(width, height);
    std::vector<float> row(static_cast<std::size_t>(width) * 4);
    std::vector<float> sum(row.size());
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Span& span = down[static_cast<std::size_t>(y)];
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            averageRow(image, span.first + static_cast<int>(k), across, row);
            const float w = span.weights[k];
            for (std::size_t i = 0; i < row.size(); ++i) sum[i] += row[i] * w;
        }
        std::uint8_t* target = out.at(0, y);
        for (int x = 0; x < width; ++x) {
            const float* s = &sum[static_cast<std::size_t>(x) * 4];
            std::uint8_t* p = target + static_cast<std::size_t>(x) * 4;
            const float alpha = s[3];
            for (int c = 0; c < 3; ++c) p[c] = alpha > 0 ? clampByte(s[c] / alpha) : 0;
            p[3] = clampByte(alpha);
        }
    }
    return out;
}

RgbaImage oriented(RgbaImage image, int exifOrientation) {
    if (image.empty() || exifOrientation < 2 || exifOrientation > 8) return image;
    const int w = image.width;
    const int h = image.height;
    const bool swaps = exifOrientation >= 5;
    RgbaImage out(swaps ? h : w, swaps ? w : h);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Where the output pixel comes from in the stored picture.
            int sx = x;
            int sy = y;
            switch (exifOrientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            const std::uint8_t* from = image.at(sx, sy);
            std::copy(from, from + 4, out.at(x, y));
        }
    }
    return out;
}

}  // namespace vel
