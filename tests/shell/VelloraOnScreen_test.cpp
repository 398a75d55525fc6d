// The program end to end on a real X screen with a compositor: a browser
// guest joins through the printed link, the presenter lets it in from the
// request notification, and the guest's stroke appears on the screen over the
// window below, which still shows everywhere else and still gets every click.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool, Status) clash
// with them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelloraOnX.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "drawing/DrawingRecords.h"

// clang-format off
#include "support/XServer.h"
#include <X11/extensions/shape.h>
// clang-format on

namespace vel {
namespace {

using test::coloursNear;
using test::XServer;

constexpr unsigned long belowColour = 0x336699;

std::string hex(unsigned long colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", colour);
    return text;
}

// Whether the window's bounding shape holds the point (window coordinates):
// whether the window is there at all at that point.
bool shapeHolds(Display* display, Window window, int x, int y) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    bool holds = false;
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        holds = holds || (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height);
    }
    if (rects) XFree(rects);
    return holds;
}

// A thick horizontal pen line across the middle of the view, begun and ended.
Json strokeAcrossTheMiddle() {
    std::vector<InkPoint> points;
    for (double x = 0.1; x <= 0.9001; x += 0.1) points.push_back(InkPoint{x, 0.5, 1.0});
    return test::penLine(points, 24);
}

class VelloraOnScreenTest : public test::VelloraOnXTest {};

TEST_F(VelloraOnScreenTest, AGuestsStrokeShowsOverTheWindowBelowAndClicksStillReachIt) {
    startX(Compositor::picom);
    if (IsSkipped() || HasFatalFailure()) return;
    const Window below = x.plainWindow(0, 0, XServer::width, XServer::height, belowColour);
    int presses = 0;
    std::vector<std::pair<int, int>> pressedAt;
    const auto record = [&](const XEvent& e) {
        if (e.type == ButtonPress && e.xbutton.window == below) {
            ++presses;
            pressedAt.emplace_back(e.xbutton.x, e.xbutton.y);
        }
    };
    ASSERT_TRUE(x.waitFor([&] { return x.pixel(10, 10) == belowColour; }, record))
        << "the window below never showed: " << hex(x.pixel(10, 10));

    closeNoteAlreadyShown();
    ASSERT_NO_FATAL_FAILURE(launch({"--browser-guests"}));

    std::optional<std::string> link;
    ASSERT_TRUE(x.waitFor([&] { return (link = test::lineAfter(vellora.output(), "Any browser: ")).has_value(); },
                          record, turn, 20))
        << vellora.output();
    const auto tokenAt = link->find("/plain/?t=");
    ASSERT_NE(tokenAt, std::string::npos) << *link;
    const std::string token = link->substr(tokenAt + 10);

    std::optional<Window> overlay;
    ASSERT_TRUE(
        x.waitFor([&] { return (overlay = x.viewableWindowNamed("Vellora drawing")).has_value(); }, record, turn, 20))
        << "the program showed no overlay";

    // The main window opens at launch; the presenter closes it, and the
    // program stays with its overlay.
    std::optional<Window> mainWindow;
    ASSERT_TRUE(
        x.waitFor([&] { return (mainWindow = x.viewableWindowNamed("Vellora")).has_value(); }, record, turn, 20))
        << "the program showed no main window";
    x.askToClose(*mainWindow);
    // The window itself: the note shown after the first close has the same
    // title.
    ASSERT_TRUE(x.waitFor([&] { return !x.viewable(*mainWindow); }, record, turn, 20))
        << "the main window did not close";

    // The guest asks to join; the presenter allows it on the notification.
    const std::string credential = crypto::hexLower(crypto::randomBytes(32));
    const test::HttpHeaders asGuest{{"X-Vellora-Controller", credential}};
    const Json join{{"client", "b1"}, {"credential", credential}, {"name", "Bo"}};
    const auto joined = test::httpPost(port, "/plain/api/join?t=" + token, join.dump());
    ASSERT_EQ(test::admissionOf(joined), "pending") << joined.status << " " << joined.body << "\n" << vellora.output();
    ASSERT_TRUE(x.waitFor([&] { return !notifications().notifies().empty(); }, record, turn, 20)) << vellora.output();
    EXPECT_EQ(notifications().notifies().back().summary, "Bo wants to draw");
    ASSERT_EQ(notifications().shown.size(), 1u);
    notifications().service.emitSignal("ActionInvoked",
                                       {QVariant::fromValue(*notifications().shown.begin()), QString("allow")});
    std::string admission;
    ASSERT_TRUE(x.waitFor(
        [&] {
            admission = test::admissionOf(test::httpGet(port, "/plain/api/state?client=b1&t=" + token, asGuest));
            return admission != "pending";
        },
        record, turn, 20));
    ASSERT_EQ(admission, "approved");

    const Json batch{{"client", "b1"}, {"events", strokeAcrossTheMiddle()}};
    const auto sent = test::httpPost(port, "/plain/api/events?t=" + token, batch.dump(), asGuest);
    ASSERT_EQ(test::admissionOf(sent), "approved") << sent.status << " " << sent.body;
    const auto accepted = json::parse(sent.body);
    EXPECT_EQ(accepted->value("ack", -1), 2) << sent.body;

    // The line runs along the middle row from a tenth to nine tenths of the
    // width; its middle is drawn solid, so only the colour's own rounding is
    // allowed for. A band above it shows the window below untouched.
    const int middle = XServer::height / 2;
    const std::vector<int> along{XServer::width / 5, XServer::width / 2, XServer::width * 4 / 5};
    const int away = XServer::height / 4;
    XServer::Grab shot;
    const auto strokeShown = [&] {
        shot = x.grab(0, 0, XServer::width, XServer::height);
        if (shot.pixels.empty()) return false;
        for (int column : along)
            if (!coloursNear(shot.at(column, middle), test::penLineColour, 8)) return false;
        return true;
    };
    const auto probes = [&] {
        std::string text;
        for (int column : along)
            text += " (" + std::to_string(column) + "," + std::to_string(middle) + ")=" + hex(shot.at(column, middle));
        for (int column : along)
            text += " (" + std::to_string(column) + "," + std::to_string(away) + ")=" + hex(shot.at(column, away));
        return text;
    };
    ASSERT_TRUE(x.waitFor(strokeShown, record, turn, 20)) << "the stroke never showed:" << probes();
    for (int column : along) {
        EXPECT_EQ(shot.at(column, away), belowColour) << "the window below is hidden away from the stroke:" << probes();
    }
    // There the overlay is present but see-through, not cut away.
    EXPECT_TRUE(shapeHolds(x.display, *overlay, XServer::width / 2, away))
        << "the overlay is cut to its drawing although a compositor runs";
    // Beyond the line's ends, on its row, the window shows too.
    EXPECT_EQ(shot.at(XServer::width / 20, middle), belowColour) << hex(shot.at(XServer::width / 20, middle));
    EXPECT_EQ(shot.at(XServer::width * 19 / 20, middle), belowColour) << hex(shot.at(XServer::width * 19 / 20, middle));

    // Clicks pass through everywhere, on the stroke as well as beside it.
    x.click(XServer::width / 2, away);
    x.click(XServer::width / 2, middle);
    ASSERT_TRUE(x.waitFor([&] { return presses >= 2; }, record, turn, 10))
        << "only " << presses << " of 2 clicks reached the window below";
    EXPECT_EQ(presses, 2);
    const std::vector<std::pair<int, int>> expected{{XServer::width / 2, away}, {XServer::width / 2, middle}};
    EXPECT_EQ(pressedAt, expected);

    const auto status = vellora.stop(SIGTERM, 20);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << vellora.output();
}

}  // namespace
}  // namespace vel
