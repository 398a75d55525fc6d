#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// The card at the top of the main window's column that says what the updater
// is doing. Nothing shows while it is idle or checking.
namespace update_banner {
// The product's download page, for a copy that could not update itself.
inline constexpr std::string_view downloadURL = "https://www.vellora.example/download";
inline constexpr std::string_view downloadTitle = "Download from vellora.example";
}  // namespace update_banner

struct UpdateBanner {
    enum class Card { update, progress, upToDate, failure };
    Card card = Card::update;
    // Theme token of the fill; drawn at fillOpacity.
    Token fill;
    double fillOpacity = 1;
    // The update card's title, a progress card's text, the up-to-date line or
    // the failure's message.
    std::string title;
    // The update's notes (the update card only; empty: no line).
    std::string notes;
    // The update card's line about the restart.
    std::string restartLine;
    bool spinner = false;
    std::vector<Button> buttons;
};

// The card for the updater's phase; none while there is nothing to say.
// `devices`: the connected devices a restart would cut off.
std::optional<UpdateBanner> makeUpdateBanner(const HubSnapshot& hub, std::size_t devices);

}  // namespace vel::ui
