// "Copy screenshot" in the real program under openbox on a private X server
// without a compositor: the picture on the clipboard shows the window below
// the program's main window, not the main window, and none of the program's
// windows leaves the screen meanwhile (nothing blinks).

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VelloraOnX.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "support/ImageColours.h"

// clang-format off
#include "support/XClipboardPaste.h"
#include "support/XServer.h"
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::colourAt;
using test::coloursNear;
using test::XServer;

constexpr unsigned long belowColour = 0x336699;

class VelloraScreenshotTest : public test::VelloraOnXTest {
protected:
    void SetUp() override {
        startXUnderOpenbox();
        if (IsSkipped() || HasFatalFailure()) return;
        // The marker: a window of another program under everything.
        const Window marker = x.plainWindow(0, 0, XServer::width, XServer::height, belowColour);
        XLowerWindow(x.display, marker);
        XSync(x.display, False);
        ASSERT_TRUE(x.waitFor([&] { return x.pixel(10, 10) == belowColour; })) << "the marker window never showed";
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(waitForWindows());
    }
};

TEST_F(VelloraScreenshotTest, TheCopyShowsTheWindowBelowTheMainWindowAndNoWindowLeavesTheScreen) {
    if (IsSkipped() || HasFatalFailure()) return;

    // Points well inside the main window's frame, where the screen shows the
    // main window and not the marker.
    const Window frame = x.topLevelOf(*mainWindow);
    XWindowAttributes place{};
    ASSERT_TRUE(XGetWindowAttributes(x.display, frame, &place));
    ASSERT_GT(place.width, 100);
    ASSERT_GT(place.height, 100);
    std::vector<std::pair<int, int>> inside;
    for (const double fx : {0.25, 0.5, 0.75})
        for (const double fy : {0.25, 0.5, 0.75})
            inside.emplace_back(place.x + static_cast<int>(place.width * fx),
                                place.y + static_cast<int>(place.height * fy));
    ASSERT_TRUE(x.waitFor(
        [&] {
            for (const auto& [px, py] : inside)
                if (x.pixel(px, py) == belowColour) return false;
            return true;
        },
        {}, turn, 20))
        << "the main window does not cover the marker";

    // Every window the program shows or hides from here on is seen.
    XSelectInput(x.display, x.root, SubstructureNotifyMask);
    XSync(x.display, False);
    std::vector<Window> unmapped;
    const auto record = [&](const XEvent& e) {
        if (e.type == UnmapNotify) unmapped.push_back(e.xunmap.window);
    };

    // The presenter's shortcut for "Copy screenshot".
    x.chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_3});
    const Atom clipboard = XInternAtom(x.display, "CLIPBOARD", False);
    ASSERT_TRUE(x.waitFor([&] { return XGetSelectionOwner(x.display, clipboard) != 0; }, record, turn, 30))
        << "nothing was copied\n"
        << vellora.output();
    // What the last round trip brought along, before the paste reads on.
    while (XPending(x.display) > 0) {
        XEvent event;
        XNextEvent(x.display, &event);
        record(event);
    }
    for (const Window window : {*overlay, frame}) {
        EXPECT_EQ(std::count(unmapped.begin(), unmapped.end(), window), 0)
            << "a window of the program left the screen for the screenshot";
    }
    const std::optional<std::vector<unsigned char>> png = test::pasteAs(x, "image/png", turn);
    ASSERT_TRUE(png.has_value()) << "the clipboard holds no picture";

    ImageCodec::Decoded decoded = LinuxImageCodec().decode(Bytes(png->begin(), png->end()));
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
    const RgbaImage& picture = std::get<RgbaImage>(decoded);
    ASSERT_EQ(picture.width, XServer::width);
    ASSERT_EQ(picture.height, XServer::height);
    for (const auto& [px, py] : inside) {
        EXPECT_TRUE(coloursNear(colourAt(picture, px, py), belowColour, 4))
            << "at " << px << "," << py << " the copy shows " << test::hexColour(colourAt(picture, px, py))
            << " where the main window stands, not the marker below it";
    }
    // Beside the main window the marker shows too.
    EXPECT_TRUE(coloursNear(colourAt(picture, XServer::width - 20, XServer::height - 20), belowColour, 4));

    const auto status = vellora.stop(SIGTERM, 20);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << vellora.output();
}

}  // namespace
}  // namespace vel
