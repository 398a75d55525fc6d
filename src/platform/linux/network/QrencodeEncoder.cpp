#include "platform/linux/network/QrencodeEncoder.h"

#include <qrencode.h>

#include <limits>
#include <memory>

namespace vel {

std::optional<QrSymbol> encodeQrSymbol(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // 8-bit data as given: the links carry mixed case and punctuation, so a
    // mode split would gain little and make the version harder to predict.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QrSymbol symbol;
    symbol.version = code->version;
    symbol.width = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    symbol.modules.resize(count);
    // Bit 0 of each byte is the module's colour; the other bits describe its
    // role in the symbol.
    for (std::size_t i = 0; i < count; ++i) symbol.modules[i] = (code->data[i] & 1) != 0;
    return symbol;
}

QrImage renderQrSymbol(const QrSymbol& symbol, int scale, int quietZone) {
    QrImage image;
    image.width = (symbol.width + 2 * quietZone) * scale;
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.width), false);
    for (int my = 0; my < symbol.width; ++my) {
        for (int mx = 0; mx < symbol.width; ++mx) {
            if (!symbol.modules[static_cast<std::size_t>(my) * symbol.width + mx]) continue;
            const int left = (mx + quietZone) * scale;
            const int top = (my + quietZone) * scale;
            for (int y = top; y < top + scale; ++y) {
                for (int x = left; x < left + scale; ++x) {
                    image.pixels[static_cast<std::size_t>(y) * image.width + x] = true;
                }
            }
        }
    }
    return image;
}

std::optional<QrImage> QrencodeEncoder::image(std::string_view text) const {
    auto symbol = encodeQrSymbol(text);
    if (!symbol) return std::nullopt;
    return renderQrSymbol(*symbol);
}

}  // namespace vel
