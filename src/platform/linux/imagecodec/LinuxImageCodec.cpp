#include "platform/linux/imagecodec/LinuxImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <memory>

namespace vel {

namespace {

constexpr unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

ImageCodec::Decoded decodePng(const Bytes& bytes, const ImageLimits& limits) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return ImageCodecError::notAnImage;
    // Only the header has been read: the claimed size decides whether any
    // pixels are allocated at all.
    if (!limits.admits(png.image.width, png.image.height)) return ImageCodecError::tooLarge;
    png.image.format = PNG_FORMAT_RGBA;
    RgbaImage out(static_cast<int>(png.image.width), static_cast<int>(png.image.height));
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr)) return ImageCodecError::notAnImage;
    return out;
}

struct TurboHandle {
    tjhandle handle;
    explicit TurboHandle(tjhandle h) : handle(h) {}
    ~TurboHandle() {
        if (handle) tjDestroy(handle);
    }
    TurboHandle(const TurboHandle&) = delete;
    TurboHandle& operator=(const TurboHandle&) = delete;
};

ImageCodec::Decoded decodeJpeg(const Bytes& bytes, const ImageLimits& limits) {
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) return ImageCodecError::tooLarge;
    TurboHandle decoder(tjInitDecompress());
    if (!decoder.handle) return ImageCodecError::notAnImage;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0)
        return ImageCodecError::notAnImage;
    // A stream cut before its frame header reads as a picture of no size.
    if (width <= 0 || height <= 0) return ImageCodecError::notAnImage;
    if (!limits.admits(width, height)) return ImageCodecError::tooLarge;
    RgbaImage out(width, height);
    // Warnings (a truncated tail, say) still leave a picture; only errors
    // mean there is none.
    if (tjDecompress2(decoder.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), out.pixels.data(), width,
                      0, height, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(decoder.handle) == TJERR_FATAL)
        return ImageCodecError::notAnImage;
    return out;
}

}  // namespace

bool LinuxImageCodec::looksLikePng(const Bytes& bytes) {
    return bytes.size() >= sizeof pngSignature && std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0;
}

bool LinuxImageCodec::looksLikeJpeg(const Bytes& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

ImageCodec::Decoded LinuxImageCodec::decode(const Bytes& bytes, const ImageLimits& limits) const {
    if (looksLikePng(bytes)) return decodePng(bytes, limits);
    if (looksLikeJpeg(bytes)) return decodeJpeg(bytes, limits);
    return ImageCodecError::notAnImage;
}

ImageCodec::Encoded LinuxImageCodec::encodePng(const RgbaImage& image) const {
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return ImageCodecError::encodingFailed;
    PngImage png;
    png.image.width = static_cast<png_uint_32>(image.width);
    png.image.height = static_cast<png_uint_32>(image.height);
    png.image.format = PNG_FORMAT_RGBA;
    // First ask for the size, then write into a buffer of exactly that size.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.pixels.data(), 0, nullptr) || size == 0)
        return ImageCodecError::encodingFailed;
    Bytes out(size);
    if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return ImageCodecError::encodingFailed;
    out.resize(size);
    return out;
}

}  // namespace vel
