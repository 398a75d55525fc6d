// The canvas window in a process of its own, started with nothing but a
// display in its environment: the web engine comes up, the page loads and
// runs, and the process is still there afterwards, whoever runs it (root
// included, where Chromium's sandbox refuses to start).

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "ui/controller/WebWindowFixture.h"

namespace vel {
namespace {

using test::webEnvironment;

TEST(CanvasWindowProcessTest, TheWindowOpensAndTheProcessLivesOnForAnyUser) {
    if (webEnvironment.skipReason) GTEST_SKIP() << *webEnvironment.skipReason;
    test::TempDir home;
    for (const char* dir : {"config", "data", "cache", "run"}) std::filesystem::create_directories(home.path() / dir);
    ::chmod((home.path() / "run").c_str(), 0700);

    // Nothing that would let the engine off its sandbox by another way.
    // Its standard output and error in one pipe the test reads.
    test::ChildProcess probe;
    ASSERT_TRUE(probe.start({CANVAS_WINDOW_PROBE},
                            {.environment =
                                 {
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + home.path().string(),
                                     "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                     "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                     "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                                     "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
                                     "DISPLAY=" + webEnvironment.x->name,
                                     "QT_QPA_PLATFORM=xcb",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-session-bus").string(),
                                 },
                             .base = test::ChildProcess::Environment::empty,
                             .input = "",
                             .errors = test::ChildProcess::Stream::intoOutput}));
    EXPECT_TRUE(probe.waitForOutput("answered 42\n", 60)) << (::geteuid() == 0 ? "as root: " : "") << probe.out();
    EXPECT_FALSE(probe.exited()) << probe.out();
}

}  // namespace
}  // namespace vel
