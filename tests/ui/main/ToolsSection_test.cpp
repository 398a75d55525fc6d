#include "ui/main/ToolsSection.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/Toolbar.h"

namespace vel::ui {
namespace {

const std::vector<std::string> kAll = toolbar::allTools();
// The Presenting profile's tools in standard order.
const std::vector<std::string> kPresenting{"pen", "highlighter", "arrow", "laser", "spotlight", "zoom", "timer"};
const std::vector<std::string> kTeaching{"pen", "highlighter", "shapes", "eraser", "text", "board", "timer"};

ToolsSection withToolbar(std::vector<std::string> toolbar) {
    HubSnapshot hub;
    hub.toolbar = std::move(toolbar);
    hub.toolbarChosen = true;
    return makeToolsSection(hub);
}

std::vector<std::string> chosenProfiles(const ToolsSection& section) {
    std::vector<std::string> ids;
    for (const ProfileChip& chip : section.profiles)
        if (chip.chosen) ids.push_back(chip.id);
    return ids;
}

std::vector<std::string> shownTools(const ToolsSection& section) {
    std::vector<std::string> ids;
    for (const ToolChip& chip : section.tools)
        if (chip.shown) ids.push_back(chip.id);
    return ids;
}

TEST(ToolsSectionTest, ProfilesThenEverythingWithEveryToolShowing) {
    const ToolsSection section = withToolbar(kAll);
    EXPECT_EQ(section.card,
              (SectionCard{"Tools", "What your iPhone, iPad and browsers show", "paintbrush.pointed", "blue"}));
    ASSERT_EQ(section.profiles.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected{{"Presenting", "play.rectangle"},
                                                                    {"Teaching", "graduationcap"},
                                                                    {"Demos", "list.number"},
                                                                    {"Drawing", "paintbrush.pointed"},
                                                                    {"Everything", "checkmark"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(section.profiles[i].title, expected[i].first);
        EXPECT_EQ(section.profiles[i].symbol, expected[i].second);
    }
    EXPECT_EQ(chosenProfiles(section), std::vector<std::string>{"every"});
    EXPECT_EQ(section.profiles[0].intent, Intent{intent::ChooseUseCases{{"presenting"}}});
    EXPECT_EQ(section.profiles[2].intent, Intent{intent::ChooseUseCases{{"demos"}}});
    EXPECT_EQ(section.profiles[4].intent, Intent{intent::ChooseUseCases{}});
    EXPECT_EQ(section.pickCaption, "Or pick tools one by one:");
    EXPECT_EQ(shownTools(section), kAll);
    EXPECT_EQ(section.followText,
              "Devices follow straight away. On small screens, tools that don't fit go under More.");
    EXPECT_EQ(section.changeOrder.title, "Change Order…");
    EXPECT_EQ(section.changeOrder.intent, Intent{intent::ShowSettings{"tools"}});
}

TEST(ToolsSectionTest, AChosenProfileIsFilledAndTicked) {
    const ToolsSection section = withToolbar(kTeaching);
    EXPECT_EQ(chosenProfiles(section), std::vector<std::string>{"teaching"});
    const ProfileChip& teaching = section.profiles[1];
    EXPECT_EQ(teaching.symbol, "checkmark");
    EXPECT_EQ(teaching.fill, "accent");
    EXPECT_EQ(teaching.ink, "accent-ink");
    EXPECT_EQ(teaching.outline, "accent-ink");
    EXPECT_EQ(teaching.outlineOpacity, 0.35);
    EXPECT_EQ(teaching.tooltip, "Teaching tools are showing");
    const ProfileChip& demos = section.profiles[2];
    EXPECT_EQ(demos.symbol, "list.number");
    EXPECT_EQ(demos.fill, "paper");
    EXPECT_EQ(demos.ink, "ink");
    EXPECT_EQ(demos.outline, "control");
    EXPECT_EQ(demos.tooltip, "Show the Demos tools");

    EXPECT_EQ(shownTools(section), kTeaching);
    for (const ToolChip& chip : section.tools) {
        EXPECT_EQ(chip.stateSymbol, chip.shown ? "checkmark.circle.fill" : "circle") << chip.id;
        EXPECT_EQ(chip.stateColour, chip.shown ? "blue-ink" : "muted") << chip.id;
    }
}

struct OrderCase {
    const char* name;
    std::vector<std::string> toolbar;
    std::vector<std::string> chosen;
};

class ProfileOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ProfileOrderTest, AProfileIsChosenOnlyInItsStandardOrder) {
    EXPECT_EQ(chosenProfiles(withToolbar(GetParam().toolbar)), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ProfileOrderTest,
    ::testing::Values(
        OrderCase{"Presenting", kPresenting, {"presenting"}},
        // Zoom hidden and shown again goes to the end.
        OrderCase{"ZoomAppended", {"pen", "highlighter", "arrow", "laser", "spotlight", "timer", "zoom"}, {}},
        OrderCase{"ExtraTool", {"pen", "highlighter", "arrow", "laser", "spotlight", "zoom", "timer", "text"}, {}},
        OrderCase{"EveryToolReordered",
                  {"screenshot", "pen", "highlighter", "shapes", "arrow", "eraser", "laser", "step", "text",
                   "spotlight", "image", "zoom", "board", "timer"},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolsSectionTest, ToolChipsKeepTheStandardOrder) {
    const std::vector<std::string> reversed(kAll.rbegin(), kAll.rend());
    const ToolsSection section = withToolbar(reversed);
    std::vector<std::string> order;
    for (const ToolChip& chip : section.tools) order.push_back(chip.id);
    EXPECT_EQ(order, kAll);
}

TEST(ToolsSectionTest, ShownAndHiddenChipsSayWhatAPressDoes) {
    const ToolsSection section = withToolbar({"pen", "laser"});
    const ToolChip& laser = section.tools[5];
    ASSERT_EQ(laser.id, "laser");
    EXPECT_EQ(laser.symbol, "smallcircle.filled.circle");
    EXPECT_EQ(laser.shortTitle, "Laser");
    EXPECT_TRUE(laser.shown);
    EXPECT_FALSE(laser.only);
    EXPECT_EQ(laser.fill, "surface");
    EXPECT_EQ(laser.ink, "ink");
    EXPECT_EQ(laser.outline, "blue-ink");
    EXPECT_EQ(laser.outlineWidth, 1.5);
    EXPECT_EQ(laser.accessibleLabel, "Laser pointer");
    EXPECT_EQ(laser.accessibleValue, "Shown on devices");
    EXPECT_EQ(laser.tooltip, "Hide Laser pointer on your devices");
    EXPECT_EQ(laser.intent, Intent{intent::ToggleTool{"laser"}});

    const ToolChip& step = section.tools[6];
    ASSERT_EQ(step.id, "step");
    EXPECT_EQ(step.shortTitle, "Steps");
    EXPECT_FALSE(step.shown);
    EXPECT_EQ(step.fill, "paper");
    EXPECT_EQ(step.ink, "muted");
    EXPECT_EQ(step.outline, "control");
    EXPECT_EQ(step.outlineWidth, 1);
    EXPECT_EQ(step.accessibleValue, "Hidden");
    EXPECT_EQ(step.tooltip, "Show Numbered steps on your devices");
    EXPECT_EQ(step.intent, Intent{intent::ToggleTool{"step"}});
}

TEST(ToolsSectionTest, TheOnlyToolStaysAndSaysWhy) {
    const ToolsSection section = withToolbar({"zoom"});
    const ToolChip& zoom = section.tools[10];
    ASSERT_EQ(zoom.id, "zoom");
    EXPECT_TRUE(zoom.shown);
    EXPECT_TRUE(zoom.only);
    EXPECT_EQ(zoom.fill, "surface");
    EXPECT_EQ(zoom.tooltip, "Devices need at least one tool");
    EXPECT_FALSE(zoom.intent);
    EXPECT_EQ(section.tools[0].intent, Intent{intent::ToggleTool{"pen"}});
}

struct ColumnsCase {
    double width;
    double minimum;
    int columns;
};

class AdaptiveColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(AdaptiveColumnsTest, AsManyAsFit) {
    EXPECT_EQ(adaptiveColumns(GetParam().width, GetParam().minimum, tools_grid::spacing), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(Widths, AdaptiveColumnsTest,
                         ::testing::Values(ColumnsCase{0, 112, 1}, ColumnsCase{-5, 112, 1}, ColumnsCase{100, 112, 1},
                                           ColumnsCase{231, 112, 1}, ColumnsCase{232, 112, 2}, ColumnsCase{612, 112, 5},
                                           ColumnsCase{612, 136, 4}, ColumnsCase{567, 136, 3}, ColumnsCase{568, 136, 4},
                                           ColumnsCase{std::numeric_limits<double>::infinity(), 136, 1},
                                           ColumnsCase{std::numeric_limits<double>::quiet_NaN(), 136, 1}));

}  // namespace
}  // namespace vel::ui
