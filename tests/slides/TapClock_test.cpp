#include "slides/TapClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vel {
namespace {

struct Tap {
    double lag;
    double at;
};

TEST(TapClock, BaselineComesFromTheNewestAgreeingPair) {
    struct Case {
        const char* what;
        std::vector<Tap> taps;
        double now;
        std::optional<double> baseline;
    };
    const Case cases[] = {
        {"one sample", {{0.1, 0}}, 0, std::nullopt},
        {"two samples too close together", {{0.1, 0}, {0.1, 0.4}}, 0.4, std::nullopt},
        {"a third half a second after the first", {{0.1, 0}, {0.1, 0.4}, {0.1, 0.5}}, 0.5, 0.1},
        {"the newest against the oldest when the middle disagrees", {{0.1, 0}, {0.9, 1}, {0.2, 2}}, 2, 0.1},
        {"the newest pair wins over smaller older lags", {{0.1, 0}, {0.15, 1}, {0.5, 2}, {0.55, 3}}, 3, 0.5},
        {"lags a quarter second apart agree", {{0.1, 0}, {0.35, 1}}, 1, 0.1},
        {"lags further apart do not", {{0.1, 0}, {0.36, 1}}, 1, std::nullopt},
        {"negative lags", {{-3.2, 0}, {-3.1, 1}}, 1, -3.2},
        {"samples older than ten minutes no longer count", {{0.1, 0}, {0.1, 1}}, 601, std::nullopt},
        {"a sample exactly ten minutes old still counts", {{0.1, 0}, {0.1, 1}}, 600, 0.1},
    };
    for (const Case& c : cases) {
        TapClock clock;
        for (const Tap& t : c.taps) clock.record("phone", t.lag, t.at);
        const std::optional<double> got = clock.baseline("phone", c.now);
        ASSERT_EQ(got.has_value(), c.baseline.has_value()) << c.what;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.baseline) << c.what;
        }
        EXPECT_EQ(clock.baseline("tablet", c.now), std::nullopt) << c.what;
    }
}

TEST(TapClock, KeepsTheNewestSixSamplesAndDropsStaleOnesOnTheNextRecord) {
    TapClock clock;
    for (int i = 0; i < 7; ++i) clock.record("phone", i, i);
    ASSERT_EQ(clock.samples().at("phone").size(), 6u);
    EXPECT_EQ(clock.samples().at("phone").front(), (TapClock::Sample{1, 1}));

    // Ten minutes after the newest but one: only the newest is still young
    // enough to keep.
    clock.record("phone", 9, 606);
    EXPECT_EQ(clock.samples().at("phone"), (std::vector<TapClock::Sample>{{6, 6}, {9, 606}}));
}

TEST(TapClock, NonFiniteLagsChangeNothing) {
    TapClock clock;
    clock.record("phone", 0.2, 0);
    for (double lag : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        clock.record("phone", lag, 1);
        clock.record("tablet", lag, 1);
    }
    EXPECT_EQ(clock.samples().size(), 1u);
    EXPECT_EQ(clock.samples().at("phone"), (std::vector<TapClock::Sample>{{0.2, 0}}));
}

TEST(TapClock, TheThirtyThirdDeviceRemovesTheOneSilentLongest) {
    TapClock clock;
    for (int i = 0; i < 32; ++i) clock.record("device" + std::to_string(i), 0.1, 100 + i);
    // device0 speaks again, so device1 becomes the one silent longest.
    clock.record("device0", 0.1, 200);
    clock.record("newcomer", 0.1, 201);
    EXPECT_EQ(clock.samples().size(), 32u);
    EXPECT_TRUE(clock.samples().contains("device0"));
    EXPECT_FALSE(clock.samples().contains("device1"));
    EXPECT_TRUE(clock.samples().contains("newcomer"));
}

}  // namespace
}  // namespace vel
