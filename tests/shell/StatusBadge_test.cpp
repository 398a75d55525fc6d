#include "shell/StatusBadge.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

struct BadgeCase {
    const char* name;
    std::size_t waiting;
    StatusImage image;
    SlidesPhase phase;
    StatusBadge expected;
};

class StatusBadgeTest : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(StatusBadgeTest, ShowsCountNameAndDot) {
    const BadgeCase& c = GetParam();
    EXPECT_EQ(StatusBadge::make(c.waiting, c.image, c.phase), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusBadgeTest,
    ::testing::Values(
        BadgeCase{"quietWithIcon", 0, StatusImage::shown, SlidesPhase::idle, {"", "Vellora", false}},
        BadgeCase{"threeWaitingWithIcon",
                  3,
                  StatusImage::shown,
                  SlidesPhase::idle,
                  {" 3", "Vellora, 3 waiting to draw", false}},
        BadgeCase{"oneWaitingWithoutIcon",
                  1,
                  StatusImage::missing,
                  SlidesPhase::idle,
                  {"Vellora 1", "Vellora, 1 waiting to draw", false}},
        BadgeCase{"quietWithoutIcon", 0, StatusImage::missing, SlidesPhase::idle, {"Vellora", "Vellora", false}},
        BadgeCase{"liveShowsDot", 0, StatusImage::shown, SlidesPhase::live, {"", "Vellora, Slides remote live", true}},
        BadgeCase{"liveAndWaiting",
                  12,
                  StatusImage::shown,
                  SlidesPhase::live,
                  {" 12", "Vellora, 12 waiting to draw, Slides remote live", true}},
        // No picture to put a dot on: the spoken label still tells.
        BadgeCase{"liveWithoutIcon",
                  2,
                  StatusImage::missing,
                  SlidesPhase::live,
                  {"Vellora 2", "Vellora, 2 waiting to draw, Slides remote live", false}}),
    [](const ::testing::TestParamInfo<BadgeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
