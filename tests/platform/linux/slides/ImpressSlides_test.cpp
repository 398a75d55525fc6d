// The presentation programs' driver against the real LibreOffice Impress on a
// private X server with a real window manager, playing a small deck. What the
// slideshow draws on a virtual screen is not dependable (it often draws
// nothing), so the test holds to what the driver decides: which window is a
// slideshow, of which process, and when a key may go to it.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/slides/X11SlideApps.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel {
namespace {

using test::WindowManager;
using test::XServer;

constexpr const char* soffice = "/usr/bin/soffice";

// The parent of a process, from /proc.
pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name in parentheses may hold spaces; the state and the parent follow.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// A flat OpenDocument presentation: three slides, each covered by a
// rectangle of one colour.
std::string deck() {
    std::string pages;
    std::string styles;
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "gr" + std::to_string(i + 1);
        styles += "<style:style style:name=\"" + name +
                  "\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" draw:fill=\"solid\" "
                  "draw:fill-color=\"" +
                  colours[i] + "\"/></style:style>";
        pages += "<draw:page draw:name=\"s" + std::to_string(i + 1) +
                 "\" draw:master-page-name=\"Default\"><draw:rect draw:style-name=\"" + name +
                 "\" svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"28cm\" svg:height=\"17.5cm\"/></draw:page>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:styles/><office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="17.5cm"/></style:page-layout>)" +
           styles + R"(</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:presentation>)" +
           pages + R"(</office:presentation></office:body></office:document>
)";
}

class ImpressSlides : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(soffice, X_OK) != 0) GTEST_SKIP() << "LibreOffice Impress is not installed";
        if (const auto why = XServer::missing()) GTEST_SKIP() << *why;
        if (const auto why = WindowManager::missing(test::Manager::openbox)) GTEST_SKIP() << *why;
        ASSERT_TRUE(x.start()) << x.failure;
        ASSERT_TRUE(manager.start(x, test::Manager::openbox)) << manager.failure;
        // The driver reaches the screen through the process's environment,
        // as the program does.
        environment.set("DISPLAY", x.name);
        std::ofstream(home.path() / "deck.fodp") << deck();
    }

    bool startSlideshow() {
        return impress.start({soffice, "--nologo", "--norestore", "--nolockcheck",
                              "-env:UserInstallation=file://" + (home.path() / "profile").string(), "--show",
                              (home.path() / "deck.fodp").string()},
                             {"DISPLAY=" + x.name, "HOME=" + home.path().string(), "SAL_USE_VCLPLUGIN=gen",
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string()});
    }

    // Whether the window the manager calls active is Impress's full-screen
    // one.
    bool slideshowActive(pid_t program) {
        const std::vector<long> active = x.rootCardinals("_NET_ACTIVE_WINDOW");
        if (active.empty() || active[0] == 0) return false;
        const std::vector<long> pid = x.longs(static_cast<Window>(active[0]), "_NET_WM_PID");
        const std::vector<long> state = x.longs(static_cast<Window>(active[0]), "_NET_WM_STATE");
        const auto full = static_cast<long>(XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False));
        return !pid.empty() && pid[0] == program && std::find(state.begin(), state.end(), full) != state.end();
    }

    AppSlidesState waitForPlaying(X11SlideApps& driver) {
        AppSlidesState state;
        x.waitFor(
            [&] {
                state = driver.observe();
                return state.kind == AppSlidesState::Kind::playing;
            },
            {}, {}, 180);
        return state;
    }

    XServer x;
    WindowManager manager;
    test::ScopedEnvironment environment;
    test::TempDir home;
    test::SideProcess impress;
};

TEST_F(ImpressSlides, APlayingSlideshowIsFoundAndGetsTheKeysOnlyWhileItHasTheKeyboard) {
    X11SlideApps driver;
    EXPECT_EQ(driver.observe(), AppSlidesState{}) << "nothing plays before Impress starts";

    ASSERT_TRUE(startSlideshow());
    const AppSlidesState state = waitForPlaying(driver);
    ASSERT_EQ(state.kind, AppSlidesState::Kind::playing) << "no slideshow found";
    EXPECT_EQ(state.show.app, "LibreOffice Impress");
    // The process the launcher started, which the test ends itself.
    const pid_t program = state.show.pid;
    EXPECT_EQ(parentOf(program), impress.pid());
    ASSERT_TRUE(x.waitFor([&] { return slideshowActive(program); }, {}, {}, 60))
        << "the slideshow never had the keyboard";
    EXPECT_EQ(driver.send(true, state.show), AppStep::delivered);
    EXPECT_EQ(driver.send(false, state.show), AppStep::delivered);

    // Another program or another process: nothing is pressed.
    EXPECT_EQ(driver.send(true, AppSlideshow{"Keynote", state.show.pid}), AppStep::notSent);
    EXPECT_EQ(driver.send(true, AppSlideshow{state.show.app, state.show.pid + 1}), AppStep::notSent);

    // Another window with the keyboard: nothing is pressed, and the slideshow
    // still plays.
    const Window other = x.appWindow(0, 0, 200, 200, 0x808080, "Notes");
    // The manager takes a request for a window only once it manages it, and
    // may turn one down while the slideshow holds the screen: asked again
    // until it is done.
    ASSERT_TRUE(x.waitFor(
        [&] {
            const std::vector<long> active = x.rootCardinals("_NET_ACTIVE_WINDOW");
            if (!active.empty() && static_cast<Window>(active[0]) == other) return true;
            const std::vector<long> managed = x.rootCardinals("_NET_CLIENT_LIST");
            if (std::find(managed.begin(), managed.end(), static_cast<long>(other)) != managed.end())
                x.activate(other, true);
            return false;
        },
        {}, {}, 60));
    EXPECT_EQ(driver.send(true, state.show), AppStep::notInFront);
    EXPECT_EQ(driver.observe(), AppSlidesState::playing(state.show, false));

    // Once the program has quit, nothing plays and a step is refused.
    ::kill(program, SIGTERM);
    ASSERT_TRUE(x.waitFor([&] { return driver.observe() == AppSlidesState{}; }, {}, {}, 60));
    EXPECT_EQ(driver.send(true, state.show), AppStep::notSent);
}

}  // namespace
}  // namespace vel
