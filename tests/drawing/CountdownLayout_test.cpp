#include "drawing/CountdownLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "FixedTextMeasurer.h"

namespace vel {
namespace {

constexpr double tolerance = 1e-9;
const test::FixedTextMeasurer measurer;

TEST(CountdownTextTest, RoundsUpAndEnds) {
    struct Case {
        double remaining;
        std::optional<std::string> text;
    };
    for (const Case& c :
         {Case{59.2, "1:00"}, Case{0.3, "0:01"}, Case{10.4, "0:11"}, Case{10.0, "0:10"}, Case{5940, "99:00"},
          Case{61, "1:01"}, Case{0, "Time's up"}, Case{-3, "Time's up"}, Case{-5.99, "Time's up"},
          Case{-6, std::nullopt}, Case{-100, std::nullopt}, Case{std::nan(""), std::nullopt}}) {
        EXPECT_EQ(countdownText(c.remaining), c.text) << c.remaining;
    }
}

TEST(CountdownFontTest, FollowsTheWidth) {
    struct Case {
        double width;
        double size;
    };
    for (const Case& c : {Case{1440, 30}, Case{1024, 22}, Case{2560, 40}, Case{100, 22}, Case{5000, 40}})
        EXPECT_NEAR(countdownFontSize(c.width), c.size, tolerance) << c.width;
}

CountdownTimer timerEnding(double endsAt) {
    CountdownTimer timer;
    timer.endsAt = endsAt;
    timer.duration = 60;
    return timer;
}

TEST(CountdownPillTest, RingPulseAndVisibility) {
    const double now = 1000;
    const OverlaySize bounds{1440, 900};
    struct Case {
        double remaining;
        bool drawn;
        bool ring;
        bool coral;
    };
    for (const Case& c : {Case{30, true, false, false}, Case{10.4, true, false, false}, Case{10.0, true, true, false},
                          Case{0.5, true, true, false}, Case{0, true, false, true}, Case{-3, true, false, true},
                          Case{-6, false, false, false}}) {
        SCOPED_TRACE(c.remaining);
        const auto pill = countdownPill(timerEnding(now + c.remaining), now, bounds, {}, measurer);
        ASSERT_EQ(pill.has_value(), c.drawn);
        if (!pill) continue;
        EXPECT_EQ(pill->ring.has_value(), c.ring);
        if (c.ring) {
            EXPECT_EQ(*pill->ring, pill->rect.inset(1.5, 1.5));
            EXPECT_NEAR(pill->ringRadius, pill->rect.height / 2 - 1.5, tolerance);
        }
        if (c.coral) {
            EXPECT_NEAR(pill->fill.red, 1, tolerance);
            EXPECT_NEAR(pill->fill.green, 0.384, tolerance);
            EXPECT_NEAR(pill->fill.alpha, 0.75 + 0.25 * std::cos(2 * std::numbers::pi * now), tolerance);
        } else {
            EXPECT_EQ(pill->fill, (SrgbColor{0.08, 0.08, 0.08, 0.86}));
        }
    }
    EXPECT_FALSE(countdownPill(std::nullopt, now, bounds, {}, measurer).has_value());
}

TEST(CountdownPillTest, PulsesOncePerSecond) {
    const CountdownTimer timer = timerEnding(1000);
    struct Case {
        double now;
        double alpha;
    };
    for (const Case& c : {Case{1003, 1}, Case{1003.5, 0.5}, Case{1003.25, 0.75}})
        EXPECT_NEAR(countdownPill(timer, c.now, {1440, 900}, {}, measurer)->fill.alpha, c.alpha, 1e-6) << c.now;
}

TEST(CountdownPillTest, Placement) {
    const double now = 1000;
    const OverlaySize bounds{1440, 900};
    const CountdownInsets insets{25, 70};
    // "0:30" at 30 pt: 4 × 15 = 60 wide, 36 high; pill 102 × 60.
    const double pw = 60 + 1.4 * 30;
    const double ph = 36 + 0.8 * 30;
    struct Case {
        std::optional<double> x;
        std::optional<double> y;
        OverlayPoint origin;
    };
    for (const Case& c : {
             Case{std::nullopt, std::nullopt, {1440 - pw - 24, 900 - 70 - ph - 24}},
             Case{0.5, std::nullopt, {1440 - pw - 24, 900 - 70 - ph - 24}},
             Case{0.5, 0.5, {720 - pw / 2, 450 - ph / 2}},
             Case{1, 1, {1440 - pw - 8, 900 - 70 - ph - 8}},
             Case{0, 0, {8, 25 + 8}},
         }) {
        CountdownTimer timer = timerEnding(now + 30);
        timer.x = c.x;
        timer.y = c.y;
        const auto pill = countdownPill(timer, now, bounds, insets, measurer);
        ASSERT_TRUE(pill.has_value());
        EXPECT_EQ(pill->text, "0:30");
        EXPECT_NEAR(pill->rect.x, c.origin.x, tolerance);
        EXPECT_NEAR(pill->rect.y, c.origin.y, tolerance);
        EXPECT_NEAR(pill->rect.width, pw, tolerance);
        EXPECT_NEAR(pill->rect.height, ph, tolerance);
        EXPECT_NEAR(pill->cornerRadius, ph / 2, tolerance);
        EXPECT_NEAR(pill->textOrigin.x, pill->rect.x + 21, tolerance);
        EXPECT_NEAR(pill->textOrigin.y, pill->rect.y + 12, tolerance);
        EXPECT_EQ(pill->font.digits, DigitWidth::tabular);
    }
}

}  // namespace
}  // namespace vel
