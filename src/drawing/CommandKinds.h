#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vel {

// Who carries out a command kind. The command router hands a kind to the
// feature that owns it; the drawing model takes the rest, and every kind
// nobody knows, which it then ignores.
enum class CommandOwner { drawingModel, overlay, drawingPreferences, liveView, slides, library };

// What the device API and the features make of a kind besides carrying it out.
enum class CommandTrait : std::uint8_t {
    none = 0,
    // Its stroke is revealed smoothly on the overlay for remote devices.
    playback = 1 << 0,
    // It moves a laser trail; "end" is not one, as it leaves the trail to fade.
    laser = 1 << 1,
    // It shows the participant as drawing for a moment.
    drawingMark = 1 << 2,
    // It needs the bandwidth of USB or Wi-Fi, so Bluetooth's are dropped.
    wideOnly = 1 << 3,
    // A browser without the encrypted channel may send it: drawing and
    // presenting, never the library, projects, screenshots or settings.
    plainAllowed = 1 << 4,
    // A browser page on the presenter's own network may not send it: the
    // screen and the library are the presenter's to copy and to change.
    notFromBrowser = 1 << 5,
};

constexpr CommandTrait operator|(CommandTrait a, CommandTrait b) {
    return static_cast<CommandTrait>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

struct CommandKind {
    std::string_view name;
    CommandOwner owner = CommandOwner::drawingModel;
    CommandTrait traits = CommandTrait::none;

    constexpr bool has(CommandTrait trait) const {
        return (static_cast<std::uint8_t>(traits) & static_cast<std::uint8_t>(trait)) != 0;
    }
};

namespace commandkinds {

using enum CommandOwner;
constexpr CommandTrait playback = CommandTrait::playback;
constexpr CommandTrait laser = CommandTrait::laser;
constexpr CommandTrait mark = CommandTrait::drawingMark;
constexpr CommandTrait wide = CommandTrait::wideOnly;
constexpr CommandTrait plain = CommandTrait::plainAllowed;
constexpr CommandTrait notFromBrowser = CommandTrait::notFromBrowser;

// Every command kind a device or the computer itself may send.
inline constexpr std::array<CommandKind, 36> all = {{
    {"begin", drawingModel, playback | laser | mark | plain},
    {"points", drawingModel, playback | laser | mark | plain},
    {"end", drawingModel, playback | plain},
    {"cancel", drawingModel, plain},
    {"erase", drawingModel, mark | plain},
    {"undo", drawingModel, plain},
    {"redo", drawingModel, plain},
    {"clear", drawingModel, plain},
    {"textUpsert", drawingModel, mark | plain},
    {"textPosition", drawingModel, plain},
    {"imagePosition", drawingModel, mark},
    {"imageZoom", drawingModel},
    {"imageTransform", drawingModel, mark},
    {"hideImage", drawingModel},
    {"board", drawingModel, plain},
    {"timer", drawingModel, plain},
    {"timerMove", drawingModel, plain},
    {"copyScreenshot", overlay, notFromBrowser},
    {"screenZoom", overlay, plain},
    {"selectDisplay", overlay},
    {"visibility", overlay, plain},
    {"spotlight", overlay, mark | plain},
    {"timeout", drawingPreferences},
    {"preview", liveView, wide | plain},
    {"previewQuality", liveView, wide | plain},
    {"slideNext", slides, plain},
    {"slidePrevious", slides, plain},
    {"importImage", library, wide},
    {"showImage", library},
    {"saveImage", library},
    {"saveProject", library},
    {"loadProject", library},
    {"deleteImage", library, notFromBrowser},
    {"renameImage", library, notFromBrowser},
    {"deleteProject", library, notFromBrowser},
    {"renameProject", library, notFromBrowser},
}};

}  // namespace commandkinds

// The kind of this name; an unknown name has no owner but the drawing model
// and no trait.
constexpr CommandKind commandKind(std::string_view name) {
    for (const CommandKind& kind : commandkinds::all) {
        if (kind.name == name) return kind;
    }
    return CommandKind{name};
}

constexpr bool commandHas(std::string_view name, CommandTrait trait) {
    return commandKind(name).has(trait);
}

// The names of the kinds one feature owns, in the table's order.
template <CommandOwner owner>
inline constexpr auto ownedCommandKinds = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const CommandKind& kind : commandkinds::all) n += kind.owner == owner ? 1 : 0;
        return n;
    }();
    std::array<std::string_view, count> names{};
    std::size_t next = 0;
    for (const CommandKind& kind : commandkinds::all) {
        if (kind.owner == owner) names[next++] = kind.name;
    }
    return names;
}();

}  // namespace vel
