#include "ui/main/Footer.h"

#include <cmath>
#include <limits>

#include "app/StatusTexts.h"
#include "ui/main/Participants.h"
#include "ui/main/SystemSettingsPage.h"

namespace vel::ui {
namespace {

// The computer's Control-Option-Command is Control-Alt-Super here.
constexpr std::array<Shortcut, 12> shortcuts = {{
    {"Ctrl+Alt+Super+D", "Ctrl+Alt+Super+D", "Show or hide drawings"},
    {"Ctrl+Alt+Super+Z", "Ctrl+Alt+Super+Z", "Undo"},
    {"Ctrl+Alt+Super+X", "Ctrl+Alt+Super+X", "Clear drawings"},
    {"Ctrl+Alt+Super+0", "Ctrl+Alt+Super+0", "Reset zoom and spotlight"},
    {"Ctrl+Alt+Super+S", "Ctrl+Alt+Super+S", "Spotlight on or off: follows your pointer, scroll to resize"},
    {"Ctrl+Alt+Super+W", "Ctrl+Alt+Super+W", "Whiteboard on or off"},
    {"Ctrl+Alt+Super+P", "Ctrl+Alt+Super+P", "Draw with your mouse: pen"},
    {"Ctrl+Alt+Super+A", "Ctrl+Alt+Super+A", "Draw with your mouse: arrow"},
    {"Ctrl+Alt+Super+R", "Ctrl+Alt+Super+R", "Draw with your mouse: rectangle"},
    {"Ctrl+Alt+Super+I", "Ctrl+Alt+Super+I", "Show or hide your chosen image"},
    {"Ctrl+Alt+Super+C", "Ctrl+Alt+Super+C", "Show QR codes to connect"},
    {"Ctrl+Alt+Super+3", "Ctrl+Alt+Super+3", "Copy screenshot with drawings"},
}};

constexpr Shortcut escape = {"Esc", "Esc", "Stop drawing with the mouse, or close the whiteboard or QR codes"};

constexpr std::array<ModifierLegendItem, 3> legend = {{
    {"Ctrl", "Control", "Ctrl is Control"},
    {"Alt", "Alt", "Alt is Alt"},
    {"Super", "the Windows or logo key", "Super is the Windows or logo key"},
}};

}  // namespace

std::span<const Shortcut> shortcutTable() {
    return shortcuts;
}

const Shortcut& escapeShortcut() {
    return escape;
}

std::int64_t shortcutTipFromSetting(const std::optional<Json>& stored) {
    if (!stored) return 0;
    if (stored->is_number_integer() && !stored->is_number_unsigned()) return stored->get<std::int64_t>();
    if (stored->is_number_unsigned()) {
        const auto value = stored->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
        return static_cast<std::int64_t>(value % shortcuts.size());
    }
    if (stored->is_number_float()) {
        const double value = std::trunc(stored->get<double>());
        if (!std::isfinite(value)) return 0;
        // Doubles below 2^63 in magnitude convert exactly; larger ones keep
        // only the tip they select.
        constexpr double limit = 9223372036854775808.0;
        if (value > -limit && value < limit) return static_cast<std::int64_t>(value);
        return static_cast<std::int64_t>(std::fmod(std::fabs(value), static_cast<double>(shortcuts.size())));
    }
    return 0;
}

std::size_t shortcutTipIndex(std::int64_t counter) {
    // The magnitude of the smallest value has no signed form; in unsigned
    // arithmetic it is exact.
    const std::uint64_t magnitude =
        counter < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(counter) : static_cast<std::uint64_t>(counter);
    return static_cast<std::size_t>(magnitude % shortcuts.size());
}

std::int64_t nextShortcutTip(std::int64_t counter) {
    if (counter == std::numeric_limits<std::int64_t>::max()) {
        return static_cast<std::int64_t>((shortcutTipIndex(counter) + 1) % shortcuts.size());
    }
    return counter + 1;
}

std::string noticeSentence(const Notice& notice) {
    switch (notice.kind) {
        case Notice::Kind::copyFailed:
            return "Vellora couldn't copy that. Try again.";
        case Notice::Kind::noSettingsApp:
            return settingsPageExplanation(notice.page.value_or(SystemPage::network));
        case Notice::Kind::noFileManager:
            return "There's no file manager on this computer to show it in. It is at " + notice.subject + ".";
        default:
            return noticeText(notice);
    }
}

Footer makeFooter(const HubSnapshot& hub, const FooterState& state) {
    Footer footer;
    const std::size_t devices = connectedDeviceCount(hub.connectedPeople);
    footer.statusSymbol = devices > 0 ? "checkmark.circle.fill" : "info.circle";
    footer.statusColour = devices > 0 ? "success" : "muted";

    if (hub.toast) {
        footer.message = noticeSentence(*hub.toast);
    } else {
        if (devices == 0) {
            footer.message = "No devices connected.";
        } else if (devices == 1) {
            footer.message = "1 device connected.";
        } else {
            footer.message = std::to_string(devices) + " devices connected.";
        }
        if (hub.mouseTool) {
            footer.message += " Drawing with your mouse on the screen. Press Esc to stop.";
        } else if (hub.drawingsVisible && hub.clicksPassTheOverlay) {
            footer.message += " Your clicks still reach your apps.";
        } else if (hub.drawingsVisible) {
            footer.message += " While drawings show, most apps don't get your clicks: hide the drawings to use them.";
        } else {
            footer.message += " Drawings are hidden.";
        }
    }

    footer.shortcutsOn = hub.shortcutsEnabled;
    footer.tip = &shortcuts[shortcutTipIndex(state.shortcutTip)];
    if (hub.shortcutsEnabled) {
        footer.tipAccessibleLabel.reserve(12 + footer.tip->title.size() + footer.tip->keys.size());
        footer.tipAccessibleLabel += "Shortcut: ";
        footer.tipAccessibleLabel += footer.tip->title;
        footer.tipAccessibleLabel += ", ";
        footer.tipAccessibleLabel += footer.tip->keys;
    } else {
        footer.tipAccessibleLabel = footer::shortcutsOffText;
    }
    footer.popoverOpen = state.showShortcuts;
    return footer;
}

ShortcutsList makeShortcutsList(const HubSnapshot& hub) {
    ShortcutsList list;
    list.legend = legend;
    for (std::size_t i = 0; i < shortcuts.size(); ++i) list.rows[i] = &shortcuts[i];
    list.rows.back() = &escape;
    list.shortcutsOn = hub.shortcutsEnabled;
    list.rowsOpacity = hub.shortcutsEnabled ? 1.0 : shortcuts_list::dimmedOpacity;
    list.toggleShortcuts = intent::SetShortcutsEnabled{!hub.shortcutsEnabled};
    switch (hub.keysSession) {
        case KeysSession::x11:
            list.subheading = shortcuts_list::subheading;
            break;
        case KeysSession::gnome:
            list.subheading = shortcuts_list::gnomeSubheading;
            break;
        case KeysSession::otherWayland:
            list.subheading = shortcuts_list::waylandSubheading;
            break;
    }

    list.imageButtonTitle = shortcuts_list::chooseText;
    if (hub.libraryAvailable) {
        list.imageMenu.reserve(hub.libraryImages.size());
        bool named = false;
        for (const LibraryEntry& image : hub.libraryImages) {
            if (!named && !hub.shortcutImageID.empty() && image.id == hub.shortcutImageID) {
                list.imageButtonTitle = image.name;
                named = true;
            }
            list.imageMenu.push_back({image.name, intent::SetShortcutImage{image.id}});
        }
        list.imageMenuSeparator = !hub.libraryImages.empty();
    }
    return list;
}

}  // namespace vel::ui
