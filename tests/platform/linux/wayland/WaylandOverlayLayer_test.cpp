// The overlay as a layer surface of a real headless sway: what it shows is
// read off the screen with grim, and the clicks go through sway's virtual
// pointer to a native GTK window below it.

#include "platform/linux/wayland/WaylandOverlayLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/qt/QtMainQueue.h"
#include "support/QtTestLoop.h"
#include "support/WaylandSession.h"

namespace vel {
namespace {

using test::WaylandSession;
using Area = OverlayLayer::Area;

constexpr int width = WaylandSession::screenWidth;
constexpr int height = WaylandSession::screenHeight;
constexpr std::uint32_t opaqueRed = 0xFFFF0000;

// A frame the size of the screen, transparent but for what the test paints.
struct TestFrame {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0);
    void fill(const Area& area, std::uint32_t colour) {
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = colour;
    }
    OverlayLayer::FrameSource source() {
        return [this] {
            return std::optional<OverlayLayer::Frame>(
                OverlayLayer::Frame{reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height, width * 4});
        };
    }
};

Area centreOf(const Area& area) {
    return {area.x + area.width / 2, area.y + area.height / 2, 1, 1};
}

int pressesIn(const std::string& log) {
    int count = 0;
    for (auto at = log.find("press 1 "); at != std::string::npos; at = log.find("press 1 ", at + 1)) ++count;
    return count;
}

class WaylandOverlayLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session.missing(WaylandSession::Desktop::sway)) GTEST_SKIP() << *why;
        test::qtApp();
        queue = std::make_unique<QtMainQueue>();
        ASSERT_TRUE(session.start(WaylandSession::Desktop::sway)) << session.failure;
        session.whileWaiting = [] { test::runLoopUntil([] { return false; }, 0.02); };
        // A native window alone on the workspace: sway gives it the screen.
        ASSERT_TRUE(session.startClickLogger(native, WaylandSession::Toolkit::wayland, false, "native"))
            << native.out() << session.logs();
        ASSERT_EQ(clicksReaching({{width / 2, height / 4}}), 1) << native.out() << session.failure;
        const std::string socket = session.value("XDG_RUNTIME_DIR") + "/" + session.value("WAYLAND_DISPLAY");
        WaylandOverlayLayer::OpenError error{};
        layer = WaylandOverlayLayer::open(*queue, socket.c_str(), &error);
        ASSERT_NE(layer, nullptr) << "sway offered no layer shell: " << static_cast<int>(error);
        layer->onLost = [this](std::string_view line) { lost = line; };
    }

    void TearDown() override {
        layer.reset();
        queue.reset();
    }

    int clicksReaching(const std::vector<std::pair<int, int>>& points) {
        const int before = pressesIn(native.out());
        for (const auto& [x, y] : points) EXPECT_TRUE(session.click(x, y)) << session.failure;
        const int wanted = before + static_cast<int>(points.size());
        test::runLoopUntil(
            [&] {
                native.drain(0);
                return pressesIn(native.out()) >= wanted;
            },
            5);
        return pressesIn(native.out()) - before;
    }

    // Waits until grim sees `expected` at every point; the last screenshot.
    WaylandSession::Screenshot screenWhere(const std::vector<std::pair<Area, unsigned long>>& expected) {
        WaylandSession::Screenshot shot;
        test::runLoopUntil(
            [&] {
                if (!session.screenshot(shot)) return false;
                for (const auto& [point, colour] : expected)
                    if (shot.at(point.x, point.y) != colour) return false;
                return true;
            },
            20);
        return shot;
    }

    WaylandSession session{VELLORA_SOURCE_DIR "/tests/support", VELLORA_BUILD_DIR "/tests"};
    test::ChildProcess native;
    std::unique_ptr<QtMainQueue> queue;
    std::unique_ptr<WaylandOverlayLayer> layer;
    std::string lost;
};

// Marks show above the native window, clicks pass everywhere (on a mark
// too), and after a run of changes the screen shows the last frame alone:
// the buffers the desktop handed back carry no part of an older one.
TEST_F(WaylandOverlayLayerTest, ShowsEachFrameAboveWindowsAndLetsEveryClickThrough) {
    WaylandSession::Screenshot before;
    ASSERT_TRUE(session.screenshot(before)) << session.failure;
    ASSERT_EQ(before.width, width);
    const Area first{200, 200, 200, 100};
    const Area second{1200, 600, 160, 120};
    const Area third{600, 750, 240, 80};
    const unsigned long window = before.at(centreOf(first).x, centreOf(first).y);
    ASSERT_NE(window, 0xFF0000UL);

    TestFrame frame;
    frame.fill(first, opaqueRed);
    layer->show({0, 0, width, height}, frame.source());
    layer->frameChanged({{0, 0, width, height}});
    WaylandSession::Screenshot shot = screenWhere({{centreOf(first), 0xFF0000}});
    EXPECT_EQ(shot.at(centreOf(first).x, centreOf(first).y), 0xFF0000UL) << "the frame never showed";
    EXPECT_EQ(shot.at(first.x + first.width + 4, first.y + 4), before.at(first.x + first.width + 4, first.y + 4))
        << "the transparent part of the frame hides the window";

    EXPECT_EQ(
        clicksReaching({{width / 2, height / 4}, {centreOf(first).x, centreOf(first).y}, {width * 9 / 10, height / 2}}),
        3)
        << "the overlay took clicks meant for the native window\n"
        << native.out();

    // Two changes in a row: the second goes out while the desktop still
    // holds the buffer of the first, into a buffer of its own. The next,
    // once both came back, is drawn into the first buffer, which must then
    // lose the first mark as well as the second.
    const Area fourth{1500, 200, 100, 100};
    frame.fill(fourth, opaqueRed);
    layer->frameChanged({fourth});
    frame.fill(first, 0);
    frame.fill(second, opaqueRed);
    layer->frameChanged({first, second});
    test::runLoopUntil([] { return false; }, 0.5);
    frame.fill(second, 0);
    frame.fill(third, opaqueRed);
    layer->frameChanged({second, third});
    const auto shows = [&](const Area& area) { return before.at(centreOf(area).x, centreOf(area).y); };
    // The desktop redraws only what it was told changed; away to another
    // workspace and back, the whole screen is drawn anew from the buffer.
    screenWhere({{centreOf(third), 0xFF0000}});
    ASSERT_EQ(session.swaymsg({"workspace", "2"}).status, 0);
    ASSERT_EQ(session.swaymsg({"workspace", "1"}).status, 0);
    shot = screenWhere({{centreOf(first), shows(first)},
                        {centreOf(second), shows(second)},
                        {centreOf(third), 0xFF0000},
                        {centreOf(fourth), 0xFF0000}});
    EXPECT_EQ(shot.at(centreOf(third).x, centreOf(third).y), 0xFF0000UL);
    EXPECT_EQ(shot.at(centreOf(fourth).x, centreOf(fourth).y), 0xFF0000UL);
    EXPECT_EQ(shot.at(centreOf(first).x, centreOf(first).y), shows(first))
        << "an older frame's mark stayed on the screen";
    EXPECT_EQ(shot.at(centreOf(second).x, centreOf(second).y), shows(second))
        << "an older frame's mark stayed on the screen";
    EXPECT_LE(layer->bufferCount(), 3u);

    layer->hide();
    shot = screenWhere({{centreOf(third), shows(third)}});
    EXPECT_EQ(shot.at(centreOf(third).x, centreOf(third).y), shows(third)) << "the marks stayed after hiding";
    EXPECT_TRUE(lost.empty()) << lost;
}

// On a monitor at twice the scale the X screen has as many pixels as the
// output: the frame goes out whole at the output's scale, each mark where the
// frame has it.
TEST_F(WaylandOverlayLayerTest, OnAScaledOutputTheFrameCoversTheMonitorPixelForPixel) {
    ASSERT_EQ(session.swaymsg({"output", "HEADLESS-1", "scale", "2"}).status, 0);
    WaylandSession::Screenshot before;
    ASSERT_TRUE(session.screenshot(before)) << session.failure;
    ASSERT_EQ(before.width, width) << "grim does not read the output's own pixels";
    const Area mark{1500, 800, 120, 90};
    TestFrame frame;
    frame.fill(mark, opaqueRed);
    layer->show({0, 0, width / 2, height / 2}, frame.source());
    layer->frameChanged({{0, 0, width, height}});
    const WaylandSession::Screenshot shot = screenWhere({{centreOf(mark), 0xFF0000}});
    EXPECT_EQ(shot.at(centreOf(mark).x, centreOf(mark).y), 0xFF0000UL) << "the mark is not where the frame has it";
    EXPECT_EQ(shot.at(mark.x - 6, mark.y - 6), before.at(mark.x - 6, mark.y - 6));
    EXPECT_EQ(shot.at(mark.x + mark.width + 6, mark.y + mark.height + 6),
              before.at(mark.x + mark.width + 6, mark.y + mark.height + 6));
    EXPECT_TRUE(lost.empty()) << lost;
}

// Drawing with the mouse: the layer takes the drag, and none of it reaches
// the window below; given back, the next click does.
TEST_F(WaylandOverlayLayerTest, TheMousePenTakesTheDragAndGivesTheClicksBack) {
    TestFrame frame;
    layer->show({0, 0, width, height}, frame.source());
    layer->frameChanged({{0, 0, width, height}});
    ASSERT_TRUE(test::runLoopUntil([&] { return layer->presented(); }, 20)) << "the layer never showed";
    struct Step {
        OverlayLayer::PointerPhase phase;
        double x, y;
    };
    std::vector<Step> steps;
    layer->takePointer([&](OverlayLayer::PointerPhase phase, double x, double y) { steps.push_back({phase, x, y}); });
    test::runLoopUntil([] { return false; }, 0.2);
    const int pressesBefore = pressesIn(native.out());
    ASSERT_TRUE(session.drag(400, 400, 800, 500)) << session.failure;
    ASSERT_TRUE(test::runLoopUntil(
        [&] { return !steps.empty() && steps.back().phase == OverlayLayer::PointerPhase::release; }, 10))
        << "the drag never ended at the layer (" << steps.size() << " steps)";
    EXPECT_EQ(steps.front().phase, OverlayLayer::PointerPhase::press);
    EXPECT_NEAR(steps.front().x, 400, 2);
    EXPECT_NEAR(steps.front().y, 400, 2);
    EXPECT_NEAR(steps.back().x, 800, 2);
    EXPECT_NEAR(steps.back().y, 500, 2);
    int drags = 0;
    for (const Step& step : steps) drags += step.phase == OverlayLayer::PointerPhase::drag;
    EXPECT_GE(drags, 3);
    native.drain(0.3);
    EXPECT_EQ(pressesIn(native.out()), pressesBefore) << "the drag reached the window below\n" << native.out();

    layer->givePointerBack();
    test::runLoopUntil([] { return false; }, 0.2);
    const std::size_t stepsBefore = steps.size();
    EXPECT_EQ(clicksReaching({{width / 2, height / 2}}), 1) << native.out();
    EXPECT_EQ(steps.size(), stepsBefore) << "the layer still took the pointer";
    EXPECT_TRUE(lost.empty()) << lost;
}

}  // namespace
}  // namespace vel
