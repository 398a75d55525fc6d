#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/StrokeSmoothing.h"

namespace vel {
namespace {

using Points = std::vector<InkPoint>;

void expectSamePoints(const Points& got, const Points& want, const char* label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << label << " point " << i;
        EXPECT_EQ(got[i].y, want[i].y) << label << " point " << i;
        EXPECT_EQ(got[i].pressure, want[i].pressure) << label << " point " << i;
    }
}

// A hand-like path: a sweep across the area with a slow wave and a small
// deterministic tremor, pressure varying along it.
Points wobblyStroke(int count) {
    Points points;
    std::uint32_t seed = 12345;
    auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.002;
    };
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / (count - 1);
        points.push_back({0.1 + 0.8 * t + jitter(), 0.5 + 0.2 * std::sin(t * 9) + jitter(), 0.4 + 0.5 * t});
    }
    return points;
}

TEST(StrokeSmoothing, FewerThanThreePointsComeBackUnchanged) {
    const Points cases[] = {
        {},
        {{0.3, 0.4, 0.5}},
        {{0.1, 0.1, 1.0}, {0.9, 0.8, 0.2}},
        {{0.1, 0.1, 1.0}, {0.1, 0.1, 0.3}},
    };
    for (const auto& input : cases) {
        expectSamePoints(stabilizedPoints(input, 5), input, "short");
        expectSamePoints(stabilizedPoints(input, std::nullopt), input, "short, no strength");
    }
}

TEST(StrokeSmoothing, DegenerateStrokes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        Points input;
        Points want;
    };
    const Case cases[] = {
        {"all at one place", {{0.4, 0.6, 0.2}, {0.4, 0.6, 0.9}, {0.4, 0.6, 1}}, {{0.4, 0.6, 0.2}}},
        {"NaN coordinate", {{0.4, 0.6, 0.2}, {nan, 0.6, 0.9}, {0.5, 0.6, 1}}, {{0.4, 0.6, 0.2}}},
        {"infinite coordinate", {{0.4, 0.6, 0.2}, {inf, 0.6, 0.9}, {0.5, 0.6, 1}}, {{0.4, 0.6, 0.2}, {0.5, 0.6, 1}}},
        {"length whose squares underflow",
         {{0, 0.5, 0.2}, {1e-200, 0.5, 0.9}, {2e-200, 0.5, 1}},
         {{0, 0.5, 0.2}, {2e-200, 0.5, 1}}},
        {"shorter than one spacing",
         {{0.5, 0.5, 0.3}, {0.501, 0.5, 0.6}, {0.502, 0.501, 0.9}},
         {{0.5, 0.5, 0.3}, {0.502, 0.501, 0.9}}},
    };
    for (const auto& c : cases) {
        expectSamePoints(stabilizedPoints(c.input, 10), c.want, c.label);
    }
}

// Three points whose resampling at spacing 0.004 is easy to follow:
// samples at 0.004 and 0.008 on the first segment, at 2/7 and 6/7 of the
// second, then the last point. Strength 1 gives radius 2 (weights 1,2,3,2,1
// over 9); the three passes were worked out in exact fractions.
TEST(StrokeSmoothing, MatchesAHandComputedCase) {
    const Points input = {{0, 0, 0.2}, {0.01, 0, 0.6}, {0.01, 0.007, 1.0}};
    const Points want = {
        {0, 0, 0.2},
        {1321.0 / 364500, 653.0 / 729000, 50539.0 / 127575},
        {2129.0 / 364500, 451.0 / 243000, 68851.0 / 127575},
        {236.0 / 30375, 1183.0 / 364500, 12689.0 / 18225},
        {818.0 / 91125, 1727.0 / 364500, 105863.0 / 127575},
        {0.01, 0.007, 1.0},
    };
    const Points got = stabilizedPoints(input, 1);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-15) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-15) << i;
        EXPECT_NEAR(got[i].pressure, want[i].pressure, 1e-13) << i;
    }
}

// A flat stroke with one pressure peak that lands on samples 112 and 113
// only. Each triangular pass spreads it by exactly R samples on each side, so
// after three passes the touched range tells the radius.
TEST(StrokeSmoothing, RadiusFollowsStrength) {
    const Points input = {{0, 0.5, 0.5}, {0.445, 0.5, 0.5}, {0.45, 0.5, 1.0}, {0.455, 0.5, 0.5}, {0.901, 0.5, 0.5}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> strength;
        int radius;
    };
    const Case cases[] = {
        {std::nullopt, 8}, {nan, 8}, {inf, 8}, {-inf, 8}, {-3, 2},  {0, 2},   {0.5, 2},    {1, 2},
        {1.25, 2},         {1.5, 3}, {4, 8},   {9.9, 19}, {10, 20}, {25, 20}, {1e300, 20},
    };
    for (const auto& c : cases) {
        const Points got = stabilizedPoints(input, c.strength);
        ASSERT_EQ(got.size(), 227u);
        const std::size_t first = 112 - 3 * c.radius;
        const std::size_t last = 113 + 3 * c.radius;
        const double s = c.strength.value_or(-1);
        EXPECT_GT(got[first].pressure, 0.5) << "strength " << s;
        EXPECT_GT(got[last].pressure, 0.5) << "strength " << s;
        EXPECT_EQ(got[first - 1].pressure, 0.5) << "strength " << s;
        EXPECT_EQ(got[last + 1].pressure, 0.5) << "strength " << s;
    }
}

TEST(StrokeSmoothing, StraightLineStaysOnTheLine) {
    // Unevenly spaced points on y = 0.3 + 0.4x; its length, 0.8078, is 201.9
    // spacings, so 201 samples lie between the two ends.
    const Points input = {{0.1, 0.34, 1}, {0.13, 0.352, 1}, {0.4, 0.46, 1}, {0.41, 0.464, 1}, {0.85, 0.64, 1}};
    for (std::optional<double> strength : {std::optional<double>(), std::optional<double>(1.0), std::optional(10.0)}) {
        const Points got = stabilizedPoints(input, strength);
        ASSERT_EQ(got.size(), 203u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].y, 0.3 + 0.4 * got[i].x, 1e-12) << i;
            EXPECT_NEAR(got[i].pressure, 1.0, 1e-12) << i;
            if (i > 0) {
                EXPECT_LT(got[i - 1].x, got[i].x) << i;
            }
        }
    }
}

TEST(StrokeSmoothing, LongStrokesAreCutIntoAboutFourThousandPieces) {
    // Back and forth across the area 50 times: length about 40.
    Points input;
    for (int i = 0; i <= 50; ++i) input.push_back({i % 2 ? 0.9 : 0.1, 0.1 + 0.016 * i, 1});
    const Points got = stabilizedPoints(input, 10);
    EXPECT_GE(got.size(), 4000u);
    EXPECT_LE(got.size(), 4002u);
}

TEST(StrokeSmoothing, PressureIsCarriedAndEndsAreExact) {
    const Points input = wobblyStroke(600);
    for (std::optional<double> strength :
         {std::optional<double>(), std::optional(0.0), std::optional(3.0), std::optional(10.0)}) {
        const Points got = stabilizedPoints(input, strength);
        ASSERT_GT(got.size(), 2u);
        expectSamePoints({got.front(), got.back()}, {input.front(), input.back()}, "ends");
        for (std::size_t i = 1; i < got.size(); ++i) {
            EXPECT_GE(got[i].pressure, got[i - 1].pressure - 1e-12) << i;
        }
        EXPECT_GT(got[got.size() / 2].pressure, 0.6);
        EXPECT_LT(got[got.size() / 2].pressure, 0.7);
    }
}

TEST(StrokeSmoothing, RepeatedPointsChangeNothing) {
    const Points clean = {{0.1, 0.1, 0.5}, {0.2, 0.15, 0.6}, {0.3, 0.3, 0.7}, {0.25, 0.4, 0.8}};
    const Points repeated = {{0.1, 0.1, 0.5},  {0.1, 0.1, 0.5}, {0.2, 0.15, 0.6}, {0.2, 0.15, 0.6},
                             {0.2, 0.15, 0.6}, {0.3, 0.3, 0.7}, {0.25, 0.4, 0.8}, {0.25, 0.4, 0.8}};
    expectSamePoints(stabilizedPoints(repeated, 4), stabilizedPoints(clean, 4), "repeated points");
}

}  // namespace
}  // namespace vel
