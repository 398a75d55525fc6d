#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "drawing/DrawingRecords.h"

namespace vel {
namespace {

TEST(PresentationZoom, UpdateClampsScaleAndKeepsTheWindowInside) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scale, x, y;
        double wantScale, wantX, wantY;
    };
    const Case cases[] = {
        {2, 0, 1, 2, 0.25, 0.75},     {0.5, 0.3, 0.9, 1, 0.5, 0.5},  {10, 0.5, 0.5, 4, 0.5, 0.5},
        {4, 0, 1, 4, 0.125, 0.875},   {2, 0.1, 0.6, 2, 0.25, 0.6},   {nan, 0.1, 0.1, 1.5, 0.4, 0.6},
        {2, inf, 0.1, 1.5, 0.4, 0.6}, {2, 0.1, -inf, 1.5, 0.4, 0.6},
    };
    for (const auto& c : cases) {
        PresentationZoom zoom{1.5, 0.4, 0.6};
        zoom.update(c.scale, c.x, c.y);
        EXPECT_DOUBLE_EQ(zoom.scale, c.wantScale) << c.scale << " " << c.x << " " << c.y;
        EXPECT_DOUBLE_EQ(zoom.x, c.wantX) << c.scale << " " << c.x << " " << c.y;
        EXPECT_DOUBLE_EQ(zoom.y, c.wantY) << c.scale << " " << c.x << " " << c.y;
    }
}

}  // namespace
}  // namespace vel
