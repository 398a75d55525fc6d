#include "drawing/ImageScaling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vel {

namespace {

using Span = RowScaler::Span;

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
void averageRow(const std::uint8_t* row, const std::vector<Span>& across, std::vector<float>& out) {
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

RowScaler::RowScaler(int width, int height, int maxSide)
    : sourceWidth_(std::max(width, 0)), sourceHeight_(std::max(height, 0)) {
    const int longest = std::max(sourceWidth_, sourceHeight_);
    scales_ = sourceWidth_ > 0 && sourceHeight_ > 0 && maxSide > 0 && longest > maxSide;
    if (!scales_) {
        out_ = RgbaImage(sourceWidth_, sourceHeight_);
        return;
    }
    const double factor = static_cast<double>(maxSide) / longest;
    const int targetWidth = std::clamp(static_cast<int>(std::lround(sourceWidth_ * factor)), 1, maxSide);
    const int targetHeight = std::clamp(static_cast<int>(std::lround(sourceHeight_ * factor)), 1, maxSide);
    out_ = RgbaImage(targetWidth, targetHeight);
    across_ = spans(sourceWidth_, targetWidth);
    down_ = spans(sourceHeight_, targetHeight);
    row_.resize(static_cast<std::size_t>(targetWidth) * 4);
}

void RowScaler::addRow(const std::uint8_t* rgba) {
    if (complete()) return;
    const int j = rowsIn_++;
    if (!scales_) {
        std::copy(rgba, rgba + static_cast<std::size_t>(sourceWidth_) * 4, out_.at(0, j));
        return;
    }
    averageRow(rgba, across_, row_);
    const int height = out_.height;
    // Output rows whose span starts at this source row begin here; spans
    // run top to bottom without gaps, so no row is ever begun late.
    while (nextToOpen_ < height && down_[static_cast<std::size_t>(nextToOpen_)].first <= j) {
        open_.emplace_back(row_.size(), 0.0f);
        ++nextToOpen_;
    }
    for (std::size_t i = 0; i < open_.size(); ++i) {
        const Span& span = down_[static_cast<std::size_t>(firstOpen_) + i];
        const std::size_t k = static_cast<std::size_t>(j - span.first);
        if (k >= span.weights.size()) continue;
        const float w = span.weights[k];
        std::vector<float>& sum = open_[i];
        for (std::size_t c = 0; c < sum.size(); ++c) sum[c] += row_[c] * w;
    }
    // Rows whose span ends with this source row are done.
    while (!open_.empty()) {
        const Span& span = down_[static_cast<std::size_t>(firstOpen_)];
        if (span.first + static_cast<int>(span.weights.size()) - 1 > j) break;
        finishRow(firstOpen_, open_.front());
        open_.pop_front();
        ++firstOpen_;
    }
}

void RowScaler::finishRow(int y, const std::vector<float>& sum) {
    std::uint8_t* target = out_.at(0, y);
    for (int x = 0; x < out_.width; ++x) {
        const float* s = &sum[static_cast<std::size_t>(x) * 4];
        std::uint8_t* p = target + static_cast<std::size_t>(x) * 4;
        const float alpha = s[3];
        for (int c = 0; c < 3; ++c) p[c] = alpha > 0 ? clampByte(s[c] / alpha) : 0;
        p[3] = clampByte(alpha);
    }
}

RgbaImage scaledToFit(RgbaImage image, int maxSide) {
    if (image.empty() || maxSide <= 0) return image;
    if (std::max(image.width, image.height) <= maxSide) return image;
    RowScaler scaler(image.width, image.height, maxSide);
    for (int y = 0; y < image.height; ++y) scaler.addRow(image.at(0, y));
    return scaler.take();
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
