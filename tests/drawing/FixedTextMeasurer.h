#pragma once

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "drawing/TextMeasurer.h"

namespace vel::test {

// Measures every character as half the font size wide and a line as 1.2 × the
// size high, wrapping greedily by characters; enough to check the layout
// arithmetic around the platform's measurement.
class FixedTextMeasurer : public TextMeasurer {
public:
    static double charWidth(const InterfaceFont& font) { return font.size * 0.5; }
    static double lineHeight(const InterfaceFont& font) { return font.size * 1.2; }

    OverlaySize measure(std::string_view text, const InterfaceFont& font) const override {
        return {characters(text) * charWidth(font), lineHeight(font)};
    }

    OverlaySize measureWrapped(std::string_view text, const InterfaceFont& font, double maxWidth, double maxHeight,
                               double lineSpacing) const override {
        double width = 0;
        int lines = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            double w = characters(text.substr(start, end - start)) * charWidth(font);
            const int wrapped = std::max(1, static_cast<int>(std::ceil(w / maxWidth)));
            lines += wrapped;
            width = std::max(width, std::min(w, maxWidth));
            start = end + 1;
        }
        const double height = lines * lineHeight(font) + (lines - 1) * lineSpacing;
        return {width, std::min(height, maxHeight)};
    }

    static double characters(std::string_view text) {
        double count = 0;
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) ++count;
        return count;
    }
};

}  // namespace vel::test
