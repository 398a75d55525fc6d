#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
};

// The keys of each set in table order. Ids are the keys of the actions; they
// are not in table order.
inline std::span<const HotKeyRow> hotKeyRows(HotKeySet set) {
    static constexpr HotKeyRow shortcuts[] = {
        {1, 2, "Ctrl+Alt+Super+D"},   {2, 6, "Ctrl+Alt+Super+Z"},  {3, 7, "Ctrl+Alt+Super+X"},
        {4, 29, "Ctrl+Alt+Super+0"},  {5, 1, "Ctrl+Alt+Super+S"},  {6, 13, "Ctrl+Alt+Super+W"},
        {8, 35, "Ctrl+Alt+Super+P"},  {9, 0, "Ctrl+Alt+Super+A"},  {11, 15, "Ctrl+Alt+Super+R"},
        {12, 34, "Ctrl+Alt+Super+I"}, {10, 8, "Ctrl+Alt+Super+C"}, {7, 20, "Ctrl+Alt+Super+3"},
    };
    static constexpr HotKeyRow escape[] = {{1, 53, "Esc"}};
    if (set == HotKeySet::escape) return escape;
    return shortcuts;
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
