#include "ui/main/MainWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "RecordingHubActions.h"
#include "TestPeople.h"

namespace vel::ui {
namespace {

using C = ColumnItem;

struct FrameCase {
    const char* name;
    bool serverFailed;
    bool toolbarChosen;
    std::vector<ColumnItem> column;
};

class WindowFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WindowFrameTest, TheColumnHoldsItsCardsInTheirFixedOrder) {
    HubSnapshot hub;
    hub.serverFailed = GetParam().serverFailed;
    hub.toolbarChosen = GetParam().toolbarChosen;
    const WindowFrame frame = makeWindowFrame(hub);
    EXPECT_EQ(std::vector<ColumnItem>(frame.column().begin(), frame.column().end()), GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(
    States, WindowFrameTest,
    ::testing::Values(
        // Until the first tool choice its card stands above the status strip
        // and the Tools section is absent; afterwards they swap.
        FrameCase{"firstRun",
                  false,
                  false,
                  {C::updateBanner, C::toolChoice, C::statusStrip, C::connect, C::connectedDevices, C::presenting}},
        FrameCase{"chosen",
                  false,
                  true,
                  {C::updateBanner, C::statusStrip, C::connect, C::connectedDevices, C::tools, C::presenting}},
        FrameCase{"failedFirstRun",
                  true,
                  false,
                  {C::updateBanner, C::serverFailure, C::toolChoice, C::statusStrip, C::connect, C::connectedDevices,
                   C::presenting}},
        FrameCase{"failedChosen",
                  true,
                  true,
                  {C::updateBanner, C::serverFailure, C::statusStrip, C::connect, C::connectedDevices, C::tools,
                   C::presenting}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowFrameTest, TheRequestsBarShowsWhileDevicesWaitAndTheBannerCountsDevicesButTheCanvasWindow) {
    HubSnapshot hub;
    EXPECT_FALSE(makeWindowFrame(hub).showsRequestsBar);
    EXPECT_EQ(makeWindowFrame(hub).updateBannerDevices, 0u);

    hub.connectedPeople = {test::canvasWindow()};
    EXPECT_EQ(makeWindowFrame(hub).updateBannerDevices, 0u);
    hub.connectedPeople.push_back(test::phone("p1"));
    EXPECT_EQ(makeWindowFrame(hub).updateBannerDevices, 1u);
    hub.connectedPeople.push_back(test::person("p2", "Bo", "iPad", Channel::usb));
    hub.connectedPeople.push_back(test::person("p3", "Cy", "Firefox browser", Channel::network));
    EXPECT_EQ(makeWindowFrame(hub).updateBannerDevices, 3u);

    hub.waitingPeople = {test::phone("p9")};
    EXPECT_TRUE(makeWindowFrame(hub).showsRequestsBar);
}

// Buttons as a view measures them: labelled Undo and Clear 90 wide, as
// symbols 44, Draw with mouse 170. Rows then need 638, 574, 472 and 442.
constexpr HeaderMeasures measures{90, 90, 44, 44, 170};

struct LayoutCase {
    const char* name;
    double windowWidth;
    std::size_t layout;
};

class HeaderLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderLayoutTest, TheFirstLayoutThatFitsTheWindowLessItsInsetsIsTaken) {
    const Header header = makeHeader(HubSnapshot{}, {GetParam().windowWidth, measures});
    ASSERT_EQ(header.layout, GetParam().layout);
    EXPECT_EQ(header.logoWidth, headerLayouts[GetParam().layout].logoWidth);
    const bool symbols = GetParam().layout >= 2;
    EXPECT_EQ(header.buttons[0].symbolOnly, symbols);
    EXPECT_EQ(header.buttons[1].symbolOnly, symbols);
    EXPECT_FALSE(header.buttons[2].symbolOnly) << "Draw with mouse keeps its title in every layout";
}

INSTANTIATE_TEST_SUITE_P(Widths, HeaderLayoutTest,
                         ::testing::Values(LayoutCase{"wide", 760, 0}, LayoutCase{"exactlyFits", 694, 0},
                                           LayoutCase{"justTooNarrow", 693.5, 1}, LayoutCase{"mid", 630, 1},
                                           LayoutCase{"symbols", 629, 2}, LayoutCase{"symbolsExact", 528, 2},
                                           LayoutCase{"smallest", 527, 3}, LayoutCase{"noneFits", 100, 3},
                                           LayoutCase{"zero", 0, 3},
                                           LayoutCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderLayoutTest, IdealWidthsCountTheLogoTheSpacerTheGapsAndTheButtonsOfEachLayout) {
    EXPECT_DOUBLE_EQ(headerIdealWidth(0, measures), 638);
    EXPECT_DOUBLE_EQ(headerIdealWidth(1, measures), 574);
    EXPECT_DOUBLE_EQ(headerIdealWidth(2, measures), 472);
    EXPECT_DOUBLE_EQ(headerIdealWidth(3, measures), 442);
}

struct ClearCase {
    const char* name;
    bool strokes;
    bool image;
    bool spotlight;
    std::string board;
    bool enabled;
};

class ClearButtonTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearButtonTest, ClearIsEnabledOnlyWhileThereIsSomethingAClearRemoves) {
    HubSnapshot hub;
    hub.hasStrokes = GetParam().strokes;
    hub.hasImage = GetParam().image;
    hub.spotlightEnabled = GetParam().spotlight;
    hub.board = GetParam().board;
    const Header header = makeHeader(hub, {});
    EXPECT_EQ(header.buttons[1].enabled, GetParam().enabled);
    EXPECT_TRUE(header.buttons[0].enabled) << "Undo is never disabled";
    EXPECT_TRUE(header.buttons[2].enabled);
}

INSTANTIATE_TEST_SUITE_P(Drawings, ClearButtonTest,
                         ::testing::Values(ClearCase{"nothing", false, false, false, "", false},
                                           ClearCase{"onlyAWhiteboard", false, false, false, "dark", false},
                                           ClearCase{"aStroke", true, false, false, "", true},
                                           ClearCase{"anImage", false, true, false, "", true},
                                           ClearCase{"theSpotlight", false, false, true, "", true},
                                           ClearCase{"everything", true, true, true, "white", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderTest, ButtonsSayWhatTheyDoAndSendTheirCommandsFromThisComputer) {
    const Header header = makeHeader(HubSnapshot{}, {});
    EXPECT_EQ(header.buttons[0].title, "Undo");
    EXPECT_EQ(header.buttons[1].title, "Clear");
    EXPECT_EQ(header.buttons[2].title, "Draw with mouse");
    EXPECT_EQ(header.buttons[0].tooltip,
              "Undo the last drawing (Ctrl+Alt+Super+Z). Also brings back what Clear removed.");
    EXPECT_EQ(header.buttons[1].tooltip,
              "Clear every drawing from the screen (Ctrl+Alt+Super+X). Undo brings them back.");
    EXPECT_TRUE(header.buttons[2].primary);
    EXPECT_FALSE(header.buttons[0].primary);

    test::RecordingHubActions hub;
    for (const HeaderButton& button : header.buttons) dispatch(hub, button.press);
    dispatch(hub, server_failure::tryAgain);
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"handleCommand(undo)", "handleCommand(clear)", "openController()",
                                                   "startServer()"}));
}

}  // namespace
}  // namespace vel::ui
