#include "platform/linux/imagecodec/LinuxImageCodec.h"

#include <libheif/heif.h>
#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace vel {

namespace {

constexpr unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng and libjpeg report failures by longjmp. Nothing with a destructor
// may live in a frame that a jump leaves, so every call that can jump sits in
// a small function of its own whose state is owned by its caller.

// Reading a PNG as it arrives, a slice at a time, so that decoding stops the
// moment the last row is complete: a compressed stream that goes on after
// the picture (gigabytes of zeros fit in a few megabytes) is never inflated.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const ImageLimits* limits = nullptr;
    ImageCodecError error = ImageCodecError::notAnImage;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Made at the first decoded row: a header whose data never comes costs
    // no pixels.
    RgbaImage* out = nullptr;
    // Above zero, a picture whose longest side is larger is shrunk to it as
    // its rows arrive, so only what is kept of it is ever held. An
    // interlaced picture completes no row before its last pass, so it is
    // read whole first.
    int maxSide = 0;
    std::optional<RowScaler> scaler;
    bool started = false;

    explicit PngReader(RgbaImage* target, const ImageLimits& bounds, int fit = 0)
        : limits(&bounds), out(target), maxSide(fit) {}
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Whether the picture is shrunk as its rows arrive; else it is held whole.
    bool shrinks() const {
        return maxSide > 0 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
               std::max(width, height) > static_cast<png_uint_32>(maxSide);
    }

    bool finished() const {
        if (!info || !started) return false;
        // libpng leaves the pass counter at 7 after an interlaced picture's
        // last pass, and the row counter at the height after a plain one's.
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return png_get_current_pass_number(png) >= 7;
        return png_get_current_row_number(png) >= height;
    }
};

PngReader& readerOf(png_structp png) {
    return *static_cast<PngReader*>(png_get_progressive_ptr(png));
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

// The header and the chunks before the data have been read: the claimed
// size decides whether anything more is done, then the pixels are asked for
// as straight-alpha 8-bit sRGB RGBA, the way libpng's own simplified reader
// gives them.
void pngHeaderRead(png_structp png, png_infop info) {
    PngReader& reader = readerOf(png);
    reader.width = png_get_image_width(png, info);
    reader.height = png_get_image_height(png, info);
    if (!reader.limits->admits(reader.width, reader.height)) {
        reader.error = ImageCodecError::tooLarge;
        png_error(png, "too large");
    }
    if (!reader.shrinks() && !reader.limits->affords(4LL * reader.width * reader.height)) {
        reader.error = ImageCodecError::tooCostly;
        png_error(png, "too costly");
    }
    const png_byte colourType = png_get_color_type(png, info);
    const bool sixteenBits = png_get_bit_depth(png, info) == 16;
    png_set_expand(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    // Sixteen-bit samples are linear unless the file says otherwise.
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, sixteenBits ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (sixteenBits) png_set_scale_16(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(reader.width) * 4) png_error(png, "not RGBA");
}

void pngRowRead(png_structp png, png_bytep row, png_uint_32 number, int) {
    PngReader& reader = readerOf(png);
    if (number >= reader.height) png_error(png, "row out of range");
    const bool shrinks = reader.shrinks();
    if (!reader.started) {
        bool made = true;
        try {
            if (shrinks)
                reader.scaler.emplace(static_cast<int>(reader.width), static_cast<int>(reader.height), reader.maxSide);
            else
                *reader.out = RgbaImage(static_cast<int>(reader.width), static_cast<int>(reader.height));
        } catch (const std::bad_alloc&) {
            made = false;
        }
        if (!made) png_error(png, "out of memory");
        reader.started = true;
    }
    // A plain picture's rows come once each, in order, whole.
    if (shrinks) {
        if (row) reader.scaler->addRow(row);
        return;
    }
    // Rows a pass of an interlaced picture leaves alone come without data.
    if (row) png_progressive_combine_row(png, reader.out->at(0, static_cast<int>(number)), row);
}

bool startPngReader(PngReader& reader) {
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!reader.png) return false;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return false;
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_set_benign_errors(reader.png, 1);
    // Only the chunks that change pixels are read. Text and the like are
    // skipped unread: a thousand compressed comments could otherwise cost
    // minutes of inflating before the first pixel.
    static constexpr png_byte pixelChunks[] = {'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                               'i', 'C', 'C', 'P', 0, 's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_AS_DEFAULT, pixelChunks, sizeof pixelChunks / 5);
    png_set_progressive_read_fn(reader.png, &reader, pngHeaderRead, pngRowRead, nullptr);
    return true;
}

bool feedPng(PngReader& reader, const std::uint8_t* data, std::size_t size) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_process_data(reader.png, reader.info, const_cast<png_bytep>(data), size);
    return true;
}

ImageCodec::Decoded decodePng(const Bytes& bytes, const ImageLimits& limits, int maxSide = 0) {
    RgbaImage out;
    PngReader reader(&out, limits, maxSide);
    if (!startPngReader(reader)) return ImageCodecError::notAnImage;
    constexpr std::size_t slice = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size() && !reader.finished(); at += slice) {
        if (!feedPng(reader, bytes.data() + at, std::min(slice, bytes.size() - at))) return reader.error;
    }
    if (!reader.finished()) return ImageCodecError::notAnImage;
    if (reader.scaler) return reader.scaler->take();
    return out;
}

// libjpeg's error manager that jumps back instead of ending the program,
// and says nothing on standard error.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    ImageCodecError error = ImageCodecError::notAnImage;
};

// Counts scans as they arrive, and the rows of blocks they go over. A
// progressive picture is refined over every one of its blocks once per
// scan, and nothing in the format stops a file from repeating a scan
// thousands of times in a few bytes each.
struct JpegScanWatch {
    jpeg_progress_mgr monitor{};
    int maxScans = 0;
    long long maxScanPixels = 0;
    // Set while the scans of a multi-scan picture are read into the
    // decoder's buffer: libjpeg then counts rows of blocks read.
    bool absorbing = false;
};

struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    JpegScanWatch watch;
    bool created = false;

    JpegReader() = default;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegSaysNothing(j_common_ptr) {}

// Called as each scan starts and, while a multi-scan picture is read, after
// each row of blocks: the work so far is the rows read over all scans, each
// standing for its share of the picture's pixels.
void jpegScanWatch(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    const auto* watch = reinterpret_cast<const JpegScanWatch*>(common->progress);
    bool tooMuch = info->input_scan_number > watch->maxScans;
    if (watch->absorbing && info->total_iMCU_rows > 0) {
        const double pixels = static_cast<double>(info->image_width) * static_cast<double>(info->image_height);
        const double rows = static_cast<double>(watch->monitor.pass_counter);
        tooMuch = tooMuch || rows * pixels / static_cast<double>(info->total_iMCU_rows) >
                                 static_cast<double>(watch->maxScanPixels);
    }
    if (tooMuch) {
        reinterpret_cast<JpegErrors*>(common->err)->error = ImageCodecError::tooMuchWork;
        jpegFailed(common);
    }
}

bool readJpegHeader(JpegReader& reader, const Bytes& bytes, const ImageLimits& limits) {
    reader.info.err = jpeg_std_error(&reader.errors.manager);
    reader.errors.manager.error_exit = jpegFailed;
    reader.errors.manager.output_message = jpegSaysNothing;
    if (setjmp(reader.errors.jump)) return false;
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    reader.watch.monitor.progress_monitor = jpegScanWatch;
    reader.watch.maxScans = limits.maxScans;
    reader.watch.maxScanPixels = limits.maxScanPixels;
    reader.info.progress = &reader.watch.monitor;
    jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&reader.info, TRUE);
    return true;
}

// A multi-scan picture is read whole here, before any pixel buffer exists.
bool startJpegOutput(JpegReader& reader) {
    if (setjmp(reader.errors.jump)) return false;
    reader.watch.absorbing = jpeg_has_multiple_scans(&reader.info);
    jpeg_start_decompress(&reader.info);
    // Reading rows out counts rows of the output, not of scans.
    reader.watch.absorbing = false;
    return true;
}

bool readJpegRows(JpegReader& reader, RgbaImage& out) {
    if (setjmp(reader.errors.jump)) return false;
    while (reader.info.output_scanline < reader.info.output_height) {
        JSAMPROW row = out.at(0, static_cast<int>(reader.info.output_scanline));
        jpeg_read_scanlines(&reader.info, &row, 1);
    }
    return true;
}

// The smallest of libjpeg's eighths whose longest side still reaches
// `maxSide`, so the final resize has full detail to work from and the
// decoder never holds the whole picture when it need not.
unsigned int decodeEighths(long long width, long long height, int maxSide) {
    if (maxSide <= 0) return 8;
    const long long side = std::max(width, height);
    for (unsigned int eighths = 1; eighths < 8; ++eighths)
        if ((side * eighths + 7) / 8 >= maxSide) return eighths;
    return 8;
}

bool computeJpegOutputSize(JpegReader& reader) {
    if (setjmp(reader.errors.jump)) return false;
    jpeg_calc_output_dimensions(&reader.info);
    return true;
}

// What decoding will hold at once: the pixels at the scale they are decoded
// to and, for a picture of several scans, every block's coefficients (64 of
// two bytes each), which libjpeg keeps whole until the last scan is read,
// before any scaling.
long long jpegWorkBytes(JpegReader& reader) {
    if (!computeJpegOutputSize(reader)) return std::numeric_limits<long long>::max();
    const jpeg_decompress_struct& info = reader.info;
    long long bytes = 4LL * info.output_width * info.output_height;
    if (!jpeg_has_multiple_scans(&reader.info)) return bytes;
    const auto roundUp = [](long long value, long long step) { return (value + step - 1) / step * step; };
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const long long wide =
            roundUp(static_cast<long long>(info.image_width) * component.h_samp_factor, 8LL * info.max_h_samp_factor) /
            (8LL * info.max_h_samp_factor);
        const long long high =
            roundUp(static_cast<long long>(info.image_height) * component.v_samp_factor, 8LL * info.max_v_samp_factor) /
            (8LL * info.max_v_samp_factor);
        bytes += roundUp(wide, component.h_samp_factor) * roundUp(high, component.v_samp_factor) * 128;
    }
    return bytes;
}

ImageCodec::Decoded decodeJpeg(const Bytes& bytes, const ImageLimits& limits, int maxSide = 0) {
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) return ImageCodecError::tooLarge;
    JpegReader reader;
    if (!readJpegHeader(reader, bytes, limits)) return reader.errors.error;
    if (!limits.admits(reader.info.image_width, reader.info.image_height)) return ImageCodecError::tooLarge;
    // A header whose first scan has no data after it is no picture, however
    // much of one libjpeg would make up from nothing.
    const jpeg_source_mgr& rest = *reader.info.src;
    if (rest.bytes_in_buffer == 0 ||
        (rest.bytes_in_buffer == 2 && rest.next_input_byte[0] == 0xFF && rest.next_input_byte[1] == 0xD9))
        return ImageCodecError::notAnImage;
    reader.info.scale_num = decodeEighths(reader.info.image_width, reader.info.image_height, maxSide);
    reader.info.scale_denom = 8;
    reader.info.out_color_space = JCS_EXT_RGBA;
    reader.info.dct_method = JDCT_ISLOW;
    if (!limits.affords(jpegWorkBytes(reader))) return ImageCodecError::tooCostly;
    if (!startJpegOutput(reader)) return reader.errors.error;
    if (reader.info.output_components != 4) return ImageCodecError::notAnImage;
    RgbaImage out(static_cast<int>(reader.info.output_width), static_cast<int>(reader.info.output_height));
    // Warnings (a truncated tail, say) still leave a picture; only errors
    // mean there is none.
    if (!readJpegRows(reader, out)) return reader.errors.error;
    return out;
}

// The output buffer is owned by the caller and reached through a plain
// pointer, out of the way of libpng's longjmp.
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
    // libheif's picture and our copy of it, both whole.
    if (!limits.affords(8LL * declaredWidth * declaredHeight)) return ImageCodecError::tooCostly;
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
    } else if (looksLikePng(bytes)) {
        decoded = decodePng(bytes, limits, maxSide);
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
