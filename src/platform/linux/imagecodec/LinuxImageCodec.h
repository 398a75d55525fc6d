#pragma once

#include "app/ports/ImageCodec.h"

namespace vel {

// PNG through libpng, JPEG through libjpeg-turbo and HEIC through libheif. Each call works on its
// own decoder state, so one object serves every thread.
class LinuxImageCodec final : public ImageCodec {
public:
    Decoded decode(const Bytes& bytes, const ImageLimits& limits = {}) const override;
    Decoded decodeFitting(const Bytes& bytes, int maxSide, const ImageLimits& limits = {}) const override;
    Encoded encodePng(const RgbaImage& image) const override;

    static bool looksLikePng(const Bytes& bytes);
    static bool looksLikeJpeg(const Bytes& bytes);
    static bool looksLikeHeif(const Bytes& bytes);
    // The orientation tag (1 to 8) of a JPEG's EXIF block; 1 when there is
    // none or it cannot be read.
    static int jpegOrientation(const Bytes& bytes);
};

}  // namespace vel
