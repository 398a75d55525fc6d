#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vel {

// An sRGB colour with components in 0...1.
struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const SrgbColor&) const = default;
};

// Strokes from devices carry colours as "#" and six hex digits, but older or
// hand-made senders are not trusted to: the first character is dropped
// whatever it is, the rest must be 1 to 8 plain hex digits (no sign, spaces or
// "0x", which strtoul would quietly accept), and only the low 24 bits count.
// Anything else draws in the fallback coral.
inline constexpr std::uint32_t fallbackInkColor = 0xFF5A54;
SrgbColor parseColor(std::string_view text);
SrgbColor colorFromRgb(std::uint32_t rgb);

// The whiteboard's fill: "white" and "dark"; no colour for any other name.
std::optional<SrgbColor> boardColor(std::string_view board);

}  // namespace vel
