#include "drawing/ImageScaling.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace vel {
namespace {

// A 3 x 2 picture whose pixels are numbered 1 to 6 in reading order (in the
// red channel), so every pixel's new place can be read off.
RgbaImage numbered() {
    RgbaImage image(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = static_cast<std::uint8_t>(1 + y * 3 + x);
            p[3] = 255;
        }
    return image;
}

std::vector<int> reds(const RgbaImage& image) {
    std::vector<int> out;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out.push_back(image.at(x, y)[0]);
    return out;
}

TEST(ImageScaling, EachOrientationTagTurnsThePictureTheWayItSays) {
    // Stored:  1 2 3
    //          4 5 6
    struct Case {
        int tag;
        int width;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}},  // mirrored left to right
        {3, 3, {6, 5, 4, 3, 2, 1}},                              // half a turn
        {4, 3, {4, 5, 6, 1, 2, 3}},                              // mirrored top to bottom
        {5, 2, {1, 4, 2, 5, 3, 6}},                              // transposed
        {6, 2, {4, 1, 5, 2, 6, 3}},                              // a quarter turn clockwise
        {7, 2, {6, 3, 5, 2, 4, 1}},                              // transversed
        {8, 2, {3, 6, 2, 5, 1, 4}},                              // a quarter turn anticlockwise
        {0, 3, {1, 2, 3, 4, 5, 6}},                              // not a tag
        {9, 3, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const RgbaImage shown = oriented(numbered(), c.tag);
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, 6 / c.width);
        EXPECT_EQ(reds(shown), c.shown);
    }
}

TEST(ImageScaling, ShrinkingAveragesAreasAndLendsNoColourFromTransparentPixels) {
    // Left half opaque red, right half fully transparent black: the border
    // pixel of the smaller picture is half as opaque but just as red.
    RgbaImage image(8, 2);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y) {
            std::uint8_t* p = image.at(x, y);
            if (x < 4) {
                p[0] = 255;
                p[3] = 255;
            }
        }
    // 8 -> 3 pixels across: the middle one covers 1.33 red and 1.33 clear.
    const RgbaImage small = scaledToFit(image, 3);
    ASSERT_EQ(small.width, 3);
    ASSERT_EQ(small.height, 1);
    EXPECT_EQ(small.at(0, 0)[0], 255);
    EXPECT_EQ(small.at(0, 0)[3], 255);
    EXPECT_EQ(small.at(1, 0)[0], 255);
    EXPECT_EQ(small.at(1, 0)[3], 128);
    EXPECT_EQ(small.at(2, 0)[3], 0);
}

TEST(ImageScaling, PicturesThatFitAreLeftAsTheyAre) {
    const RgbaImage image = numbered();
    for (int side : {3, 4, 1600, 0, -1}) EXPECT_EQ(scaledToFit(image, side).pixels, image.pixels) << side;
    const RgbaImage tall = scaledToFit(RgbaImage(10, 4000), 1600);
    EXPECT_EQ(tall.width, 4);
    EXPECT_EQ(tall.height, 1600);
    // A side never rounds away to nothing.
    EXPECT_EQ(scaledToFit(RgbaImage(1, 5000), 100).width, 1);
}

}  // namespace
}  // namespace vel
