#include "ui/overlay/QtTextMeasurer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "ui/overlay/FontMapping.h"

namespace vel {

namespace {

QString qtString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

OverlaySize QtTextMeasurer::measure(std::string_view text, const InterfaceFont& font) const {
    const QFontMetricsF metrics(interfaceFont(font));
    return {metrics.horizontalAdvance(qtString(text)), metrics.height()};
}

OverlaySize QtTextMeasurer::measureWrapped(std::string_view text, const InterfaceFont& font, double maxWidth,
                                           double maxHeight, double lineSpacing) const {
    return drawWrappedText(nullptr, qtString(text), interfaceFont(font), 0, 0, maxWidth, maxHeight, lineSpacing);
}

OverlaySize drawWrappedText(QPainter* painter, const QString& text, const QFont& font, double left, double top,
                            double maxWidth, double maxHeight, double lineSpacing) {
    double width = 0;
    double y = 0;
    bool first = true;
    bool full = false;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int kept = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(maxWidth);
            const double lineTop = first ? 0 : y + lineSpacing;
            // Lines that would reach below the limit are left out, as a
            // bounded text box clips them.
            if (lineTop + line.height() > maxHeight + 0.01) {
                full = true;
                break;
            }
            line.setPosition(QPointF(0, lineTop));
            width = std::max(width, std::min(line.naturalTextWidth(), maxWidth));
            y = lineTop + line.height();
            first = false;
            ++kept;
        }
        layout.endLayout();
        if (painter)
            for (int i = 0; i < kept; ++i) layout.lineAt(i).draw(painter, QPointF(left, top));
        if (full) break;
    }
    return {width, y};
}

}  // namespace vel
