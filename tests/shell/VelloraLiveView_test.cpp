// Live view through the real program: on an X screen with a compositor, a
// phone on the encrypted Wi-Fi channel switches Live view on and draws; the
// frames it reads back are JPEG pictures of the application window below,
// without the stroke the overlay shows over it and without any other window
// of the program.

// GoogleTest and Qt come before Xlib, whose macros (None, Bool, Status) clash
// with them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ProgramPhone.h"
#include "VelloraOnX.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/P256Key.h"
#include "drawing/DrawingRecords.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "support/ImageColours.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::colourAt;
using test::coloursNear;
using test::XServer;

constexpr unsigned long belowColour = 0x336699;

std::string hex(unsigned long colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", colour);
    return text;
}

class VelloraLiveViewTest : public test::VelloraOnXTest {};

TEST_F(VelloraLiveViewTest, APhoneSeesTheScreenWithoutTheProgramsOwnWindowsOrTheStrokeOverThem) {
    startX(Compositor::picom);
    if (IsSkipped() || HasFatalFailure()) return;
    x.plainWindow(0, 0, XServer::width, XServer::height, belowColour);
    ASSERT_TRUE(x.waitFor([&] { return x.pixel(10, 10) == belowColour; })) << "the window below never showed";
    // The pointer, which Live view draws in, waits in the far corner.
    XTestFakeMotionEvent(x.display, 0, XServer::width - 1, XServer::height - 1, CurrentTime);
    XSync(x.display, False);

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(x.waitFor([&] { return x.viewableWindowNamed("Vellora drawing").has_value(); }, {}, turn, 20))
        << "the program showed no overlay";
    // The main window stays open: it is the program's too.
    ASSERT_TRUE(x.waitFor([&] { return x.viewableWindowNamed("Vellora").has_value(); }, {}, turn, 20))
        << "the program showed no main window";

    const std::unique_ptr<test::ProgramPhone> allowed = test::allowedProgramPhone(vellora, port, notifications());
    ASSERT_TRUE(allowed);
    test::ProgramPhone& phone = *allowed;

    // Live view on, and a magenta line across the middle of the screen.
    InkCommand preview;
    preview.id = 3;
    preview.kind = "preview";
    preview.enabled = true;
    Json batch = test::penLine({InkPoint{0.1, 0.5, 1.0}, InkPoint{0.5, 0.5, 1.0}, InkPoint{0.9, 0.5, 1.0}}, 24);
    batch.push_back(toJson(preview));
    const Json sent = phone.events(batch);
    ASSERT_EQ(sent.value("admission", ""), "approved") << sent.dump();

    const int middle = XServer::height / 2;
    const std::vector<int> along{XServer::width / 5, XServer::width / 2, XServer::width * 4 / 5};
    ASSERT_TRUE(x.waitFor(
        [&] {
            for (int column : along)
                if (!coloursNear(x.pixel(column, middle), test::penLineColour, 8)) return false;
            return true;
        },
        {}, turn, 20))
        << "the stroke never showed on the screen";

    // A frame grabbed after the stroke was on the screen.
    std::int64_t seenRevision = -1;
    std::string status;
    std::optional<std::string> frame;
    int fresh = 0;
    ASSERT_TRUE(x.waitFor(
        [&] {
            const Json state = phone.events(Json::array());
            if (!state.is_object()) return false;
            status = state.value("previewStatus", "");
            const std::int64_t revision = state.value("previewRevision", std::int64_t{-1});
            if (!state.contains("preview") || !state["preview"].is_string() || revision == seenRevision) return false;
            seenRevision = revision;
            frame = state["preview"].get<std::string>();
            // The second new frame was surely grabbed after the stroke.
            return ++fresh >= 2;
        },
        {}, turn, 30))
        << "no frames reached the phone; status: " << status << "\n"
        << vellora.output();
    EXPECT_EQ(status, "Live view is on");

    const std::optional<Bytes> jpeg = base64::decode(*frame);
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_TRUE(LinuxImageCodec::looksLikeJpeg(*jpeg));
    ImageCodec::Decoded decoded = LinuxImageCodec().decode(*jpeg);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
    const RgbaImage& image = std::get<RgbaImage>(decoded);
    ASSERT_EQ(image.width, 960);
    ASSERT_EQ(image.height, 600);
    // Everywhere, the stroke's row included: the window below, never the
    // stroke, the overlay or the main window. The pointer sits in a corner.
    for (int y = 30; y < image.height; y += 60) {
        for (int xx = 30; xx < image.width; xx += 60) {
            const unsigned long seen = colourAt(image, xx, y);
            EXPECT_TRUE(coloursNear(seen, belowColour, 16)) << "at " << xx << "," << y << ": " << hex(seen);
        }
    }
    for (int column : along) {
        const unsigned long seen = colourAt(image, column * 3 / 4, middle * 3 / 4);
        EXPECT_TRUE(coloursNear(seen, belowColour, 16)) << "the stroke shows in Live view: " << hex(seen);
    }

    const auto stopped = vellora.stop(SIGTERM, 20);
    EXPECT_TRUE(stopped && WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << vellora.output();
}

}  // namespace
}  // namespace vel
