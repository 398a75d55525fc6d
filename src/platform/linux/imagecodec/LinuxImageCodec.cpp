#include "platform/linux/imagecodec/LinuxImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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

// libpng reports failures by longjmp; nothing with a destructor may live
// between setjmp and the calls that can jump, so the output buffer is owned
// by the caller and reached through a plain pointer.
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

bool writeRows(png_structp png, png_infop info, const RgbaImage& image, std::vector<png_bytep>& rows, Bytes* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendToBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Screens are mostly flat areas and sharp edges: a light deflate with
    // one cheap filter keeps nearly all of the gain at a fraction of the
    // time the defaults take on a large screenshot.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

std::optional<Bytes> writePng(const RgbaImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.at(0, y));
    Bytes out;
    out.reserve(static_cast<std::size_t>(image.width) * image.height / 2);
    const bool written = writeRows(png, info, image, rows, &out);
    png_destroy_write_struct(&png, &info);
    if (!written) return std::nullopt;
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
    std::optional<Bytes> png = writePng(image);
    if (!png) return ImageCodecError::encodingFailed;
    return std::move(*png);
}

}  // namespace vel
