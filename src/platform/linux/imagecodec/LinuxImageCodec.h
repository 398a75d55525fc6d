#pragma once

#include "app/ports/ImageCodec.h"

namespace vel {

// PNG through libpng and JPEG through libjpeg-turbo. Each call works on its
// own decoder state, so one object serves every thread.
class LinuxImageCodec final : public ImageCodec {
public:
    Decoded decode(const Bytes& bytes, const ImageLimits& limits = {}) const override;
    Encoded encodePng(const RgbaImage& image) const override;

    static bool looksLikePng(const Bytes& bytes);
    static bool looksLikeJpeg(const Bytes& bytes);
};

}  // namespace vel
