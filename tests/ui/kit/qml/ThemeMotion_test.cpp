// The theme's reduce-motion follows the desktop's setting in every window of
// the program, those opened later included, and the environment's request
// holds whatever the desktop says.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/kit/qml/QmlTheme.h"

namespace vel::kit {
namespace {

TEST(ThemeMotionTest, EveryThemeFollowsTheDesktopAndTheEnvironmentHolds) {
    ::unsetenv("VELLORA_REDUCE_MOTION");
    QmlTheme open;
    EXPECT_FALSE(open.reduceMotion());
    QmlTheme::followDesktop(true);
    EXPECT_TRUE(open.reduceMotion());
    QmlTheme later;
    EXPECT_TRUE(later.reduceMotion()) << "a window opened later starts as the desktop asks";
    QmlTheme::followDesktop(false);
    EXPECT_FALSE(open.reduceMotion());
    EXPECT_FALSE(later.reduceMotion());

    ::setenv("VELLORA_REDUCE_MOTION", "1", 1);
    QmlTheme::followDesktop(false);
    EXPECT_TRUE(open.reduceMotion()) << "the environment asks for less motion whatever the desktop says";
    ::unsetenv("VELLORA_REDUCE_MOTION");
    QmlTheme::followDesktop(false);
    EXPECT_FALSE(open.reduceMotion());
}

}  // namespace
}  // namespace vel::kit
