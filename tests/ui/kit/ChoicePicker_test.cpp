#include "ui/kit/ChoicePicker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vel::kit {
namespace {

struct PlaceCase {
    const char* what;
    double top, buttonHeight, layerHeight;
    std::size_t options;
    MenuSide side;
    double height, y;
};

class PlaceMenuTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceMenuTest, OpensWhereThereIsRoom) {
    const PlaceCase& c = GetParam();
    const MenuPlacement p = placeMenu(30, c.top, 200, c.buttonHeight, c.layerHeight, c.options);
    EXPECT_EQ(p.side, c.side) << c.what;
    EXPECT_DOUBLE_EQ(p.height, c.height) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.what;
    EXPECT_DOUBLE_EQ(p.x, 30) << c.what;
    EXPECT_DOUBLE_EQ(p.width, 200) << c.what;
}

// A 44-high button; the room below is layer − (top + 44) − 12.
INSTANTIATE_TEST_SUITE_P(
    Rooms, PlaceMenuTest,
    ::testing::Values(
        PlaceCase{"3 options fit below", 100, 44, 800, 3, MenuSide::below, 148, 150},
        PlaceCase{"6 options are capped at 280", 100, 44, 800, 6, MenuSide::below, 280, 150},
        PlaceCase{"no options: just the inset", 100, 44, 800, 0, MenuSide::below, 10, 150},
        PlaceCase{"room below 88, top 300: opens up", 300, 44, 444, 5, MenuSide::above, 240, 54},
        PlaceCase{"room below 88, top 80: opens down, shortened", 80, 44, 224, 5, MenuSide::below, 88, 130},
        PlaceCase{"room below 20, top 10: down at one row", 10, 44, 86, 5, MenuSide::below, 44, 60},
        PlaceCase{"room below equals the ideal height", 100, 44, 100 + 44 + 12 + 148, 3, MenuSide::below, 148, 150},
        PlaceCase{"above near the top runs past the edge", 40, 44, 100, 5, MenuSide::above, 44, -10}));

TEST(ChoicePickerTest, ButtonShowsTheFirstMatchingOptionOrChoose) {
    const std::vector<std::string> titles{"Built-in", "Projector", "Projector again"};
    const std::vector<std::uint32_t> values{7, 9, 9};
    EXPECT_EQ(selectedIndex<std::uint32_t>(values, 9), 1u);
    EXPECT_EQ(pickerButtonText(titles, selectedIndex<std::uint32_t>(values, 9)), "Projector");
    EXPECT_EQ(selectedIndex<std::uint32_t>(values, 3), std::nullopt);
    EXPECT_EQ(pickerButtonText(titles, std::nullopt), "Choose…");
    EXPECT_EQ(pickerAccessibleValue(titles, std::nullopt), "");
    EXPECT_EQ(pickerAccessibleValue(titles, 0), "Built-in");
}

TEST(ChoicePickerTest, PressingTogglesTheWindowsOpenPicker) {
    EXPECT_EQ(toggleOpenPicker(std::nullopt, "Screen"), "Screen");
    EXPECT_EQ(toggleOpenPicker(std::string("Screen"), "Screen"), std::nullopt);
    EXPECT_EQ(toggleOpenPicker(std::string("Image"), "Screen"), "Screen") << "opening one closes the other";
}

TEST(ChoicePickerTest, ChoosingWritesTheSelectionBeforeClosing) {
    std::vector<std::string> steps;
    std::optional<std::string> open = "Screen";
    const auto choose = makeChoose(
        [&](std::size_t i) {
            steps.push_back("select " + std::to_string(i) + (open ? " while open" : " after close"));
        },
        [&] {
            open.reset();
            steps.push_back("close");
        });
    choose(2);
    EXPECT_EQ(steps, (std::vector<std::string>{"select 2 while open", "close"}));
    EXPECT_EQ(open, std::nullopt);
}

TEST(ChoicePickerTest, TheFirstPublishedRecordIsShown) {
    std::vector<ChoiceAnchor> published(2);
    published[0].options = {"a"};
    published[1].options = {"b", "c"};
    EXPECT_EQ(anchorToShow(published), &published[0]);
    EXPECT_EQ(anchorToShow({}), nullptr);
}

struct KeyCase {
    const char* what;
    MenuKey key;
    std::optional<std::size_t> focus;
    std::size_t n;
    MenuKeyOutcome expected;
};

class MenuKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuKeyTest, MovesFocusWithWrap) {
    const KeyCase& c = GetParam();
    const MenuKeyOutcome o = menuKey(c.key, c.focus, c.n);
    EXPECT_EQ(o.handled, c.expected.handled) << c.what;
    EXPECT_EQ(o.focus, c.expected.focus) << c.what;
    EXPECT_EQ(o.close, c.expected.close) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(
        KeyCase{"down from nothing focuses the first", MenuKey::down, std::nullopt, 4, {true, 0, false}},
        KeyCase{"down on the last wraps to the first", MenuKey::down, 3, 4, {true, 0, false}},
        KeyCase{"down moves on", MenuKey::down, 1, 4, {true, 2, false}},
        KeyCase{"up from nothing focuses the last", MenuKey::up, std::nullopt, 4, {true, 3, false}},
        KeyCase{"up on the first wraps to the last", MenuKey::up, 0, 4, {true, 3, false}},
        KeyCase{"down with no options passes the key on", MenuKey::down, std::nullopt, 0, {false, std::nullopt, false}},
        KeyCase{"up with no options passes the key on", MenuKey::up, std::nullopt, 0, {false, std::nullopt, false}},
        KeyCase{"escape closes", MenuKey::escape, 2, 4, {true, 2, true}},
        KeyCase{"escape closes an empty list", MenuKey::escape, std::nullopt, 0, {true, std::nullopt, true}},
        KeyCase{"a focus past a shrunk list counts as its last row", MenuKey::down, 9, 3, {true, 0, false}}));

TEST(ChoicePickerTest, FocusOnOpenIsTheSelectionElseTheFirstRow) {
    EXPECT_EQ(focusOnOpen(2, 4), 2u);
    EXPECT_EQ(focusOnOpen(std::nullopt, 4), 0u);
    EXPECT_EQ(focusOnOpen(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(focusOnOpen(5, 4), 0u);
}

}  // namespace
}  // namespace vel::kit
