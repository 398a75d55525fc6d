#include "platform/linux/imagecodec/LinuxImageCodec.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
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

// The smallest size libjpeg-turbo can decode to directly whose longest side
// still reaches `maxSide`, so the final resize has full detail to work from
// and the decoder never holds the whole picture when it need not.
tjscalingfactor decodeScale(int width, int height, int maxSide) {
    tjscalingfactor best{1, 1};
    if (maxSide <= 0) return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors) return best;
    long long bestSide = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const long long side = std::max(TJSCALED(width, factors[i]), TJSCALED(height, factors[i]));
        if (side >= maxSide && side < bestSide) {
            bestSide = side;
            best = factors[i];
        }
    }
    return best;
}

ImageCodec::Decoded decodeJpeg(const Bytes& bytes, const ImageLimits& limits, int maxSide = 0) {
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
    const tjscalingfactor scale = decodeScale(width, height, maxSide);
    width = TJSCALED(width, scale);
    height = TJSCALED(height, scale);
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

struct HeifContext {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    HeifContext() = default;
    ~HeifContext() {
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        if (context) heif_context_free(context);
    }
    HeifContext(const HeifContext&) = delete;
    HeifContext& operator=(const HeifContext&) = delete;
};

ImageCodec::Decoded decodeHeif(const Bytes& bytes, const ImageLimits& limits) {
    HeifContext heif;
    if (!heif.context) return ImageCodecError::notAnImage;
    // libheif's own bound on what a file may declare, for the images inside
    // a grid as much as for the whole.
    heif_context_set_maximum_image_size_limit(heif.context, limits.maxSide);
    if (heif_context_read_from_memory_without_copy(heif.context, bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        return ImageCodecError::notAnImage;
    if (heif_context_get_primary_image_handle(heif.context, &heif.handle).code != heif_error_Ok)
        return ImageCodecError::notAnImage;
    // The size with rotation and cropping applied, as declared by the file;
    // nothing has been decoded yet.
    const int declaredWidth = heif_image_handle_get_width(heif.handle);
    const int declaredHeight = heif_image_handle_get_height(heif.handle);
    if (declaredWidth <= 0 || declaredHeight <= 0) return ImageCodecError::notAnImage;
    if (!limits.admits(declaredWidth, declaredHeight)) return ImageCodecError::tooLarge;
    // Orientation (rotation and mirroring) is applied by the decoder.
    if (heif_decode_image(heif.handle, &heif.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return ImageCodecError::notAnImage;
    const int width = heif_image_get_width(heif.image, heif_channel_interleaved);
    const int height = heif_image_get_height(heif.image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 || !limits.admits(width, height) || stride < width * 4)
        return ImageCodecError::notAnImage;
    RgbaImage out(width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.at(0, y), plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    static_cast<std::size_t>(width) * 4);
    return out;
}

// Big- or little-endian reads inside an EXIF block, each checked against its
// end: the block comes from the file and may lie about every offset.
struct TiffReader {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;

    std::optional<std::uint16_t> u16(std::size_t at) const {
        if (at > size || size - at < 2) return std::nullopt;
        return bigEndian ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                         : static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        auto high = u16(bigEndian ? at : at + 2);
        auto low = u16(bigEndian ? at + 2 : at);
        if (!high || !low) return std::nullopt;
        return static_cast<std::uint32_t>(*high) << 16 | *low;
    }
};

int exifOrientation(const std::uint8_t* exif, std::size_t size) {
    if (size < 8) return 1;
    TiffReader tiff{exif, size, exif[0] == 'M'};
    if (!((exif[0] == 'I' && exif[1] == 'I') || (exif[0] == 'M' && exif[1] == 'M'))) return 1;
    if (tiff.u16(2) != 42) return 1;
    const auto ifd = tiff.u32(4);
    if (!ifd) return 1;
    const auto count = tiff.u16(*ifd);
    if (!count) return 1;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t entry = *ifd + 2 + i * 12;
        const auto tag = tiff.u16(entry);
        if (!tag) return 1;
        if (*tag != 0x0112) continue;
        // A SHORT, held in the first two bytes of the value field.
        if (tiff.u16(entry + 2) != 3) return 1;
        const auto value = tiff.u16(entry + 8);
        return value && *value >= 1 && *value <= 8 ? *value : 1;
    }
    return 1;
}

}  // namespace

bool LinuxImageCodec::looksLikePng(const Bytes& bytes) {
    return bytes.size() >= sizeof pngSignature && std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0;
}

bool LinuxImageCodec::looksLikeJpeg(const Bytes& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool LinuxImageCodec::looksLikeHeif(const Bytes& bytes) {
    if (bytes.size() < 12) return false;
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 64));
    return heif_check_filetype(bytes.data(), length) == heif_filetype_yes_supported;
}

int LinuxImageCodec::jpegOrientation(const Bytes& bytes) {
    if (!looksLikeJpeg(bytes)) return 1;
    // Marker segments up to the start of the scan; EXIF sits in an APP1.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return 1;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) return 1;
        static constexpr std::uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && length >= 2 + sizeof exifHeader &&
            std::memcmp(bytes.data() + at + 4, exifHeader, sizeof exifHeader) == 0)
            return exifOrientation(bytes.data() + at + 4 + sizeof exifHeader, length - 2 - sizeof exifHeader);
        at += 2 + length;
    }
    return 1;
}

ImageCodec::Decoded LinuxImageCodec::decode(const Bytes& bytes, const ImageLimits& limits) const {
    if (looksLikePng(bytes)) return decodePng(bytes, limits);
    if (looksLikeJpeg(bytes)) return decodeJpeg(bytes, limits);
    if (looksLikeHeif(bytes)) return decodeHeif(bytes, limits);
    return ImageCodecError::notAnImage;
}

ImageCodec::Decoded LinuxImageCodec::decodeFitting(const Bytes& bytes, int maxSide, const ImageLimits& limits) const {
    Decoded decoded = ImageCodecError::notAnImage;
    if (looksLikeJpeg(bytes)) {
        decoded = decodeJpeg(bytes, limits, maxSide);
        if (auto* image = std::get_if<RgbaImage>(&decoded))
            decoded = oriented(std::move(*image), jpegOrientation(bytes));
    } else {
        decoded = decode(bytes, limits);
    }
    if (auto* image = std::get_if<RgbaImage>(&decoded)) return scaledToFit(std::move(*image), maxSide);
    return decoded;
}

ImageCodec::Encoded LinuxImageCodec::encodePng(const RgbaImage& image) const {
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return ImageCodecError::encodingFailed;
    std::optional<Bytes> png = writePng(image);
    if (!png) return ImageCodecError::encodingFailed;
    return std::move(*png);
}

}  // namespace vel
