#include "ui/overlay/EncodedImageSource.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstring>

namespace vel {

std::shared_ptr<const RgbaImage> decodeImage(const Bytes& bytes, int maxSide, long long maxPixels) {
    if (bytes.empty()) return nullptr;
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size decides before anything is allocated for pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide ||
        static_cast<long long>(size.width()) * size.height() > maxPixels)
        return nullptr;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull() || decoded.size() != size) return nullptr;
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    auto image = std::make_shared<RgbaImage>(rgba.width(), rgba.height());
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(image->at(0, y), rgba.constScanLine(y), static_cast<std::size_t>(rgba.width()) * 4);
    return image;
}

std::shared_ptr<const RgbaImage> EncodedImageSource::image(std::string_view id) {
    if (cachedId_ && *cachedId_ == id) return cached_;
    std::optional<Bytes> bytes = fetch_ ? fetch_(id) : std::nullopt;
    // A failed fetch or decode is remembered too: a missing picture is not
    // asked for again on every frame.
    cachedId_ = std::string(id);
    cached_ = bytes ? decodeImage(*bytes, maxSide, maxPixels) : nullptr;
    return cached_;
}

}  // namespace vel
