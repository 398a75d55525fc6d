#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// A capsule label; colours are theme token names.
struct Chip {
    std::string_view title;
    std::string_view symbol;
    std::string_view fill;
    std::string_view ink;
};

// The slides remote's look for a phase, shared by its chip and its banner.
struct SlidesStyle {
    std::string_view symbol;
    std::string_view fill;
    std::string_view ink;
    bool operator==(const SlidesStyle&) const = default;
};
SlidesStyle slidesStyle(SlidesPort::Phase phase);

struct SlidesChip {
    // The remote's own short title.
    std::string title;
    SlidesStyle style;
};

struct WhiteboardRow {
    std::string_view title;
    std::string_view symbol = "rectangle.and.pencil.and.ellipsis";
    std::string_view hint = "Press Esc to close it";
    std::string_view closeTitle = "Close Whiteboard";
    Intent close;
};

struct ScreenOption {
    std::uint32_t displayID = 0;
    // The display's name as the hub gives it: "Built-in" or "External",
    // " · ", its name and its size.
    std::string title;
};

struct ScreenPicker {
    std::string_view title = "Drawing on";
    std::vector<ScreenOption> options;
    // The first option drawn on now; none when no listed display is the
    // target (the button then says "Choose…").
    std::optional<std::size_t> selected;
    bool open = false;
    // Draw on options[i].
    Intent choose(std::size_t i) const { return intent::ChooseScreen{options.at(i).displayID}; }
};

struct ZoomRow {
    // Whole percent, halves away from zero: 1.5 → 150, 1.125 → 113.
    std::int64_t percent = 100;
    // "Zoomed {percent}%".
    std::string title;
    std::string_view symbol = "plus.magnifyingglass";
    std::string_view resetTitle = "Reset Zoom";
    Intent reset = intent::ResetZoom{};
};

struct StatusStripState {
    // The window's open choice picker, by title.
    std::optional<std::string> expandedPicker;
};

struct StatusStrip {
    // Ink, not the green: that reads on mint at 2.4:1 only.
    Chip ready{"Ready to draw", "checkmark.seal.fill", "mint", "ink"};
    std::optional<SlidesChip> slides;
    std::string_view visibilityTitle = "Show drawings";
    bool drawingsVisible = true;
    Intent toggleVisibility;
    std::optional<WhiteboardRow> whiteboard;
    std::optional<ScreenPicker> screenPicker;
    std::optional<ZoomRow> zoom;
};

// The zoom in whole percent; none when the zoom row does not show (a scale
// of 1 or less, or one that is not a number).
std::optional<std::int64_t> zoomPercent(double scale);

StatusStrip makeStatusStrip(const HubSnapshot& hub, const StatusStripState& state);

}  // namespace vel::ui
