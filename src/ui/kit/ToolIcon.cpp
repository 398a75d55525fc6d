#include "ui/kit/ToolIcon.h"

#include <array>

namespace vel::kit::tool_icon {

namespace {

constexpr std::array<ToolIconRow, 14> kRows{{
    {"pen", "pencil.tip", "Pen", "Pen"},
    {"highlighter", "highlighter", "Highlighter", "Highlight"},
    {"shapes", "square.on.circle", "Shapes", "Shapes"},
    {"arrow", "arrow.up.right", "Arrow", "Arrow"},
    {"eraser", "eraser", "Eraser", "Eraser"},
    {"laser", "smallcircle.filled.circle", "Laser pointer", "Laser"},
    {"step", "1.circle", "Numbered steps", "Steps"},
    {"text", "textformat", "Text", "Text"},
    {"spotlight", "flashlight.on.fill", "Spotlight", "Spotlight"},
    {"image", "photo", "Image", "Image"},
    {"zoom", "plus.magnifyingglass", "Zoom", "Zoom"},
    {"board", "rectangle.and.pencil.and.ellipsis", "Whiteboard", "Board"},
    {"timer", "timer", "Timer", "Timer"},
    {"screenshot", "camera.viewfinder", "Copy screenshot", "Screenshot"},
}};

const ToolIconRow* find(std::string_view id) {
    for (const ToolIconRow& row : kRows)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

std::span<const ToolIconRow> rows() {
    return kRows;
}

std::string_view symbol(std::string_view id) {
    const ToolIconRow* row = find(id);
    return row ? row->symbol : std::string_view{};
}

std::string title(std::string_view id) {
    const ToolIconRow* row = find(id);
    return std::string(row ? row->title : id);
}

std::string shortTitle(std::string_view id) {
    const ToolIconRow* row = find(id);
    return std::string(row ? row->shortTitle : id);
}

}  // namespace vel::kit::tool_icon
