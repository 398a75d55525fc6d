#include "drawing/ColorParsing.h"

namespace vel {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

SrgbColor colorFromRgb(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

SrgbColor parseColor(std::string_view text) {
    if (text.empty()) return colorFromRgb(fallbackInkColor);
    // The first character, not the first byte: a multi-byte one goes whole.
    std::size_t skip = 1;
    while (skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
    const std::string_view rest = text.substr(skip);
    // More than eight digits would not fit the 32 bits the value is read into.
    if (rest.empty() || rest.size() > 8) return colorFromRgb(fallbackInkColor);
    std::uint32_t value = 0;
    for (char c : rest) {
        const int digit = hexDigit(c);
        if (digit < 0) return colorFromRgb(fallbackInkColor);
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return colorFromRgb(value & 0xFFFFFF);
}

std::optional<SrgbColor> boardColor(std::string_view board) {
    if (board == "white") return SrgbColor{1, 1, 1, 1};
    if (board == "dark") return SrgbColor{0.106, 0.122, 0.141, 1};
    return std::nullopt;
}

}  // namespace vel
