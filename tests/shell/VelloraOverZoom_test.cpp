// The real program under openbox on a private X server while a device zooms
// the screen or shows a picture: the overlay then covers the screen, above
// every window. The presenter brings the main window forward (a second launch
// does, as the tray does) and it shows above the overlay, request cards and
// all; once another window takes the keyboard, the overlay is back over it.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <optional>
#include <string>

#include "ProgramPhone.h"
#include "VelloraOnX.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "drawing/DrawingRecords.h"
#include "support/TestImages.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::XServer;

class VelloraOverZoomTest : public test::VelloraOnXTest {
protected:
    void SetUp() override {
        startXUnderOpenbox();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(waitForWindows());
    }

    // Another copy started in the same home hands over to this one, which
    // brings its main window forward.
    void startAgain() {
        test::VelloraProcess again(home.path());
        again.extraEnvironment = vellora.extraEnvironment;
        ASSERT_TRUE(again.start({"--port", std::to_string(port)}));
        ASSERT_TRUE(x.waitFor([&] { return again.exited(); }, {}, turn, 30)) << again.output();
    }

    bool mainOverOverlay() { return x.stackedAbove(*mainWindow, *overlay); }
    bool overlayOverMain() { return x.stackedAbove(*overlay, *mainWindow); }

    // With the screen covered: the main window brought forward shows above
    // the overlay, and goes back under it once another window takes the
    // keyboard.
    void bringForwardThenLookAway(const char* covered) {
        SCOPED_TRACE(covered);
        ASSERT_TRUE(x.waitFor([&] { return overlayOverMain(); }, {}, turn, 20)) << "the overlay is not on top";
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_TRUE(x.waitFor([&] { return mainOverOverlay(); }, {}, turn, 20))
            << "the main window brought forward stays under the covered screen";

        // Another program's window takes the keyboard.
        const Window other = x.appWindow(40, 40, 300, 200, 0x336699, "Notes");
        ASSERT_TRUE(x.waitFor([&] { return x.viewable(other); }, {}, turn, 20));
        x.activate(other, true);
        ASSERT_TRUE(x.waitFor([&] { return x.activeWindow() == other; }, {}, turn, 20));
        EXPECT_TRUE(x.waitFor([&] { return overlayOverMain(); }, {}, turn, 20))
            << "the main window stays above the covered screen after losing the keyboard";

        const auto status = vellora.stop(SIGTERM, 20);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << vellora.output();
    }
};

TEST_F(VelloraOverZoomTest, TheMainWindowBroughtForwardShowsAboveTheZoomedScreenUntilAnotherWindowTakesTheKeyboard) {
    if (IsSkipped() || HasFatalFailure()) return;
    const std::unique_ptr<test::ProgramPhone> allowed = test::allowedProgramPhone(vellora, port, notifications());
    ASSERT_TRUE(allowed);
    test::ProgramPhone& phone = *allowed;

    // The zoom magnifies the Live view picture, so Live view comes first.
    InkCommand preview;
    preview.id = 1;
    preview.kind = "preview";
    preview.enabled = true;
    ASSERT_EQ(phone.events(Json::array({toJson(preview)})).value("admission", ""), "approved");
    ASSERT_TRUE(x.waitFor(
        [&] {
            const Json state = phone.events(Json::array());
            return state.is_object() && state.value("previewRevision", std::int64_t{0}) > 0;
        },
        {}, turn, 30))
        << "Live view never gave a picture\n"
        << vellora.output();
    InkCommand zoom;
    zoom.id = 1;
    zoom.kind = "screenZoom";
    zoom.value = 2;
    zoom.x = 0.5;
    zoom.y = 0.5;
    // Refused until the overlay holds a picture; each try is a new command.
    ASSERT_TRUE(x.waitFor(
        [&] {
            ++zoom.id;
            const Json state = phone.events(Json::array({toJson(zoom)}));
            return state.is_object() && state.contains("zoom") && state["zoom"].value("scale", 1.0) > 1;
        },
        {}, turn, 30))
        << "the screen never zoomed\n"
        << vellora.output();
    bringForwardThenLookAway("zoomed");
}

TEST_F(VelloraOverZoomTest, TheMainWindowBroughtForwardShowsAboveAPictureADeviceShows) {
    if (IsSkipped() || HasFatalFailure()) return;
    const std::unique_ptr<test::ProgramPhone> allowed = test::allowedProgramPhone(vellora, port, notifications());
    ASSERT_TRUE(allowed);
    const Bytes photo = test::jpegOf(test::quarters(800, 600));
    const Json state = allowed->events(
        Json::array({{{"id", 1}, {"kind", "importImage"}, {"name", "Plan"}, {"imageData", base64::encode(photo)}}}));
    ASSERT_TRUE(state.is_object() && state.value("image", Json()).is_object()) << state.dump() << "\n"
                                                                               << vellora.output();
    bringForwardThenLookAway("a picture shown");
}

}  // namespace
}  // namespace vel
