// The tests' own watchdog: a test that runs past its limit ends with its
// name and every thread's stack, also when the watchdog was installed from
// inside that test (as the Wayland desktop fixture does), where the first
// test of the program would otherwise go unwatched.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/HangReport.h"

namespace vel {
namespace {

TEST(HangReportDeathTest, ATestThatInstallsItAndHangsEndsWithItsNameAndStacks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::HangReport::install(std::chrono::seconds(1));
            // Far past the limit; the report ends the process long before.
            std::this_thread::sleep_for(std::chrono::seconds(120));
        },
        "ATestThatInstallsItAndHangsEndsWithItsNameAndStacks has run for more than 1 s");
}

}  // namespace
}  // namespace vel
