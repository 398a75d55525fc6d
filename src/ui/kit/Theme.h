#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vel::kit {

// An sRGB colour; the sheet's colours are always opaque.
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    double alpha = 1.0;

    friend bool operator==(const Colour&, const Colour&) = default;
    // "#RRGGBB", or "#AARRGGBB" when not opaque (Qt's colour notation).
    std::string hex() const;
};

// The colours every window is drawn in, by name. A token names the sheet's
// property "--color-<token>"; `control` alone is fixed in the program.
enum class Swatch {
    paper,
    surface,
    ink,
    muted,
    rule,
    accent,
    accentInk,
    blue,
    blueInk,
    coral,
    coralInk,
    focus,
    control,
};
inline constexpr std::size_t swatchCount = 13;

// The token a swatch reads ("accent-ink"); empty for `control`.
std::string_view swatchToken(Swatch swatch);
// The swatch of a token name, also accepting "control"; nullopt otherwise.
std::optional<Swatch> swatchNamed(std::string_view name);

// Every "--name: #RRGGBB;" of a style sheet, wherever it stands, keyed by the
// name without its hyphens; a repeated name keeps its last value. Text in
// UTF-16 (with its byte-order mark) is read too.
std::unordered_map<std::string, Colour> scanTokenSheet(std::string_view text);

// The colour table, read from the token sheet once, on the first request,
// from whichever thread makes it, and then kept unchanged.
class ThemeTable {
public:
    // The sheet's bytes, or nullopt when there is none or it cannot be read.
    using SheetSource = std::function<std::optional<std::string>()>;

    explicit ThemeTable(SheetSource source) : source_(std::move(source)) {}
    ThemeTable(const ThemeTable&) = delete;
    ThemeTable& operator=(const ThemeTable&) = delete;

    // The colour buttons are outlined in; not part of the sheet.
    static constexpr Colour control{133, 137, 128, 1.0};
    // What a token the sheet lacks is drawn in: the light desktop's text
    // colour, near-black.
    static constexpr Colour labelColour{0, 0, 0, 0.85};

    // The sheet's "--color-<token>", or the label colour.
    Colour colour(std::string_view token) const;
    Colour operator[](Swatch swatch) const;
    const std::unordered_map<std::string, Colour>& colours() const;

private:
    void build() const;

    SheetSource source_;
    mutable std::once_flag once_;
    mutable std::unordered_map<std::string, Colour> table_;
    mutable std::array<Colour, swatchCount> swatches_{};
};

}  // namespace vel::kit
