#include "ui/kit/Theme.h"

#include <cstdio>

namespace vel::kit {

namespace {

constexpr std::array<std::string_view, swatchCount> kTokens{"paper",     "surface",    "ink",  "muted",    "rule",
                                                            "accent",    "accent-ink", "blue", "blue-ink", "coral",
                                                            "coral-ink", "focus",      ""};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Only ASCII can form a declaration, so UTF-16 text keeps its ASCII code
// units and every other one becomes a byte that matches nothing.
std::string narrowUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto high = static_cast<unsigned char>(bigEndian ? bytes[i] : bytes[i + 1]);
        const auto low = static_cast<unsigned char>(bigEndian ? bytes[i + 1] : bytes[i]);
        out.push_back(high == 0 && low < 0x80 ? static_cast<char>(low) : '\x7f');
    }
    return out;
}

}  // namespace

std::string Colour::hex() const {
    char buffer[16];
    if (alpha >= 1.0) {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", red, green, blue);
    } else {
        const int a = static_cast<int>(alpha * 255.0 + 0.5);
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", a, red, green, blue);
    }
    return buffer;
}

std::string_view swatchToken(Swatch swatch) {
    return kTokens[static_cast<std::size_t>(swatch)];
}

std::optional<Swatch> swatchNamed(std::string_view name) {
    if (name == "control") return Swatch::control;
    for (std::size_t i = 0; i + 1 < swatchCount; ++i)
        if (kTokens[i] == name) return static_cast<Swatch>(i);
    return std::nullopt;
}

std::unordered_map<std::string, Colour> scanTokenSheet(std::string_view bytes) {
    std::string converted;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        converted = narrowUtf16(bytes, false);
        bytes = converted;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        converted = narrowUtf16(bytes, true);
        bytes = converted;
    }
    std::unordered_map<std::string, Colour> table;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Every start position is tried, as a regular-expression search would:
    // a failed attempt moves on by one character, a match past its end.
    while (i + 1 < n) {
        if (bytes[i] != '-' || bytes[i + 1] != '-') {
            ++i;
            continue;
        }
        std::size_t p = i + 2;
        while (p < n && isNameChar(bytes[p])) ++p;
        const std::size_t nameEnd = p;
        bool ok = nameEnd > i + 2 && p < n && bytes[p] == ':';
        if (ok) {
            ++p;
            while (p < n && isSpace(bytes[p])) ++p;
            ok = p < n && bytes[p] == '#';
        }
        std::uint32_t value = 0;
        if (ok) {
            ++p;
            for (int d = 0; d < 6 && ok; ++d, ++p) {
                const int h = p < n ? hexValue(bytes[p]) : -1;
                ok = h >= 0;
                value = value * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
            }
            ok = ok && p < n && bytes[p] == ';';
        }
        if (!ok) {
            ++i;
            continue;
        }
        table[std::string(bytes.substr(i + 2, nameEnd - i - 2))] =
            Colour{static_cast<std::uint8_t>((value >> 16) & 255), static_cast<std::uint8_t>((value >> 8) & 255),
                   static_cast<std::uint8_t>(value & 255), 1.0};
        i = p;
    }
    return table;
}

void ThemeTable::build() const {
    std::call_once(once_, [this] {
        if (source_) {
            if (const std::optional<std::string> sheet = source_()) table_ = scanTokenSheet(*sheet);
        }
        for (std::size_t i = 0; i < swatchCount; ++i) {
            const auto swatch = static_cast<Swatch>(i);
            if (swatch == Swatch::control) {
                swatches_[i] = control;
                continue;
            }
            const auto found = table_.find("color-" + std::string(kTokens[i]));
            swatches_[i] = found == table_.end() ? labelColour : found->second;
        }
    });
}

Colour ThemeTable::colour(std::string_view token) const {
    build();
    const auto found = table_.find("color-" + std::string(token));
    return found == table_.end() ? labelColour : found->second;
}

Colour ThemeTable::operator[](Swatch swatch) const {
    build();
    return swatches_[static_cast<std::size_t>(swatch)];
}

const std::unordered_map<std::string, Colour>& ThemeTable::colours() const {
    build();
    return table_;
}

}  // namespace vel::kit
