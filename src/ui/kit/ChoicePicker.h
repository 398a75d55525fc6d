#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel::kit {

// The button's text when no option holds the selection.
inline constexpr std::string_view chooseText = "Choose…";

// The first option whose value equals the selection.
template <typename Value>
std::optional<std::size_t> selectedIndex(std::span<const Value> values, const Value& selection) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == selection) return i;
    return std::nullopt;
}

// What the closed picker's button says.
std::string pickerButtonText(std::span<const std::string> titles, std::optional<std::size_t> selected);
// Its accessible value: the selected title, or empty.
std::string pickerAccessibleValue(std::span<const std::string> titles, std::optional<std::size_t> selected);

// The window's open-picker value after the picker titled `title` is pressed:
// its own press closes it, any other press opens it (closing another).
std::optional<std::string> toggleOpenPicker(const std::optional<std::string>& open, std::string_view title);

// What an open picker hands to the window's menu layer.
struct ChoiceAnchor {
    double x = 0, y = 0, width = 0, height = 0;  // the button, in the layer's coordinates
    std::string title;
    std::vector<std::string> options;
    std::optional<std::size_t> selected;
    std::function<void(std::size_t)> choose;
};

// A choose function that writes the selection first and closes the menu after,
// so whatever watches the selection sees it while the menu is still there.
std::function<void(std::size_t)> makeChoose(std::function<void(std::size_t)> setSelection,
                                            std::function<void()> closeMenu);

// The record the layer shows: the first in view order, or none.
const ChoiceAnchor* anchorToShow(std::span<const ChoiceAnchor> published);

enum class MenuSide { below, above };

struct MenuPlacement {
    MenuSide side = MenuSide::below;
    double x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const MenuPlacement&, const MenuPlacement&) = default;
};

namespace menu {
inline constexpr double rowHeight = 44;
inline constexpr double rowSpacing = 2;
inline constexpr double inset = 6;
inline constexpr double maxHeight = 280;
inline constexpr double edgeMargin = 12;
inline constexpr double gap = 6;
inline constexpr double radius = 12;
inline constexpr double rowRadius = 8;
inline constexpr double rowPadding = 12;
}  // namespace menu

// The height that shows every row, capped.
double idealMenuHeight(std::size_t optionCount);

// Where the list goes for a button at (x, y, width, height) in a layer
// `layerHeight` high. The list counts as at least one row high even where it
// then runs past the layer's edge.
MenuPlacement placeMenu(double x, double y, double width, double height, double layerHeight, std::size_t optionCount);

// Keyboard focus in the open list.
std::optional<std::size_t> focusOnOpen(std::optional<std::size_t> selected, std::size_t optionCount);

enum class MenuKey { down, up, escape };

struct MenuKeyOutcome {
    bool handled = false;  // false: the key goes on to others
    std::optional<std::size_t> focus;
    bool close = false;
};

MenuKeyOutcome menuKey(MenuKey key, std::optional<std::size_t> focus, std::size_t optionCount);

}  // namespace vel::kit
