#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/SectionCard.h"

namespace vel::ui {

// A use-case profile, or "Everything": pressing it sets the devices' tools.
struct ProfileChip {
    std::string id;
    std::string title;
    // A check mark in place of the profile's own symbol while chosen.
    std::string symbol;
    // The tool list is exactly this profile's tools, in standard order.
    bool chosen = false;
    Token fill{};
    Token ink{};
    Token outline{};
    double outlineOpacity = 1;
    std::string tooltip;
    Intent intent;

    bool operator==(const ProfileChip&) const = default;
};

// One of the fourteen tools, shown on devices or not.
struct ToolChip {
    std::string id;
    std::string symbol;
    std::string shortTitle;
    bool shown = false;
    // The only tool shown: pressing it does nothing, and says why.
    bool only = false;
    std::string stateSymbol;
    Token stateColour{};
    Token fill{};
    Token ink{};
    Token outline{};
    double outlineWidth = 1;
    std::string accessibleLabel;
    std::string accessibleValue;
    std::string tooltip;
    // None for the only tool: the chip stays enabled but changes nothing.
    std::optional<Intent> intent;

    bool operator==(const ToolChip&) const = default;
};

struct ToolsSection {
    SectionCard card;
    std::vector<ProfileChip> profiles;
    std::string pickCaption;
    // Always in standard order, whatever order devices show them in.
    std::vector<ToolChip> tools;
    std::string followText;
    Button changeOrder;

    bool operator==(const ToolsSection&) const = default;
};

ToolsSection makeToolsSection(const HubSnapshot& hub);

// The grids' columns: as many of at least `minimum` wide as fit in `width`
// with `spacing` between them, and never fewer than one.
int adaptiveColumns(double width, double minimum, double spacing);

namespace tools_grid {
inline constexpr double profileMinimum = 112;
inline constexpr double toolMinimum = 136;
inline constexpr double spacing = 8;
}  // namespace tools_grid

}  // namespace vel::ui
