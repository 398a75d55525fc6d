#include "ui/overlay/FontMapping.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>

namespace vel {

namespace {

struct FontRow {
    std::string_view requested;
    const char* family;
};

constexpr FontRow fontTable[] = {
    {"Helvetica", "Liberation Sans"},
    {"Georgia", "DejaVu Serif"},
    {"Menlo", "DejaVu Sans Mono"},
};

// Faces whose digits are all one width, so a running countdown does not
// jitter; DejaVu Sans and Liberation Sans have tabular figures by default.
constexpr const char* tabularFamilies[] = {"DejaVu Sans", "Liberation Sans"};

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::regular:
            return QFont::Normal;
        case FontWeight::medium:
            return QFont::Medium;
        case FontWeight::semibold:
            return QFont::DemiBold;
        case FontWeight::bold:
            return QFont::Bold;
    }
    return QFont::Normal;
}

}  // namespace

void setPixelSize(QFont& font, double pixelSize) {
    const double rounded = std::isfinite(pixelSize) ? std::round(pixelSize) : 1;
    font.setPixelSize(static_cast<int>(std::clamp(rounded, 1.0, 4096.0)));
}

QString mappedFontFamily(std::string_view requested) {
    for (const FontRow& row : fontTable)
        if (row.requested == requested) return QString::fromLatin1(row.family);
    return QString::fromUtf8(requested.data(), static_cast<qsizetype>(requested.size()));
}

QFont strokeFont(const std::optional<std::string>& name, double pixelSize, bool bold, bool italic, bool underline) {
    const QString family = mappedFontFamily(name.value_or(std::string(defaultFontName)));
    QFont font =
        QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    setPixelSize(font, pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

QFont interfaceFont(const InterfaceFont& spec) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (spec.digits == DigitWidth::tabular) {
        for (const char* family : tabularFamilies)
            if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
                font = QFont(QString::fromLatin1(family));
                break;
            }
    }
    setPixelSize(font, spec.size);
    font.setWeight(qtWeight(spec.weight));
    return font;
}

}  // namespace vel
