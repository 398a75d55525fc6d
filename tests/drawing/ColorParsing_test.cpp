#include "drawing/ColorParsing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vel {
namespace {

struct ColorCase {
    std::string text;
    std::uint32_t rgb;
};

class ColorParsingTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorParsingTest, ReadsTheLow24BitsOrFallsBack) {
    const ColorCase& c = GetParam();
    const SrgbColor color = parseColor(c.text);
    EXPECT_DOUBLE_EQ(color.red, ((c.rgb >> 16) & 0xFF) / 255.0) << c.text;
    EXPECT_DOUBLE_EQ(color.green, ((c.rgb >> 8) & 0xFF) / 255.0) << c.text;
    EXPECT_DOUBLE_EQ(color.blue, (c.rgb & 0xFF) / 255.0) << c.text;
    EXPECT_DOUBLE_EQ(color.alpha, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorParsingTest,
                         ::testing::Values(ColorCase{"#ff6257", 0xFF6257}, ColorCase{"#FF6257", 0xFF6257},
                                           // Three digits are a number, not shorthand.
                                           ColorCase{"#FFF", 0x000FFF},
                                           // The first character is dropped whatever it is.
                                           ColorCase{"x123456", 0x123456},
                                           ColorCase{"\xC3\xA9"
                                                     "123456",
                                                     0x123456},
                                           // Higher bits are ignored.
                                           ColorCase{"#12345678", 0x345678}, ColorCase{"", 0xFF5A54},
                                           ColorCase{"#", 0xFF5A54}, ColorCase{"#ggg000", 0xFF5A54},
                                           // What strtoul would accept but is not a plain hex number.
                                           ColorCase{"# ff0000", 0xFF5A54}, ColorCase{"#0xff00", 0xFF5A54},
                                           ColorCase{"#-1", 0xFF5A54}, ColorCase{"#+ff", 0xFF5A54},
                                           ColorCase{"#ff0000 ", 0xFF5A54},
                                           // Too many digits for 32 bits.
                                           ColorCase{"#123456789", 0xFF5A54}));

TEST(BoardColorTest, KnownBoardsOnly) {
    EXPECT_EQ(boardColor("white"), (SrgbColor{1, 1, 1, 1}));
    EXPECT_EQ(boardColor("dark"), (SrgbColor{0.106, 0.122, 0.141, 1}));
    EXPECT_FALSE(boardColor("").has_value());
    EXPECT_FALSE(boardColor("White").has_value());
    EXPECT_FALSE(boardColor("black").has_value());
}

}  // namespace
}  // namespace vel
