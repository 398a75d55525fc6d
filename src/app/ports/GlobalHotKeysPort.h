#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>

namespace vel {

// The hub's two sets of system-wide keys.
enum class HotKeySet {
    // The twelve Control-Alt-Super shortcuts, by their ids 1 to 12.
    shortcuts,
    // Escape alone, id 1; armed only while Escape has something to close.
    escape,
};

// One key of a set. `keyCode` is the key's position, given as its code on
// the ANSI keyboard the shortcuts were laid out on (0 is the A position, 53
// Escape), so a layout that moves the letters does not move the shortcut.
struct HotKeyRow {
    std::uint32_t id;
    int keyCode;
    // As shown to people.
    std::string_view symbol;
    // The same action as a command the running copy takes
    // (`Vellora --action toggle-drawings`): where the desktop binds keys to
    // commands, this is what they run. Empty for Escape, which has a job only
    // while something is open.
    std::string_view action = {};
    // What it does, in words, for a desktop that lists the shortcuts.
    std::string_view title = {};
};

// The keys of each set in table order. Ids are the keys of the actions; they
// are not in table order.
inline std::span<const HotKeyRow> hotKeyRows(HotKeySet set) {
    // clang-format off
    static constexpr HotKeyRow shortcuts[] = {
        {1, 2, "Ctrl+Alt+Super+D", "toggle-drawings", "Show or hide drawings"},
        {2, 6, "Ctrl+Alt+Super+Z", "undo", "Undo"},
        {3, 7, "Ctrl+Alt+Super+X", "clear-drawings", "Clear drawings"},
        {4, 29, "Ctrl+Alt+Super+0", "reset-zoom", "Reset zoom and spotlight"},
        {5, 1, "Ctrl+Alt+Super+S", "toggle-spotlight", "Spotlight on or off: follows your pointer, scroll to resize"},
        {6, 13, "Ctrl+Alt+Super+W", "toggle-whiteboard", "Whiteboard on or off"},
        {8, 35, "Ctrl+Alt+Super+P", "toggle-mouse-pen", "Draw with your mouse: pen"},
        {9, 0, "Ctrl+Alt+Super+A", "toggle-mouse-arrow", "Draw with your mouse: arrow"},
        {11, 15, "Ctrl+Alt+Super+R", "toggle-mouse-rectangle", "Draw with your mouse: rectangle"},
        {12, 34, "Ctrl+Alt+Super+I", "toggle-image", "Show or hide your chosen image"},
        {10, 8, "Ctrl+Alt+Super+C", "toggle-qr-codes", "Show QR codes to connect"},
        {7, 20, "Ctrl+Alt+Super+3", "copy-screenshot", "Copy screenshot with drawings"},
    };
    // clang-format on
    static constexpr HotKeyRow escape[] = {{1, 53, "Esc"}};
    if (set == HotKeySet::escape) return escape;
    return shortcuts;
}

// How system-wide keys reach Vellora in the session it runs in.
enum class KeysSession {
    // X11: Vellora takes the keys itself, in every app.
    x11,
    // GNOME on Wayland: only GNOME's own keyboard shortcuts reach every app,
    // and Vellora can add its shortcuts there.
    gnome,
    // Any other Wayland desktop: the presenter binds the commands.
    otherWayland,
};

// The shortcut whose action is named `action`, if any.
inline std::optional<HotKeyRow> shortcutForAction(std::string_view action) {
    if (action.empty()) return std::nullopt;
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts))
        if (row.action == action) return row;
    return std::nullopt;
}

// One registration object for system-wide keys. A key the system refuses is
// logged and skipped; actions run on the main queue.
class GlobalHotKeysPort {
public:
    using Actions = std::map<std::uint32_t, std::function<void()>>;

    virtual ~GlobalHotKeysPort() = default;

    // Replaces whatever this object registered with the keys of `set` whose
    // ids have an action.
    virtual void registerKeys(HotKeySet set, Actions actions) = 0;
    // Safe when nothing is registered.
    virtual void unregisterAll() = 0;
};

}  // namespace vel
