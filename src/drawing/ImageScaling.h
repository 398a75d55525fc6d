#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "drawing/RgbaImage.h"

namespace vel {

// The picture with its longest side at most `maxSide`, by area averaging, so
// every source pixel counts in proportion to what it covers. Colour is
// averaged weighted by alpha, so transparent pixels lend no colour to the
// edges beside them. Never enlarges: a picture that already fits comes back
// as it is. Works one output row at a time, so beside the result it needs
// memory for a few rows only.
RgbaImage scaledToFit(RgbaImage image, int maxSide);

// scaledToFit for a picture that arrives a row at a time, top row first, so a
// decoder never has to hold more of a large picture than what is kept of it:
// the same pixels scaledToFit makes of the whole, with a couple of rows of
// sums held in between.
class RowScaler {
public:
    RowScaler(int width, int height, int maxSide);
    // `rgba`: one row of the source, width * 4 bytes of straight RGBA. Rows
    // beyond the source's height are ignored.
    void addRow(const std::uint8_t* rgba);
    // Every source row has arrived.
    bool complete() const { return rowsIn_ >= sourceHeight_; }
    // The result so far; whole once complete.
    RgbaImage take() { return std::move(out_); }

    // The source pixels one output pixel covers along one axis, with the
    // share each contributes; the shares of one output pixel add up to 1.
    struct Span {
        int first = 0;
        std::vector<float> weights;
    };

private:
    void finishRow(int y, const std::vector<float>& sum);

    int sourceWidth_;
    int sourceHeight_;
    int rowsIn_ = 0;
    bool scales_ = false;
    RgbaImage out_;
    std::vector<Span> across_;
    std::vector<Span> down_;
    std::vector<float> row_;
    // The sums of the output rows that have begun and not yet ended, the
    // first of them being output row `firstOpen_`.
    std::deque<std::vector<float>> open_;
    int firstOpen_ = 0;
    int nextToOpen_ = 0;
};

// The picture turned as an EXIF orientation tag (1 to 8) says it must be
// shown; any other value leaves it unchanged.
RgbaImage oriented(RgbaImage image, int exifOrientation);

}  // namespace vel
