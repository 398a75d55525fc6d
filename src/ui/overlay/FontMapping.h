#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drawing/TextMeasurer.h"

namespace vel {

// The stroke fonts devices may ask for are Mac fonts that Debian lacks, and
// fontconfig would quietly substitute anything (a proportional face for
// "Menlo"), so each name maps to a chosen installed face.
QString mappedFontFamily(std::string_view requested);

// A stroke's font: the mapped family, or the interface font when the name is
// unknown or its face is not installed.
QFont strokeFont(const std::optional<std::string>& name, double pixelSize, bool bold, bool italic, bool underline);

// The colour emoji face at the size of `text`, where it is installed.
std::optional<QFont> emojiFont(const QFont& text);
// Whether glyphs of this face are the colour emoji's pictures.
bool isEmojiFace(const QRawFont& font);

// The parts of `line` (UTF-16 offsets and lengths) that are emoji as a
// phone shows them: a pictograph drawn as one by default, or any emoji
// character asked to be one (U+FE0F), with what joins, tones or tags it.
std::vector<std::pair<int, int>> emojiRuns(const QString& line);

// The overlay's interface font (pills, card, step labels).
QFont interfaceFont(const InterfaceFont& font);

// Qt takes whole pixel sizes; at least 1.
void setPixelSize(QFont& font, double pixelSize);

}  // namespace vel
