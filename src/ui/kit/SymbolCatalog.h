#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vel::kit {

struct SymbolRow {
    std::string_view name;  // the name the windows use ("chevron.down")
    std::string_view icon;  // the Material Icons ligature name, for readers
    char32_t codepoint;     // its code point in the Material Icons font
};

// The one table from the windows' symbol names to the icon font's glyphs.
namespace symbols {

// The font the glyphs come from (Debian's fonts-material-design-icons-iconfont).
inline constexpr std::string_view fontFamily = "Material Icons";
inline constexpr std::string_view fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// Drawn for a name the table lacks, so a typo shows a plain ring, not a box.
inline constexpr std::string_view fallbackName = "circle";

std::span<const SymbolRow> rows();
std::optional<char32_t> codepoint(std::string_view name);
// The glyph to draw, as UTF-8: the name's, or the fallback's.
std::string glyph(std::string_view name);

}  // namespace symbols

}  // namespace vel::kit
