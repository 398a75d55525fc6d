// The slides remote through the real program: with the remote switched on in
// its settings, an allowed phone on the encrypted Wi-Fi channel taps "next"
// and a Google Slides slideshow in the real Chromium moves one slide.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool, Status) clash
// with them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QVariant>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramPhone.h"
#include "VelloraOnX.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/P256Key.h"
#include "drawing/DrawingRecords.h"
#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
#include "support/ChromiumSlideshow.h"
// clang-format on

namespace vel {
namespace {

using test::XServer;

class VelloraSlidesTest : public test::VelloraOnXTest {};

TEST_F(VelloraSlidesTest, AnAllowedPhonesNextSlideMovesTheSlideshowInChromiumOneSlide) {
    if (::access(test::chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    startXUnderOpenbox();
    if (IsSkipped() || HasFatalFailure()) return;
    test::LoopbackPageServer pages;
    ASSERT_NE(pages.port, 0);

    // The presenter switched the remote on in an earlier run.
    std::filesystem::create_directories(home.path() / "config" / "vellora");
    std::ofstream(home.path() / "config" / "vellora" / "settings.json") << R"({"slideRemoteEnabled": true})";
    // The session bus starts the desktop's accessibility bus on demand, as a
    // desktop session does.
    ASSERT_NO_FATAL_FAILURE(launch({}, {"/usr/share/dbus-1/services/org.a11y.Bus.service"}));

    // The browser is started once the program listens for focus changes, so
    // that it reports its focus from the start.
    test::AccessibilityRegistry registry;
    ASSERT_TRUE(x.waitFor([&] { return registry.focusListened(session->address); }, {}, turn, 60))
        << "the program does not listen for focus changes\n"
        << vellora.output();
    // And once the program's main window, which opens at launch, is on the
    // screen: shown later, it would take the keyboard from the slideshow.
    ASSERT_TRUE(x.waitFor(
        [&] {
            const std::vector<std::string> titles = test::clientTitles(x);
            return std::find(titles.begin(), titles.end(), "Vellora") != titles.end();
        },
        {}, turn, 60))
        << "the program showed no main window\n"
        << vellora.output();
    test::SideProcess browser;
    ASSERT_TRUE(test::startChromium(browser, x, session->address, (home.path() / "browser"), pages.port));
    ASSERT_TRUE(x.waitFor([&] { return test::browserTitle(x) == "Slide 1"; }, {}, turn, 120))
        << "the page did not load";

    const std::unique_ptr<test::ProgramPhone> allowed = test::allowedProgramPhone(vellora, port, notifications());
    ASSERT_TRUE(allowed);
    test::ProgramPhone& phone = *allowed;

    // The phone sees the remote ready and the session it must name.
    Json slides;
    ASSERT_TRUE(x.waitFor(
        [&] {
            const Json state = phone.events(Json::array());
            slides = state.is_object() ? state.value("slides", Json()) : Json();
            return slides.is_object() && slides.value("ready", false);
        },
        {}, turn, 60))
        << slides.dump() << "\n"
        << vellora.output();
    EXPECT_EQ(slides.value("status", ""), "Ready: slideshow found in Chrome");

    InkCommand next;
    next.id = 1;
    next.kind = "slideNext";
    next.name = slides.value("session", "");
    next.value = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Json sent = phone.events(Json::array({toJson(next)}));
    ASSERT_EQ(sent.value("admission", ""), "approved") << sent.dump();
    EXPECT_TRUE(x.waitFor([&] { return test::browserTitle(x) == "Slide 2"; }, {}, turn, 30))
        << test::browserTitle(x) << "\n"
        << vellora.output();

    const auto stopped = vellora.stop(SIGTERM, 20);
    EXPECT_TRUE(stopped && WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << vellora.output();
}

}  // namespace
}  // namespace vel
