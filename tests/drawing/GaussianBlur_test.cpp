#include "drawing/GaussianBlur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vel {
namespace {

RgbaImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return image;
}

TEST(GaussianBlurTest, FlatImagesStayFlatUpToTheEdges) {
    // Zero padding would darken the border; edge replication must not.
    for (double sigma : {0.8, 3.5, 14.0}) {
        const RgbaImage out = gaussianBlur(filled(37, 23, 200, 100, 50, 255), sigma);
        ASSERT_EQ(out.width, 37);
        ASSERT_EQ(out.height, 23);
        for (int y : {0, 11, 22})
            for (int x : {0, 18, 36}) {
                const std::uint8_t* p = out.at(x, y);
                EXPECT_EQ(p[0], 200) << sigma << " " << x << "," << y;
                EXPECT_EQ(p[1], 100);
                EXPECT_EQ(p[2], 50);
                EXPECT_EQ(p[3], 255);
            }
    }
}

TEST(GaussianBlurTest, ImpulseSpreadsAsAGaussian) {
    RgbaImage image(41, 41);
    image.at(20, 20)[0] = 255;
    image.at(20, 20)[3] = 255;
    const double sigma = 2;
    const RgbaImage out = gaussianBlur(image, sigma);
    const double norm = 255 / (2 * M_PI * sigma * sigma);
    struct Probe {
        int dx, dy;
    };
    for (const Probe& p : {Probe{0, 0}, Probe{2, 0}, Probe{0, 3}, Probe{2, 2}, Probe{-4, 1}}) {
        const double expected = norm * std::exp(-(p.dx * p.dx + p.dy * p.dy) / (2 * sigma * sigma));
        EXPECT_NEAR(out.at(20 + p.dx, 20 + p.dy)[0], expected, 1.0) << p.dx << "," << p.dy;
    }
    // Symmetric, and nothing leaks into the other colour channels.
    EXPECT_EQ(out.at(17, 20)[0], out.at(23, 20)[0]);
    EXPECT_EQ(out.at(20, 17)[0], out.at(20, 23)[0]);
    EXPECT_EQ(out.at(20, 20)[1], 0);
    // Far from the impulse nothing arrives.
    EXPECT_EQ(out.at(0, 0)[0], 0);
}

TEST(GaussianBlurTest, StepEdgeIsSoftenedSymmetrically) {
    RgbaImage image = filled(60, 4, 0, 0, 0, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 30; x < 60; ++x) image.at(x, y)[0] = 255;
    const RgbaImage out = gaussianBlur(image, 3);
    EXPECT_EQ(out.at(0, 0)[0], 0);
    EXPECT_EQ(out.at(59, 3)[0], 255);
    EXPECT_GT(out.at(29, 0)[0], 50);
    EXPECT_LT(out.at(29, 0)[0], 128);
    EXPECT_NEAR(out.at(29, 0)[0] + out.at(30, 0)[0], 255, 1);
    // Monotonic across the edge.
    for (int x = 1; x < 60; ++x) EXPECT_GE(out.at(x, 2)[0], out.at(x - 1, 2)[0]) << x;
}

TEST(GaussianBlurTest, NonPositiveSigmaAndEmptyImages) {
    const RgbaImage image = filled(3, 3, 1, 2, 3, 4);
    EXPECT_EQ(gaussianBlur(image, 0).pixels, image.pixels);
    EXPECT_EQ(gaussianBlur(image, -1).pixels, image.pixels);
    EXPECT_EQ(gaussianBlur(image, NAN).pixels, image.pixels);
    EXPECT_TRUE(gaussianBlur(RgbaImage{}, 3).empty());
}

TEST(DownscaleTest, AveragesBlocksIncludingPartialOnes) {
    RgbaImage image(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image.at(x, y)[0] = static_cast<std::uint8_t>(x < 4 ? 10 * (x + 1) : 200);
    const RgbaImage out = downscaled(image, 2);
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 2);
    EXPECT_EQ(out.at(0, 0)[0], 15);   // (10 + 20) / 2
    EXPECT_EQ(out.at(1, 1)[0], 35);   // last row alone
    EXPECT_EQ(out.at(2, 0)[0], 200);  // last column alone
}

TEST(BlurredBackdropTest, LargeBlursRunOnASmallerCopy) {
    const RgbaImage frame = filled(400, 240, 90, 90, 90, 255);
    const BlurredBackdrop backdrop = blurredBackdrop(frame, 14);
    EXPECT_EQ(backdrop.factor, 4);
    EXPECT_EQ(backdrop.image.width, 100);
    EXPECT_EQ(backdrop.image.height, 60);
    EXPECT_EQ(backdrop.image.at(0, 0)[0], 90);
    EXPECT_EQ(backdrop.image.at(99, 59)[0], 90);
    // A small blur keeps the full size.
    EXPECT_EQ(blurredBackdrop(frame, 2).factor, 1);
}

}  // namespace
}  // namespace vel
