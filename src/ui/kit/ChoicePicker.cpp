#include "ui/kit/ChoicePicker.h"

#include <algorithm>

namespace vel::kit {

std::string pickerButtonText(std::span<const std::string> titles, std::optional<std::size_t> selected) {
    if (selected && *selected < titles.size()) return titles[*selected];
    return std::string(chooseText);
}

std::string pickerAccessibleValue(std::span<const std::string> titles, std::optional<std::size_t> selected) {
    if (selected && *selected < titles.size()) return titles[*selected];
    return {};
}

std::optional<std::string> toggleOpenPicker(const std::optional<std::string>& open, std::string_view title) {
    if (open && *open == title) return std::nullopt;
    return std::string(title);
}

std::function<void(std::size_t)> makeChoose(std::function<void(std::size_t)> setSelection,
                                            std::function<void()> closeMenu) {
    return [setSelection = std::move(setSelection), closeMenu = std::move(closeMenu)](std::size_t i) {
        if (setSelection) setSelection(i);
        if (closeMenu) closeMenu();
    };
}

const ChoiceAnchor* anchorToShow(std::span<const ChoiceAnchor> published) {
    return published.empty() ? nullptr : &published.front();
}

double idealMenuHeight(std::size_t optionCount) {
    // n rows of 44 with 2 between each two and 6 inset above and below: n × 46 + 10.
    const double rows =
        static_cast<double>(optionCount) * (menu::rowHeight + menu::rowSpacing) - menu::rowSpacing + 2 * menu::inset;
    return std::min(rows, menu::maxHeight);
}

MenuPlacement placeMenu(double x, double y, double width, double height, double layerHeight, std::size_t optionCount) {
    const double ideal = idealMenuHeight(optionCount);
    const double minY = y;
    const double maxY = y + height;
    const double below = layerHeight - maxY - menu::edgeMargin;
    MenuPlacement placed;
    placed.x = x;
    placed.width = width;
    if (below >= ideal) {
        placed.side = MenuSide::below;
        placed.height = ideal;
    } else {
        double room = below;
        placed.side = MenuSide::below;
        if (below < minY) {
            placed.side = MenuSide::above;
            room = minY - menu::edgeMargin;
        }
        placed.height = std::min(ideal, std::max(room, menu::rowHeight));
    }
    placed.y = placed.side == MenuSide::below ? maxY + menu::gap : minY - placed.height - menu::gap;
    return placed;
}

std::optional<std::size_t> focusOnOpen(std::optional<std::size_t> selected, std::size_t optionCount) {
    if (optionCount == 0) return std::nullopt;
    if (selected && *selected < optionCount) return selected;
    return std::size_t{0};
}

MenuKeyOutcome menuKey(MenuKey key, std::optional<std::size_t> focus, std::size_t n) {
    if (key == MenuKey::escape) return {true, focus, true};
    if (n == 0) return {false, focus, false};
    // A focus past the rows (the list shrank) counts as the last row.
    const std::size_t current = focus ? std::min(*focus, n - 1) : 0;
    if (key == MenuKey::down) return {true, focus ? (current + 1) % n : 0, false};
    return {true, (current + n - 1) % n, false};
}

}  // namespace vel::kit
