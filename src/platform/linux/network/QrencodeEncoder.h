#pragma once

#include "app/ports/QrImage.h"

namespace vel {

// One QR symbol as libqrencode lays it out: width * width modules, row by
// row, true for dark, without quiet zone.
struct QrSymbol {
    int version = 0;
    int width = 0;
    std::vector<bool> modules;
};

// The text's bytes in 8-bit mode at level M, in the smallest version that
// holds them; nullopt for an empty text or one too long for any version.
std::optional<QrSymbol> encodeQrSymbol(std::string_view text);

// Each module becomes a scale x scale block, inside a light border of
// quietZone modules.
QrImage renderQrSymbol(const QrSymbol& symbol, int scale = QrEncoder::scale, int quietZone = QrEncoder::quietZone);

class QrencodeEncoder : public QrEncoder {
public:
    std::optional<QrImage> image(std::string_view text) const override;
};

}  // namespace vel
