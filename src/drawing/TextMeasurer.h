#pragma once

#include <string_view>

#include "drawing/OverlayGeometry.h"

namespace vel {

// The interface font of the overlay's pills and card (never a stroke's font).
enum class FontWeight { regular, medium, semibold, bold };
enum class DigitWidth { proportional, tabular };

struct InterfaceFont {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    DigitWidth digits = DigitWidth::proportional;
};

// Text measurement is the platform's; the overlay's layout only needs sizes.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // One line, unwrapped.
    virtual OverlaySize measure(std::string_view text, const InterfaceFont& font) const = 0;
    // Paragraphs split at line feeds, wrapped at `maxWidth`, with
    // `lineSpacing` extra between lines; the result is at most the limits.
    virtual OverlaySize measureWrapped(std::string_view text, const InterfaceFont& font, double maxWidth,
                                       double maxHeight, double lineSpacing) const = 0;
};

}  // namespace vel
