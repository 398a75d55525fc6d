#include "ui/main/qt/SavedWindowPlace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vel::ui {
namespace {

TEST(SavedWindowPlaceTest, OnlyEightWholeNumbersWithSizesAreAPlace) {
    struct Case {
        const char* text;
        bool place;
    };
    for (const Case& c : std::vector<Case>{{"10 20 700 600 0 0 1280 800", true},
                                           {"-1200 0 700 600 -1280 0 1280 1024", true},
                                           {"10 20 700 600 0 0 1280", false},
                                           {"10 20 700 600 0 0 1280 800 9", false},
                                           {"10 20 0 600 0 0 1280 800", false},
                                           {"10 20 700 600 0 0 1280 -800", false},
                                           {"10 20 700.5 600 0 0 1280 800", false},
                                           {"", false},
                                           {"ten 20 700 600 0 0 1280 800", false}}) {
        SCOPED_TRACE(c.text);
        const std::optional<SavedWindowPlace> parsed = SavedWindowPlace::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.place);
        if (parsed) EXPECT_EQ(parsed->text(), c.text);
    }
}

TEST(SavedWindowPlaceTest, TheWindowReturnsOnlyToItsOwnScreenAndWhollyOnIt) {
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRect window;
        QRect screen;
        std::vector<QRect> screens;
        std::optional<QRect> expected;
    };
    const std::vector<Case> cases = {
        {"on its screen", {1400, 100, 700, 600}, right, {left, right}, QRect(1400, 100, 700, 600)},
        {"its screen unplugged", {1400, 100, 700, 600}, right, {left}, std::nullopt},
        {"its screen at another size", {100, 100, 700, 600}, QRect(0, 0, 1920, 1080), {left}, std::nullopt},
        {"half off the screen's edge", {1000, 500, 700, 600}, left, {left}, QRect(580, 200, 700, 600)},
        {"bigger than the screen", {0, 0, 1600, 900}, left, {left}, QRect(0, 0, 1280, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((SavedWindowPlace{c.window, c.screen}.placeAmong(c.screens)), c.expected);
    }
}

}  // namespace
}  // namespace vel::ui
