#include "ui/kit/ButtonLook.h"

#include <gtest/gtest.h>

namespace vel::kit {
namespace {

struct LookCase {
    const char* what;
    ButtonState state;
    ButtonLook expected;
};

constexpr ButtonKind plain = ButtonKind::plain;
constexpr ButtonKind primary = ButtonKind::primary;
constexpr ButtonIntent ordinary = ButtonIntent::ordinary;
constexpr ButtonIntent destructive = ButtonIntent::destructive;

class ButtonLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(ButtonLookTest, DrawsTheState) {
    const LookCase& c = GetParam();
    EXPECT_EQ(look(c.state), c.expected) << c.what;
}

// Fields: fill, text, border, shadow opacity, radius, y, scale, opacity, press ms, hover ms.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonLookTest,
    ::testing::Values(LookCase{"plain at rest",
                               {plain, ordinary, true, false, false, false},
                               {Swatch::surface, Swatch::ink, Swatch::control, 0.035, 4, 2, 1, 1, 220, 160}},
                      LookCase{"plain under the pointer",
                               {plain, ordinary, true, true, false, false},
                               {Swatch::surface, Swatch::ink, Swatch::focus, 0.035, 4, 2, 1, 1, 220, 160}},
                      LookCase{"primary pressed: tight shadow, shrinks, dims",
                               {primary, ordinary, true, false, true, false},
                               {Swatch::accent, Swatch::accentInk, Swatch::control, 0.1, 1, 0, 0.97, 0.88, 140, 160}},
                      LookCase{"disabled primary under the pointer",
                               {primary, ordinary, false, true, false, false},
                               {Swatch::surface, Swatch::muted, Swatch::control, 0.035, 4, 2, 1, 0.55, 220, 160}},
                      LookCase{"primary and destructive: destructive text wins",
                               {primary, destructive, true, false, false, false},
                               {Swatch::accent, Swatch::coralInk, Swatch::control, 0.1, 4, 2, 1, 1, 220, 160}},
                      LookCase{"disabled destructive",
                               {plain, destructive, false, false, false, false},
                               {Swatch::surface, Swatch::muted, Swatch::control, 0.035, 4, 2, 1, 0.55, 220, 160}},
                      LookCase{"reduce motion: no shrink, no animation, still dims",
                               {primary, ordinary, true, true, true, true},
                               {Swatch::accent, Swatch::accentInk, Swatch::focus, 0.1, 1, 0, 1, 0.88, 0, 0}},
                      LookCase{"pressed while disabled does not shrink",
                               {plain, ordinary, false, false, true, false},
                               {Swatch::surface, Swatch::muted, Swatch::control, 0.035, 1, 0, 1, 0.88, 140, 160}}));

TEST(BrandLockupTest, FrameKeepsTheLogosProportions) {
    EXPECT_DOUBLE_EQ(brandHeight(224), 45.8752);
    EXPECT_DOUBLE_EQ(brandHeight(150), 30.72);
    EXPECT_DOUBLE_EQ(brandHeight(625), 128);
    EXPECT_DOUBLE_EQ(brandHeight(0), 0);
}

}  // namespace
}  // namespace vel::kit
