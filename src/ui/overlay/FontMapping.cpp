#include "ui/overlay/FontMapping.h"

#include <unicode/uchar.h>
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

// Debian's colour emoji face (fonts-noto-color-emoji).
constexpr const char* emojiFamily = "Noto Color Emoji";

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

std::optional<QFont> emojiFont(const QFont& text) {
    const QString family = QString::fromLatin1(emojiFamily);
    if (!QFontDatabase::hasFamily(family)) return std::nullopt;
    QFont font(family);
    if (text.pixelSize() > 0) font.setPixelSize(text.pixelSize());
    font.setUnderline(text.underline());
    return font;
}

bool isEmojiFace(const QRawFont& font) {
    return font.familyName() == QLatin1String(emojiFamily);
}

std::vector<std::pair<int, int>> emojiRuns(const QString& line) {
    std::vector<std::pair<int, int>> runs;
    const auto at = [&](qsizetype i) -> char32_t {
        const QChar c = line[i];
        if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, line[i + 1]);
        return c.unicode();
    };
    const auto width = [](char32_t c) -> qsizetype { return c > 0xFFFF ? 2 : 1; };
    const auto has = [](char32_t c, UProperty property) {
        return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
    };
    // What stays with the emoji before it: the presentation selector, a
    // joiner and the character it joins, a skin tone, a keycap, a flag's tags.
    const auto attached = [&](char32_t c) {
        return c == 0xFE0F || c == 0x20E3 || has(c, UCHAR_EMOJI_MODIFIER) || (c >= 0xE0020 && c <= 0xE007F);
    };
    qsizetype i = 0;
    while (i < line.size()) {
        const char32_t c = at(i);
        const qsizetype next = i + width(c);
        const bool selected = next < line.size() && line[next].unicode() == 0xFE0F;
        if (!has(c, UCHAR_EMOJI_PRESENTATION) && !(selected && has(c, UCHAR_EMOJI))) {
            i = next;
            continue;
        }
        qsizetype end = next;
        while (end < line.size()) {
            const char32_t more = at(end);
            if (attached(more)) {
                end += width(more);
            } else if (more == 0x200D && end + 1 < line.size()) {
                end += 1;
                end += width(at(end));
            } else if (has(c, UCHAR_REGIONAL_INDICATOR) && has(more, UCHAR_REGIONAL_INDICATOR) && end == next) {
                // A flag is two letters.
                end += width(more);
            } else {
                break;
            }
        }
        runs.emplace_back(static_cast<int>(i), static_cast<int>(end - i));
        i = end;
    }
    return runs;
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
