#include "ui/kit/SymbolCatalog.h"

#include <algorithm>

#include "drawing/Tool.h"

namespace vel::kit::symbols {

namespace {

constexpr SymbolRow kRows[]{
    // the kit
    {"chevron.down", "expand_more", 0xe5cf},
    {"chevron.up", "expand_less", 0xe5ce},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"circle", "radio_button_unchecked", 0xe836},
    {"star", "star", 0xe838},
    // the tools
    {"pencil.tip", "edit", 0xe3c9},
    {"highlighter", "highlight", 0xe25f},
    {"square.on.circle", "category", 0xe574},
    {"arrow.up.right", "north_east", 0xf1e1},
    {"eraser", "backspace", 0xe14a},
    {"smallcircle.filled.circle", "adjust", 0xe39e},
    {"1.circle", "looks_one", 0xe400},
    {"textformat", "text_fields", 0xe262},
    {"flashlight.on.fill", "flashlight_on", 0xf00b},
    {"photo", "photo", 0xe410},
    {"plus.magnifyingglass", "zoom_in", 0xe8ff},
    {"rectangle.and.pencil.and.ellipsis", "edit_note", 0xe745},
    {"timer", "timer", 0xe425},
    {"camera.viewfinder", "center_focus_strong", 0xe3b4},
    // the use cases
    {"play.rectangle", "slideshow", 0xe41b},
    {"graduationcap", "school", 0xe80c},
    {"list.number", "format_list_numbered", 0xe242},
    {"paintbrush.pointed", "brush", 0xe3ae},
    // drawing actions
    {"arrow.uturn.backward", "undo", 0xe166},
    {"trash", "delete", 0xe872},
    {"computermouse", "mouse", 0xe323},
    // states
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"exclamationmark.triangle", "warning_amber", 0xf083},
    {"exclamationmark.circle.fill", "error", 0xe000},
    {"checkmark.seal.fill", "verified", 0xef76},
    {"pause.circle", "pause_circle_outline", 0xe036},
    {"hourglass.circle.fill", "hourglass_full", 0xe88c},
    {"play.circle.fill", "play_circle_filled", 0xe038},
    // connections
    {"cable.connector", "usb", 0xe1e0},
    {"ipad.and.iphone", "devices", 0xe1b1},
    {"antenna.radiowaves.left.and.right", "wifi_tethering", 0xe1e2},
    {"desktopcomputer", "desktop_windows", 0xe30c},
    {"wifi", "wifi", 0xe63e},
    // actions and panels
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"info.circle", "info_outline", 0xe88f},
    {"square.grid.2x2", "grid_view", 0xe9b0},
    {"video", "videocam", 0xe04b},
    {"video.slash", "videocam_off", 0xe04c},
    {"xmark.circle.fill", "cancel", 0xe5c9},
    {"lock.fill", "lock", 0xe897},
    {"lock.open", "lock_open", 0xe898},
    {"doc.richtext", "article", 0xef42},
    {"square.on.square", "filter_none", 0xe3e0},
};

// A tool whose symbol is missing would be drawn as the fallback ring, which
// looks deliberate; the build stops instead.
constexpr bool namesEveryToolSymbol() {
    return std::all_of(tool::table.begin(), tool::table.end(), [](const Tool& row) {
        return std::any_of(std::begin(kRows), std::end(kRows),
                           [&](const SymbolRow& s) { return s.name == row.symbol; });
    });
}
static_assert(namesEveryToolSymbol(), "a tool's symbol is missing from the symbol table");

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::span<const SymbolRow> rows() {
    return kRows;
}

std::optional<char32_t> codepoint(std::string_view name) {
    for (const SymbolRow& row : kRows)
        if (row.name == name) return row.codepoint;
    return std::nullopt;
}

std::string glyph(std::string_view name) {
    std::string out;
    appendUtf8(out, codepoint(name).value_or(*codepoint(fallbackName)));
    return out;
}

}  // namespace vel::kit::symbols
