#include "ui/main/StatusStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "RecordingHubActions.h"

namespace vel::ui {
namespace {

Screen screen(std::uint32_t id, std::string name) {
    Screen s;
    s.id = id;
    s.name = std::move(name);
    s.frame = {0, 0, 1920, 1080};
    return s;
}

struct ZoomCase {
    const char* name;
    double scale;
    std::optional<std::int64_t> percent;
};

class ZoomRowTest : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomRowTest, TheZoomShowsInWholePercentRoundedHalfAwayAndNeverOverflows) {
    HubSnapshot hub;
    hub.zoomScale = GetParam().scale;
    const StatusStrip strip = makeStatusStrip(hub, {});
    ASSERT_EQ(strip.zoom.has_value(), GetParam().percent.has_value());
    if (!strip.zoom) return;
    EXPECT_EQ(strip.zoom->percent, *GetParam().percent);
    EXPECT_EQ(strip.zoom->title, "Zoomed " + std::to_string(*GetParam().percent) + "%");
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t largest = std::int64_t{1} << 53;

INSTANTIATE_TEST_SUITE_P(
    Scales, ZoomRowTest,
    ::testing::Values(ZoomCase{"atRest", 1, std::nullopt}, ZoomCase{"below", 0.5, std::nullopt},
                      ZoomCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                      ZoomCase{"negativeInfinity", -inf, std::nullopt}, ZoomCase{"half", 1.5, 150},
                      ZoomCase{"halfUp", 1.125, 113}, ZoomCase{"tiny", 1.000001, 100}, ZoomCase{"most", 4, 400},
                      // Reset Zoom stays reachable, and no conversion leaves the integers.
                      ZoomCase{"infinite", inf, largest}, ZoomCase{"absurd", 1e300, largest},
                      ZoomCase{"largestDouble", std::numeric_limits<double>::max(), largest}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZoomRowTest, ResetZoomResetsZoomAndSpotlight) {
    HubSnapshot hub;
    hub.zoomScale = 2;
    EXPECT_EQ(test::callsOf(makeStatusStrip(hub, {}).zoom->reset),
              (std::vector<std::string>{"resetZoomAndSpotlight()"}));
}

TEST(WhiteboardRowTest, TheRowNamesTheBoardAndItsButtonClosesIt) {
    struct Row {
        std::string board;
        std::optional<std::string_view> title;
    };
    for (const Row& row :
         {Row{"", std::nullopt}, Row{"white", "Whiteboard is on"}, Row{"dark", "Dark whiteboard is on"},
          Row{"Dark", "Whiteboard is on"}, Row{"sepia", "Whiteboard is on"}}) {
        HubSnapshot hub;
        hub.board = row.board;
        const StatusStrip strip = makeStatusStrip(hub, {});
        ASSERT_EQ(strip.whiteboard.has_value(), row.title.has_value()) << row.board;
        if (!strip.whiteboard) continue;
        EXPECT_EQ(strip.whiteboard->title, *row.title);
        EXPECT_EQ(test::callsOf(strip.whiteboard->close), (std::vector<std::string>{"handleCommand(board, name=off)"}));
    }
}

TEST(SlidesChipTest, TheChipShowsOnlyWhileTheRemoteIsOnInItsPhasesLook) {
    HubSnapshot hub;
    hub.slidesPhase = SlidesPort::Phase::live;
    hub.slidesShortTitle = "Slides remote live";
    EXPECT_FALSE(makeStatusStrip(hub, {}).slides) << "off, whatever the phase says";

    struct Row {
        SlidesPort::Phase phase;
        std::string title;
        SlidesStyle style;
    };
    for (const Row& row :
         {Row{SlidesPort::Phase::waiting, "Slides remote waiting", {"hourglass.circle.fill", "amber", "ink"}},
          Row{SlidesPort::Phase::live, "Slides remote live", {"play.circle.fill", "mint", "ink"}},
          Row{SlidesPort::Phase::off, "Slides remote off", {"pause.circle", "paper-2", "muted"}}}) {
        hub.slidesEnabled = true;
        hub.slidesPhase = row.phase;
        hub.slidesShortTitle = row.title;
        const StatusStrip strip = makeStatusStrip(hub, {});
        ASSERT_TRUE(strip.slides);
        EXPECT_EQ(strip.slides->title, row.title);
        EXPECT_EQ(strip.slides->style, row.style);
    }
}

TEST(StatusRowTest, TheReadyChipAlwaysShowsAndTheSwitchFlipsVisibility) {
    HubSnapshot hub;
    StatusStrip strip = makeStatusStrip(hub, {});
    EXPECT_EQ(strip.ready.title, "Ready to draw");
    EXPECT_EQ(strip.ready.fill, "mint");
    EXPECT_TRUE(strip.drawingsVisible);
    EXPECT_EQ(test::callsOf(strip.toggleVisibility), (std::vector<std::string>{"setDrawingsVisible(false)"}));

    hub.drawingsVisible = false;
    strip = makeStatusStrip(hub, {});
    EXPECT_FALSE(strip.drawingsVisible);
    EXPECT_EQ(test::callsOf(strip.toggleVisibility), (std::vector<std::string>{"setDrawingsVisible(true)"}));
}

TEST(ScreenPickerTest, OneDisplayHasNoPickerAndTwoListTheHubsNamesInOrder) {
    HubSnapshot hub;
    hub.screens = {screen(7, "Built-in · Panel (1920 × 1080)")};
    hub.targetID = 7;
    EXPECT_FALSE(makeStatusStrip(hub, {}).screenPicker);

    hub.screens.push_back(screen(9, "External · DELL U2720Q (2560 × 1440)"));
    hub.targetID = 9;
    const StatusStrip strip = makeStatusStrip(hub, {});
    ASSERT_TRUE(strip.screenPicker);
    const ScreenPicker& picker = *strip.screenPicker;
    EXPECT_EQ(picker.title, "Drawing on");
    ASSERT_EQ(picker.options.size(), 2u);
    EXPECT_EQ(picker.options[0].displayID, 7u);
    EXPECT_EQ(picker.options[0].title, "Built-in · Panel (1920 × 1080)");
    EXPECT_EQ(picker.options[1].title, "External · DELL U2720Q (2560 × 1440)");
    EXPECT_EQ(picker.selected, 1u);
    EXPECT_FALSE(picker.open);
    // The zoom's owner is dropped before the overlay moves.
    EXPECT_EQ(test::callsOf(picker.choose(0)),
              (std::vector<std::string>{"setTargetID(7)", "clearZoomOwner()", "updateOverlay()"}));
}

TEST(ScreenPickerTest, ATargetNoDisplayHasSelectsNothingAndTheFirstOfTwinsWins) {
    HubSnapshot hub;
    hub.screens = {screen(7, "A"), screen(9, "B"), screen(9, "C")};
    hub.targetID = 3;
    EXPECT_EQ(makeStatusStrip(hub, {}).screenPicker->selected, std::nullopt);
    hub.targetID = 9;
    EXPECT_EQ(makeStatusStrip(hub, {}).screenPicker->selected, 1u);
}

TEST(ScreenPickerTest, ThePickerIsOpenWhileTheWindowsOpenPickerIsItsTitle) {
    HubSnapshot hub;
    hub.screens = {screen(1, "A"), screen(2, "B")};
    EXPECT_TRUE(makeStatusStrip(hub, {"Drawing on"}).screenPicker->open);
    EXPECT_FALSE(makeStatusStrip(hub, {"Other"}).screenPicker->open);
    EXPECT_FALSE(makeStatusStrip(hub, {std::nullopt}).screenPicker->open);
}

}  // namespace
}  // namespace vel::ui
