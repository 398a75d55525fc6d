#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// One system-wide shortcut as the windows teach it.
struct Shortcut {
    // The key combination as printed on its key cap.
    std::string_view cap;
    // The same spelled out, for tooltips and screen readers.
    std::string_view keys;
    // What it does.
    std::string_view title;
};

// The twelve Control-Alt-Super shortcuts, in the order the tips go through them.
std::span<const Shortcut> shortcutTable();
// Escape alone; listed in the popover, never a tip.
const Shortcut& escapeShortcut();

// ---- The footer ---------------------------------------------------------------

struct FooterState {
    // Stored under "shortcutTip"; the footer's appearances so far. Any value
    // the settings file holds, negative ones included.
    std::int64_t shortcutTip = 0;
    // The shortcuts popover is open.
    bool showShortcuts = false;
};

// The settings key of the counter. The window reads it once, and on each
// appearance of the footer steps it with nextShortcutTip and stores it again.
inline constexpr std::string_view shortcutTipKey = "shortcutTip";

// The counter as stored. The file is the presenter's to edit: a value of
// another kind (or none) counts as 0, a fraction drops toward zero, and a
// number past the counter's range keeps the tip it selects.
std::int64_t shortcutTipFromSetting(const std::optional<Json>& stored);

// The row of shortcutTable() that a counter value selects: its magnitude
// modulo the table's size.
std::size_t shortcutTipIndex(std::int64_t counter);
// The counter after one more appearance of the footer: one up, except that the
// largest value goes on to the tip that follows instead of overflowing.
std::int64_t nextShortcutTip(std::int64_t counter);

// The sentence the presenter reads of a notice: the windows' own, else the
// one the devices read too.
std::string noticeSentence(const Notice& notice);

namespace footer {
inline constexpr std::string_view shortcutsOffText = "Keyboard shortcuts are off";
inline constexpr std::string_view moreShortcutsTitle = "More shortcuts";
}  // namespace footer

struct Footer {
    // checkmark.circle.fill in "success" while a device is connected, else
    // info.circle in "muted".
    std::string_view statusSymbol;
    std::string_view statusColour;
    // The hub's short-lived message alone, or the device count and what the
    // presenter's clicks do.
    std::string message;
    bool shortcutsOn = true;
    // The shortcut taught now; its cap and title show while shortcuts are on.
    const Shortcut* tip = nullptr;
    // "Shortcut: {title}, {keys}", or the off text.
    std::string tipAccessibleLabel;
    bool popoverOpen = false;
};

Footer makeFooter(const HubSnapshot& hub, const FooterState& state);

// ---- The shortcuts popover --------------------------------------------------------

struct ModifierLegendItem {
    std::string_view symbol;
    std::string_view name;
    // "{symbol} is {name}".
    std::string_view accessibleLabel;
};

struct ImageMenuItem {
    // The image's name as the library holds it.
    std::string title;
    Intent choose;
};

namespace shortcuts_list {
inline constexpr std::string_view heading = "Keyboard shortcuts";
inline constexpr std::string_view subheading = "They work in any app while you present.";
// In a Wayland session the keys reach every app only through the desktop.
inline constexpr std::string_view gnomeSubheading =
    "On GNOME they work in any app once you add them in Settings, under General.";
inline constexpr std::string_view waylandSubheading =
    "Here they work only while a Vellora window is in front; Settings, under General, shows how to bind them in "
    "your desktop.";
inline constexpr std::string_view imageRowTitle = "Image for Ctrl+Alt+Super+I";
inline constexpr std::string_view chooseText = "Choose…";
inline constexpr std::string_view addImageTitle = "Add Image…";
inline constexpr std::string_view switchTitle = "Use shortcuts in any app";
inline constexpr std::string_view note = "Turn them off if another app uses the same keys.";
inline constexpr double dimmedOpacity = 0.55;
}  // namespace shortcuts_list

struct ShortcutsList {
    std::array<ModifierLegendItem, 3> legend;
    // The twelve shortcuts, then Escape.
    std::array<const Shortcut*, 13> rows{};
    // The rows dim while shortcuts are off; the switch below them does not.
    double rowsOpacity = 1;
    // The chosen image's name, or "Choose…" when none is chosen or it is gone.
    std::string imageButtonTitle;
    // One per library image in library order, then a separator when there
    // was any, then "Add Image…". Nothing clears the choice.
    std::vector<ImageMenuItem> imageMenu;
    bool imageMenuSeparator = false;
    Intent addImage = intent::ChooseShortcutImage{};
    bool shortcutsOn = true;
    Intent toggleShortcuts;
    // Where the keys work in this session.
    std::string_view subheading = shortcuts_list::subheading;
};

ShortcutsList makeShortcutsList(const HubSnapshot& hub);

}  // namespace vel::ui
