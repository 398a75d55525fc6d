#pragma once

#include <QFont>
#include <QString>

#include "drawing/TextMeasurer.h"

class QPainter;

namespace vel {

// Measures with Qt's font metrics, as the renderer lays the text out.
class QtTextMeasurer final : public TextMeasurer {
public:
    OverlaySize measure(std::string_view text, const InterfaceFont& font) const override;
    OverlaySize measureWrapped(std::string_view text, const InterfaceFont& font, double maxWidth, double maxHeight,
                               double lineSpacing) const override;
};

// Lays out text wrapped at `rect`'s width with extra line spacing and draws the
// lines that fit inside `rect`; with `painter` absent it only measures.
OverlaySize drawWrappedText(QPainter* painter, const QString& text, const QFont& font, double left, double top,
                            double maxWidth, double maxHeight, double lineSpacing);

}  // namespace vel
