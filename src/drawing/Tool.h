#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vel {

// Whether a tool's marks stay until undone, cleared or faded, or trail behind
// the pointer and go by themselves.
enum class ToolMarks { none, lasting, trail };
// Whether the presenter's fade settings list the tool.
enum class ToolFade { never, canFade };
// Which ways in may offer the tool: `secureOnly` needs a channel that may
// reach the library (never the any-browser link).
enum class ToolReach { anyChannel, secureOnly };
// What the page's toolbar button does: choose a tool that stays chosen, or
// act at once.
enum class ToolControl { choose, action };
// How a mark takes its shape from the points it is sent: what a device sends
// of a drag, what the model keeps, and what the eraser can reach.
enum class ToolShape {
    // Leaves no mark of its own.
    none,
    // Drawn through every point in order.
    path,
    // Drawn from its first to its last point; the points between change
    // nothing, so a device sends only the newest.
    endPoints,
    // A numbered disc at its last point, carrying its label.
    badge,
    // A text placed at one point; it enters by "textUpsert", never "begin",
    // and its marks carry the tool's own id as their kind.
    textBox,
};
// Whether the overlay must let what lies beneath show through its ink.
enum class ToolInk { opaque, seeThrough };
// Whether a mark from another device appears whole or is drawn out over a
// moment, as the hand moved.
enum class ToolReveal { whole, gradual };

// Everything about one tool that more than one layer needs. Adding a tool is a
// row here, its drawing on the overlay and its drawing on the page, where its
// page row (resources/tools.js) is held to this one by a test.
struct Tool {
    std::string_view id = {};
    std::string_view title = {};
    // Where the windows have little room; the same as the title for most.
    std::string_view shortTitle = {};
    // The symbol image the windows show for it.
    std::string_view symbol = {};
    // The stroke kinds "begin" accepts for it; a text enters only through
    // "textUpsert", so the text tool lists none.
    std::span<const std::string_view> strokes = {};
    ToolMarks marks = ToolMarks::none;
    ToolFade fade = ToolFade::never;
    // Its row in the fade settings; empty when it never fades.
    std::string_view fadeTitle = {};
    // Devices offer it only while the computer lists this among its
    // features; empty when always offered.
    std::string_view feature = {};
    ToolReach reach = ToolReach::anyChannel;
    ToolControl control = ToolControl::choose;
    ToolShape shape = ToolShape::none;
    // How many of its widths wide its line is drawn: how far its ink, and so
    // the eraser, reaches from its path.
    int lineScale = 1;
    ToolInk ink = ToolInk::opaque;
    ToolReveal reveal = ToolReveal::whole;
    // The controls a device shows while the tool is chosen, in order.
    std::span<const std::string_view> options = {};
};

namespace tool {

inline constexpr std::array<std::string_view, 1> penStrokes{"pen"};
inline constexpr std::array<std::string_view, 1> highlighterStrokes{"highlighter"};
inline constexpr std::array<std::string_view, 3> shapeStrokes{"rectangle", "ellipse", "line"};
inline constexpr std::array<std::string_view, 1> arrowStrokes{"arrow"};
inline constexpr std::array<std::string_view, 1> laserStrokes{"laser"};
inline constexpr std::array<std::string_view, 1> stepStrokes{"step"};

// A device's controls, by name: "colour" and "width" of the line, "shape" (one
// of the tool's stroke kinds), "textSize", a hint ("stepHint", "textHint",
// "eraserHint"), and the panels that act on the computer at once
// ("spotlight", "zoom", "board", "timer", "library").
inline constexpr std::array<std::string_view, 2> lineOptions{"colour", "width"};
inline constexpr std::array<std::string_view, 3> shapeOptions{"shape", "colour", "width"};
inline constexpr std::array<std::string_view, 3> stepOptions{"stepHint", "colour", "width"};
inline constexpr std::array<std::string_view, 3> textOptions{"textSize", "colour", "textHint"};
inline constexpr std::array<std::string_view, 1> eraserOptions{"eraserHint"};
inline constexpr std::array<std::string_view, 1> spotlightOptions{"spotlight"};
inline constexpr std::array<std::string_view, 1> imageOptions{"library"};
inline constexpr std::array<std::string_view, 1> zoomOptions{"zoom"};
inline constexpr std::array<std::string_view, 1> boardOptions{"board"};
inline constexpr std::array<std::string_view, 1> timerOptions{"timer"};

// The table's order is the canonical tool order.
inline constexpr std::array<Tool, 14> table{{
    {.id = "pen",
     .title = "Pen",
     .shortTitle = "Pen",
     .symbol = "pencil.tip",
     .strokes = penStrokes,
     .marks = ToolMarks::lasting,
     .fade = ToolFade::canFade,
     .fadeTitle = "Pen",
     .shape = ToolShape::path,
     .reveal = ToolReveal::gradual,
     .options = lineOptions},
    {.id = "highlighter",
     .title = "Highlighter",
     .shortTitle = "Highlight",
     .symbol = "highlighter",
     .strokes = highlighterStrokes,
     .marks = ToolMarks::lasting,
     .fade = ToolFade::canFade,
     .fadeTitle = "Highlighter",
     .feature = "highlighter",
     .shape = ToolShape::path,
     .lineScale = 3,
     .ink = ToolInk::seeThrough,
     .options = lineOptions},
    {.id = "shapes",
     .title = "Shapes",
     .shortTitle = "Shapes",
     .symbol = "square.on.circle",
     .strokes = shapeStrokes,
     .marks = ToolMarks::lasting,
     .fade = ToolFade::canFade,
     .fadeTitle = "Shapes",
     .shape = ToolShape::endPoints,
     .options = shapeOptions},
    {.id = "arrow",
     .title = "Arrow",
     .shortTitle = "Arrow",
     .symbol = "arrow.up.right",
     .strokes = arrowStrokes,
     .marks = ToolMarks::lasting,
     .fade = ToolFade::canFade,
     .fadeTitle = "Arrow",
     .shape = ToolShape::endPoints,
     .options = lineOptions},
    {.id = "eraser",
     .title = "Eraser",
     .shortTitle = "Eraser",
     .symbol = "eraser",
     .feature = "eraser",
     .options = eraserOptions},
    {.id = "laser",
     .title = "Laser pointer",
     .shortTitle = "Laser",
     .symbol = "smallcircle.filled.circle",
     .strokes = laserStrokes,
     .marks = ToolMarks::trail,
     .feature = "laser",
     .shape = ToolShape::path,
     .options = lineOptions},
    {.id = "step",
     .title = "Numbered steps",
     .shortTitle = "Steps",
     .symbol = "1.circle",
     .strokes = stepStrokes,
     .marks = ToolMarks::lasting,
     .fade = ToolFade::canFade,
     .fadeTitle = "Steps",
     .feature = "step",
     .shape = ToolShape::badge,
     .options = stepOptions},
    {.id = "text",
     .title = "Text",
     .shortTitle = "Text",
     .symbol = "textformat",
     .marks = ToolMarks::lasting,
     .fade = ToolFade::canFade,
     .fadeTitle = "Text",
     .shape = ToolShape::textBox,
     .options = textOptions},
    {.id = "spotlight",
     .title = "Spotlight",
     .shortTitle = "Spotlight",
     .symbol = "flashlight.on.fill",
     .options = spotlightOptions},
    {.id = "image",
     .title = "Image",
     .shortTitle = "Image",
     .symbol = "photo",
     .reach = ToolReach::secureOnly,
     .options = imageOptions},
    {.id = "zoom", .title = "Zoom", .shortTitle = "Zoom", .symbol = "plus.magnifyingglass", .options = zoomOptions},
    {.id = "board",
     .title = "Whiteboard",
     .shortTitle = "Board",
     .symbol = "rectangle.and.pencil.and.ellipsis",
     .feature = "board",
     .options = boardOptions},
    {.id = "timer",
     .title = "Timer",
     .shortTitle = "Timer",
     .symbol = "timer",
     .feature = "timer",
     .options = timerOptions},
    {.id = "screenshot",
     .title = "Copy screenshot",
     .shortTitle = "Screenshot",
     .symbol = "camera.viewfinder",
     .feature = "screenshot",
     .control = ToolControl::action},
}};

// nullptr for an id that is not a tool.
constexpr const Tool* find(std::string_view id) {
    for (const Tool& row : table)
        if (row.id == id) return &row;
    return nullptr;
}

// The tool a stroke of this kind belongs to; nullptr for a kind no tool
// begins (a text, or an unknown kind).
constexpr const Tool* ofStroke(std::string_view strokeKind) {
    for (const Tool& row : table)
        if (std::find(row.strokes.begin(), row.strokes.end(), strokeKind) != row.strokes.end()) return &row;
    return nullptr;
}

// The tool a mark of this kind belongs to: the one that begins the kind, or
// the text tool for a text (whose marks carry its id); nullptr for a kind no
// tool leaves.
constexpr const Tool* ofMark(std::string_view markKind) {
    if (const Tool* owner = ofStroke(markKind)) return owner;
    const Tool* row = find(markKind);
    return row && row->shape == ToolShape::textBox ? row : nullptr;
}

// How a mark of this kind takes its shape; none for a kind no tool leaves.
constexpr ToolShape shapeOf(std::string_view markKind) {
    const Tool* owner = ofMark(markKind);
    return owner ? owner->shape : ToolShape::none;
}

// Whether a stroke of this kind trails behind the pointer and goes by itself.
constexpr bool leavesTrail(std::string_view strokeKind) {
    const Tool* owner = ofStroke(strokeKind);
    return owner && owner->marks == ToolMarks::trail;
}

namespace detail {
constexpr std::size_t strokeKindCount() {
    std::size_t n = 0;
    for (const Tool& row : table) n += row.strokes.size();
    return n;
}
constexpr std::size_t fadeGroupCount() {
    return static_cast<std::size_t>(
        std::count_if(table.begin(), table.end(), [](const Tool& t) { return t.fade == ToolFade::canFade; }));
}
}  // namespace detail

// Every stroke kind "begin" accepts, in table order.
inline constexpr auto strokeKinds = [] {
    std::array<std::string_view, detail::strokeKindCount()> out{};
    std::size_t i = 0;
    for (const Tool& row : table)
        for (std::string_view kind : row.strokes) out[i++] = kind;
    return out;
}();

// The tools whose marks can fade, in table order: the fade settings' groups.
inline constexpr auto fadeGroups = [] {
    std::array<std::string_view, detail::fadeGroupCount()> out{};
    std::size_t i = 0;
    for (const Tool& row : table)
        if (row.fade == ToolFade::canFade) out[i++] = row.id;
    return out;
}();

}  // namespace tool
}  // namespace vel
