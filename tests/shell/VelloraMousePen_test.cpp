// The on-screen mouse pen of the real program under openbox on a private X
// server without a compositor, where the overlay exists only where it has
// drawn: with Control+Alt+Super+P a drag anywhere on the screen draws a stroke
// that devices receive, and once the pen is put down (Escape, or the same
// shortcut again) every click reaches the window below again.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramPhone.h"
#include "VelloraOnX.h"
#include "base/Json.h"

// clang-format off
#include "support/XServer.h"
#include <X11/keysym.h>
// clang-format on

namespace vel {
namespace {

using test::XServer;

constexpr unsigned long belowColour = 0x336699;
// The colour every mouse stroke is drawn in.
constexpr unsigned long mouseColour = 0xFF6257;
// The drag runs along this row, well right of the main window.
constexpr int dragRow = XServer::height * 3 / 4;
constexpr int dragFrom = XServer::width / 4;
constexpr int dragTo = XServer::width * 3 / 4;

class VelloraMousePenTest : public test::VelloraOnXTest {
protected:
    void SetUp() override {
        startXUnderOpenbox();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(x.compositorOwned());
        below = x.plainWindow(0, 0, XServer::width, XServer::height, belowColour);
        ASSERT_TRUE(x.waitFor([&] { return x.pixel(10, 10) == belowColour; }, record()))
            << "the window below never showed";
        closeNoteAlreadyShown();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(waitForWindows(record()));
        x.askToClose(*mainWindow);
        ASSERT_TRUE(x.waitFor([&] { return !x.managedWindowNamed("Vellora"); }, record(), turn, 20))
            << "the main window did not close";
    }

    std::function<void(const XEvent&)> record() {
        return [this](const XEvent& e) {
            if (e.type == ButtonPress && e.xbutton.window == below) pressedAt.emplace_back(e.xbutton.x, e.xbutton.y);
        };
    }

    void chord(std::vector<KeySym> keys) { x.chord(keys); }
    void penShortcut() { chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_p}); }

    // Whether a click at the point would land on something of the program's
    // rather than on the window below: the top-level window the pointer is
    // in there, by the input shapes the server goes by.
    bool pointerTakenAt(int px, int py) {
        XTestFakeMotionEvent(x.display, 0, px, py, CurrentTime);
        Window rootReturn = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int winX = 0;
        int winY = 0;
        unsigned mask = 0;
        XQueryPointer(x.display, x.root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        return child != 0 && child != below;
    }

    // A left-button drag along the row, as a hand makes it.
    void drag() {
        XTestFakeMotionEvent(x.display, 0, dragFrom, dragRow, CurrentTime);
        XTestFakeButtonEvent(x.display, 1, True, CurrentTime);
        for (int column = dragFrom; column <= dragTo; column += 40)
            XTestFakeMotionEvent(x.display, 0, column, dragRow, CurrentTime);
        XTestFakeMotionEvent(x.display, 0, dragTo, dragRow, CurrentTime);
        XTestFakeButtonEvent(x.display, 1, False, CurrentTime);
        XSync(x.display, False);
    }

    // The mouse strokes of the state document a device receives.
    static std::vector<Json> mouseStrokes(const Json& state) {
        std::vector<Json> found;
        if (!state.is_object() || !state.contains("strokes") || !state["strokes"].is_array()) return found;
        for (const Json& stroke : state["strokes"]) {
            if (stroke.is_object() && stroke.value("id", "").starts_with("mouse-")) found.push_back(stroke);
        }
        return found;
    }

    // Clicks on the drawn line and beside it, which must both reach the
    // window below.
    void clicksReachTheWindowBelow(const char* after) {
        pressedAt.clear();
        x.click(XServer::width / 2, dragRow);
        x.click(XServer::width / 2, XServer::height / 4);
        ASSERT_TRUE(x.waitFor([&] { return pressedAt.size() >= 2; }, record(), turn, 20))
            << "after " << after << " only " << pressedAt.size() << " of 2 clicks reached the window below";
        const std::vector<std::pair<int, int>> expected{{XServer::width / 2, dragRow},
                                                        {XServer::width / 2, XServer::height / 4}};
        EXPECT_EQ(pressedAt, expected) << "after " << after;
    }

    Window below = 0;
    std::vector<std::pair<int, int>> pressedAt;
};

TEST_F(VelloraMousePenTest, ADragAnywhereDrawsAndThePointerIsGivenBackWhenThePenIsPutDown) {
    if (IsSkipped() || HasFatalFailure()) return;
    const std::unique_ptr<test::ProgramPhone> allowed = test::allowedProgramPhone(vellora, port, notifications());
    ASSERT_TRUE(allowed);

    // Nothing is drawn yet, so without a compositor the overlay has no
    // pixel of its own where the drag begins.
    penShortcut();
    EXPECT_TRUE(x.waitFor([&] { return pointerTakenAt(dragFrom, dragRow); }, record(), turn, 20))
        << "the mouse pen never took the pointer\n"
        << vellora.output();
    drag();

    std::vector<Json> strokes;
    ASSERT_TRUE(x.waitFor(
        [&] {
            strokes = mouseStrokes(allowed->events(Json::array()));
            return !strokes.empty();
        },
        record(), turn, 20))
        << "no mouse stroke reached the devices\n"
        << vellora.output();
    ASSERT_EQ(strokes.size(), 1u);
    const Json& stroke = strokes.front();
    EXPECT_EQ(stroke.value("tool", ""), "pen");
    const Json& points = stroke["points"];
    ASSERT_TRUE(points.is_array() && points.size() >= 2) << stroke.dump();
    // Where the drag began and ended on the screen, as fractions of it.
    EXPECT_NEAR(points.front().value("x", -1.0), static_cast<double>(dragFrom) / XServer::width, 0.01);
    EXPECT_NEAR(points.back().value("x", -1.0), static_cast<double>(dragTo) / XServer::width, 0.01);
    EXPECT_NEAR(points.front().value("y", -1.0), static_cast<double>(dragRow) / XServer::height, 0.01);
    EXPECT_TRUE(pressedAt.empty()) << "the drag reached the window below as well";

    // The stroke shows where the overlay can show it: its own pixels.
    ASSERT_TRUE(x.waitFor([&] { return test::coloursNear(x.pixel(XServer::width / 2, dragRow), mouseColour, 8); },
                          record(), turn, 20))
        << test::hexColour(x.pixel(XServer::width / 2, dragRow));

    // Escape puts the pen down at once.
    chord({XK_Escape});
    ASSERT_TRUE(x.waitFor([&] { return !pointerTakenAt(dragFrom, dragRow); }, record(), turn, 20))
        << "Escape did not give the pointer back";
    ASSERT_NO_FATAL_FAILURE(clicksReachTheWindowBelow("Escape"));

    // The shortcut takes it up and puts it down again.
    penShortcut();
    ASSERT_TRUE(x.waitFor([&] { return pointerTakenAt(dragFrom, dragRow); }, record(), turn, 20));
    penShortcut();
    ASSERT_TRUE(x.waitFor([&] { return !pointerTakenAt(dragFrom, dragRow); }, record(), turn, 20))
        << "the shortcut did not give the pointer back";
    ASSERT_NO_FATAL_FAILURE(clicksReachTheWindowBelow("the shortcut"));
    EXPECT_EQ(mouseStrokes(allowed->events(Json::array())).size(), 1u);

    const auto status = vellora.stop(SIGTERM, 20);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << vellora.output();
}

}  // namespace
}  // namespace vel
