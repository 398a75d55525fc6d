#pragma once

#include <string_view>

namespace vel::ui {

// The head of a main-window section card: a tile in the section's colour
// with a symbol, the title and, when there is one, the subtitle.
struct SectionCard {
    std::string_view title;
    // Empty: the card has no subtitle line.
    std::string_view subtitle;
    std::string_view symbol;
    // A theme token name ("accent", "blue").
    std::string_view colour;

    bool showsSubtitle() const { return !subtitle.empty(); }
    bool operator==(const SectionCard&) const = default;
};

}  // namespace vel::ui
