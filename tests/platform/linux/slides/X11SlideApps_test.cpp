// The presentation programs' driver against a slideshow window that a small
// X client of its own shows (named like LibreOffice's process), under openbox
// on a private X server. The window writes down every key it receives, so the
// test sees where a step's key went when the presenter was working in
// another window.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/slides/X11SlideApps.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel {
namespace {

using test::WindowManager;
using test::XServer;

class SlideshowWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = XServer::missing()) GTEST_SKIP() << *why;
        if (const auto why = WindowManager::missing(test::Manager::openbox)) GTEST_SKIP() << *why;
        ASSERT_TRUE(x.start()) << x.failure;
        ASSERT_TRUE(manager.start(x, test::Manager::openbox)) << manager.failure;
        environment.set("DISPLAY", x.name);
        // The kernel names a process after the file it was started from.
        std::filesystem::create_symlink(SLIDESHOW_STAND_IN, folder.path() / "soffice.bin");
        ASSERT_TRUE(
            slideshow.start({(folder.path() / "soffice.bin").string(), keys().string()}, {"DISPLAY=" + x.name}));
    }

    std::filesystem::path keys() const { return folder.path() / "keys"; }

    std::vector<std::string> received() const {
        std::vector<std::string> lines;
        std::ifstream in(keys());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    Window activeWindow() {
        const std::vector<long> active = x.rootCardinals("_NET_ACTIVE_WINDOW");
        return active.empty() ? None : static_cast<Window>(active[0]);
    }

    // Another program's window, given the keyboard as a presenter's click
    // would; asked again until the manager manages it and has done so.
    Window focusAnotherWindow() {
        const Window other = x.appWindow(0, 0, 200, 200, 0x808080, "Notes");
        EXPECT_TRUE(x.waitFor(
            [&] {
                if (activeWindow() == other) return true;
                const std::vector<long> managed = x.rootCardinals("_NET_CLIENT_LIST");
                if (std::find(managed.begin(), managed.end(), static_cast<long>(other)) != managed.end())
                    x.activate(other, true);
                return false;
            },
            {}, {}, 30))
            << "the other window never had the keyboard";
        return other;
    }

    XServer x;
    WindowManager manager;
    test::ScopedEnvironment environment;
    test::TempDir folder;
    test::SideProcess slideshow;
};

TEST_F(SlideshowWindow, AStepBringsTheSlideshowForwardOnlyWhenThePresenterAllowsIt) {
    X11SlideApps driver;
    AppSlidesState state;
    ASSERT_TRUE(x.waitFor(
        [&] {
            state = driver.observe();
            return state.kind == AppSlidesState::Kind::playing;
        },
        {}, {}, 30))
        << "the slideshow window was not found";
    EXPECT_EQ(state.show.app, "LibreOffice Impress");
    EXPECT_EQ(state.show.pid, slideshow.pid());

    const Window other = focusAnotherWindow();
    // It still plays, and the look says it is not in front.
    EXPECT_EQ(driver.observe(), AppSlidesState::playing(state.show, false));
    // Off: the key would go to the other window, so none is sent.
    EXPECT_EQ(driver.send(true, state.show), AppStep::notInFront);
    EXPECT_EQ(activeWindow(), other);
    EXPECT_TRUE(received().empty());

    // On: the slideshow comes forward and gets the key, next and previous.
    driver.setBringForward(true);
    EXPECT_EQ(driver.send(true, state.show), AppStep::delivered);
    EXPECT_NE(activeWindow(), other);
    EXPECT_EQ(driver.observe(), AppSlidesState::playing(state.show, true));
    focusAnotherWindow();
    EXPECT_EQ(driver.send(false, state.show), AppStep::delivered);
    EXPECT_TRUE(x.waitFor([&] { return received().size() >= 2; }, {}, {}, 10));
    EXPECT_EQ(received(), (std::vector<std::string>{"Right", "Left"}));

    // Switched off again: the presenter's window keeps the keyboard.
    driver.setBringForward(false);
    focusAnotherWindow();
    EXPECT_EQ(driver.send(true, state.show), AppStep::notInFront);
    EXPECT_EQ(received().size(), 2u);
    // Gone: nothing plays, and a step says so.
    slideshow.stop();
    ASSERT_TRUE(x.waitFor([&] { return driver.observe() == AppSlidesState{}; }, {}, {}, 30));
    EXPECT_EQ(driver.send(true, state.show), AppStep::notSent);
}

}  // namespace
}  // namespace vel
