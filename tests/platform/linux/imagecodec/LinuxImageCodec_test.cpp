#include "platform/linux/imagecodec/LinuxImageCodec.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/HostileImages.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace {
// Bytes inflated by every zlib user of this process: libpng's work on a
// picture, measured in bytes rather than time.
std::atomic<unsigned long long> inflatedBytes{0};
}  // namespace

// libpng reaches zlib through the dynamic linker, so this definition stands
// in front of the library's and hands every call on to it.
extern "C" int inflate(z_streamp stream, int flush) {
    using Inflate = int (*)(z_streamp, int);
    static const auto real = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    const uLong before = stream->total_out;
    const int result = real(stream, flush);
    inflatedBytes += stream->total_out - before;
    return result;
}

namespace vel {
namespace {

RgbaImage pattern(int width, int height) {
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 40 + (x * 31 + y) % 216);
        }
    }
    return image;
}

RgbaImage solid(int width, int height, std::array<std::uint8_t, 4> rgba) {
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) image.at(x, y)[c] = rgba[static_cast<std::size_t>(c)];
    return image;
}

Bytes encodeOrFail(const LinuxImageCodec& codec, const RgbaImage& image) {
    ImageCodec::Encoded encoded = codec.encodePng(image);
    if (!std::holds_alternative<Bytes>(encoded)) {
        ADD_FAILURE() << "encoding failed";
        return {};
    }
    return std::get<Bytes>(encoded);
}

Bytes jpegOf(const RgbaImage& image, int subsampling = TJSAMP_444, int flags = 0) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, image.pixels.data(), image.width, 0, image.height, TJPF_RGBA, &buffer, &size,
                               subsampling, 95, flags);
    Bytes out;
    if (rc == 0) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0) << "the test's own JPEG could not be made";
    return out;
}

TEST(LinuxImageCodec, PngRoundTripKeepsEveryPixelThroughAFile) {
    const LinuxImageCodec codec;
    test::TempDir dir;
    const std::vector<RgbaImage> cases = {
        solid(1, 1, {0, 0, 0, 0}),
        solid(4, 3, {255, 98, 87, 255}),
        pattern(3, 7),
        pattern(301, 199),
    };
    for (const RgbaImage& image : cases) {
        SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
        const Bytes png = encodeOrFail(codec, image);
        ASSERT_TRUE(LinuxImageCodec::looksLikePng(png));
        const auto file = dir / "picture.png";
        test::writeFile(file, std::string(png.begin(), png.end()));
        const std::string stored = test::readFile(file);
        ImageCodec::Decoded decoded = codec.decode(Bytes(stored.begin(), stored.end()));
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
        const RgbaImage& back = std::get<RgbaImage>(decoded);
        EXPECT_EQ(back.width, image.width);
        EXPECT_EQ(back.height, image.height);
        // Straight alpha survives untouched, including colour under alpha 0.
        EXPECT_EQ(back.pixels, image.pixels);
    }
}

TEST(LinuxImageCodec, JpegDecodesToOpaquePixelsOfTheRightColour) {
    const LinuxImageCodec codec;
    struct Case {
        const char* name;
        int subsampling;
    };
    for (const Case& c : {Case{"4:4:4", TJSAMP_444}, Case{"4:2:0", TJSAMP_420}, Case{"grey", TJSAMP_GRAY}}) {
        SCOPED_TRACE(c.name);
        const bool grey = c.subsampling == TJSAMP_GRAY;
        const std::array<std::uint8_t, 4> colour =
            grey ? std::array<std::uint8_t, 4>{128, 128, 128, 255} : std::array<std::uint8_t, 4>{200, 40, 90, 255};
        const Bytes jpeg = jpegOf(solid(33, 17, colour), c.subsampling);
        ASSERT_TRUE(LinuxImageCodec::looksLikeJpeg(jpeg));
        ImageCodec::Decoded decoded = codec.decode(jpeg);
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
        const RgbaImage& image = std::get<RgbaImage>(decoded);
        ASSERT_EQ(image.width, 33);
        ASSERT_EQ(image.height, 17);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{16, 8}, std::pair{32, 16}}) {
            const std::uint8_t* p = image.at(x, y);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], colour[static_cast<std::size_t>(k)], 4) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(LinuxImageCodec, ClaimedSizesBeyondTheLimitsAreRefusedBeforeDecoding) {
    const LinuxImageCodec codec;
    const Bytes smallJpeg = jpegOf(solid(16, 16, {10, 20, 30, 255}));
    struct Case {
        const char* name;
        Bytes bytes;
        ImageLimits limits;
    };
    const std::vector<Case> cases = {
        // Gigabytes of pixels if anyone believed the header.
        {"png a million square", test::pngClaiming(1000000, 1000000), {}},
        {"png one side too long", test::pngClaiming(16385, 1), {}},
        {"png sides fine, area not", test::pngClaiming(16384, 4097), {}},
        {"jpeg 65500 square", test::jpegClaiming(65500, 65500), {}},
        {"jpeg side too long", test::jpegClaiming(20000, 16), {}},
        // Headers alone: had the size passed, the decoder would have found
        // no data and called them broken instead.
        {"png header alone, 30000 square", test::pngClaiming(30000, 30000), {}},
        {"jpeg header alone, 30000 square", test::jpegHeaderClaiming(30000, 30000), {}},
        {"real png over caller's limit", encodeOrFail(codec, pattern(5, 5)), ImageLimits{4, 1000}},
        {"real jpeg over caller's area", smallJpeg, ImageLimits{100, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageCodec::Decoded decoded = codec.decode(c.bytes, c.limits);
        ASSERT_TRUE(std::holds_alternative<ImageCodecError>(decoded));
        EXPECT_EQ(std::get<ImageCodecError>(decoded), ImageCodecError::tooLarge);
    }
    // At the limits exactly, a picture is still a picture.
    ImageCodec::Decoded atLimit = codec.decode(encodeOrFail(codec, pattern(5, 5)), ImageLimits{5, 25});
    EXPECT_TRUE(std::holds_alternative<RgbaImage>(atLimit));
}

TEST(LinuxImageCodec, BrokenAndForeignBytesAreNotImages) {
    const LinuxImageCodec codec;
    const Bytes png = encodeOrFail(codec, pattern(40, 30));
    const Bytes jpeg = jpegOf(solid(16, 16, {1, 2, 3, 255}));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    const std::vector<Case> cases = {
        {"empty", {}},
        {"gif", Bytes(gif.begin(), gif.end())},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"png cut inside the header", Bytes(png.begin(), png.begin() + 20)},
        {"png cut after the header", Bytes(png.begin(), png.begin() + 33)},
        {"png cut halfway through the data", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"jpeg start marker only", Bytes(jpeg.begin(), jpeg.begin() + 3)},
        {"jpeg cut before the frame header", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        // The same headers as pictures too large, at a size that passes.
        {"png header alone", test::pngClaiming(300, 200)},
        {"jpeg header alone", test::jpegHeaderClaiming(300, 200)},
        {"jpeg header and its end marker",
         [] {
             Bytes bytes = test::jpegHeaderClaiming(300, 200);
             bytes.insert(bytes.end(), {0xFF, 0xD9});
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageCodec::Decoded decoded = codec.decode(c.bytes);
        ASSERT_TRUE(std::holds_alternative<ImageCodecError>(decoded));
        EXPECT_EQ(std::get<ImageCodecError>(decoded), ImageCodecError::notAnImage);
    }
    // A corrupted checksum in the header is caught as well.
    Bytes badCrc = test::pngClaiming(10, 10);
    badCrc.back() ^= 0xFF;
    EXPECT_TRUE(std::holds_alternative<ImageCodecError>(codec.decode(badCrc)));
}

TEST(LinuxImageCodec, PixelsThatDoNotFitTheirSizeAreNotEncoded) {
    const LinuxImageCodec codec;
    RgbaImage short_ = pattern(4, 4);
    short_.pixels.resize(10);
    for (const RgbaImage& image : {RgbaImage{}, short_}) {
        ImageCodec::Encoded encoded = codec.encodePng(image);
        ASSERT_TRUE(std::holds_alternative<ImageCodecError>(encoded));
        EXPECT_EQ(std::get<ImageCodecError>(encoded), ImageCodecError::encodingFailed);
    }
}

// An APP1 EXIF segment holding this TIFF block, in front of a real JPEG.
Bytes jpegWithExif(const Bytes& tiff) {
    const Bytes jpeg = jpegOf(pattern(8, 8));
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
    const std::size_t length = 2 + 6 + tiff.size();
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(LinuxImageCodec, TheOrientationTagIsReadInBothByteOrdersAndNeverPastItsBlock) {
    // Little- and big-endian directories with one orientation entry, and
    // blocks that lie: offsets and counts beyond the end, a wrong type.
    const Bytes little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    const Bytes big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    Bytes farDirectory = big;
    farDirectory[4] = 0x7F;
    Bytes manyEntries = big;
    manyEntries[8] = 0xFF;
    manyEntries[9] = 0xFF;
    manyEntries[11] = 0x00;  // the one entry there is another tag
    Bytes longType = big;
    longType[13] = 4;
    Bytes outOfRange = big;
    outOfRange[19] = 9;
    Bytes cutSegment = jpegWithExif(big);
    cutSegment.resize(20);
    struct Case {
        const char* name;
        Bytes jpeg;
        int orientation;
    };
    const Case cases[] = {
        {"little-endian", jpegWithExif(little), 8},
        {"big-endian", jpegWithExif(big), 6},
        {"no EXIF", jpegOf(pattern(8, 8)), 1},
        {"directory beyond the block", jpegWithExif(farDirectory), 1},
        {"more entries than the block holds", jpegWithExif(manyEntries), 1},
        {"not a SHORT", jpegWithExif(longType), 1},
        {"value out of range", jpegWithExif(outOfRange), 1},
        {"block cut inside the header", jpegWithExif(Bytes(big.begin(), big.begin() + 6)), 1},
        {"segment longer than the file", cutSegment, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinuxImageCodec::jpegOrientation(c.jpeg), c.orientation);
    }
}

TEST(LinuxImageCodec, FittingShrinksWhileDecodingButJudgesTheDeclaredSize) {
    const LinuxImageCodec codec;
    const Bytes jpeg = jpegOf(pattern(800, 400));
    ImageCodec::Decoded fitted = codec.decodeFitting(jpeg, 100);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(fitted));
    EXPECT_EQ(std::get<RgbaImage>(fitted).width, 100);
    EXPECT_EQ(std::get<RgbaImage>(fitted).height, 50);
    // Decoded at an eighth the picture would fit these limits; its header
    // does not.
    ImageLimits small;
    small.maxSide = 400;
    EXPECT_EQ(std::get<ImageCodecError>(codec.decodeFitting(jpeg, 100, small)), ImageCodecError::tooLarge);
    EXPECT_EQ(std::get<ImageCodecError>(codec.decodeFitting(test::pngClaiming(800, 400), 100, small)),
              ImageCodecError::tooLarge);
}

TEST(LinuxImageCodec, ProgressiveJpegsDecodeUpToTheirScanLimit) {
    const LinuxImageCodec codec;
    // An encoder's own progressive picture, in its ten or so scans.
    const Bytes progressive = jpegOf(solid(40, 24, {30, 160, 220, 255}), TJSAMP_420, TJFLAG_PROGRESSIVE);
    ImageCodec::Decoded decoded = codec.decode(progressive);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
    const std::uint8_t* middle = std::get<RgbaImage>(decoded).at(20, 12);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(middle[k], (std::array<int, 3>{30, 160, 220}[static_cast<std::size_t>(k)]), 4);

    ImageLimits twelve;
    twelve.maxScans = 12;
    // Scans are counted by the pixels they go over too: six over the whole
    // picture here, however many scans are allowed.
    ImageLimits sixWhole;
    sixWhole.maxScanPixels = 256 * 256 * 6;
    struct Case {
        const char* name;
        Bytes jpeg;
        ImageLimits limits;
        bool decodes;
    };
    const Case cases[] = {
        {"at the limit", test::progressiveJpegOfScans(64, 48, 12), twelve, true},
        {"one scan over", test::progressiveJpegOfScans(64, 48, 13), twelve, false},
        {"within the work", test::progressiveJpegOfScans(256, 256, 5), sixWhole, true},
        {"over the work in fewer scans than allowed", test::progressiveJpegOfScans(256, 256, 8), sixWhole, false},
        // Under three megabytes that took minutes to decode.
        {"19000 scans", test::progressiveJpegOfScans(1024, 1024, 19000), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageCodec::Decoded result = codec.decode(c.jpeg, c.limits);
        if (c.decodes) {
            ASSERT_TRUE(std::holds_alternative<RgbaImage>(result));
            EXPECT_NEAR(std::get<RgbaImage>(result).at(10, 10)[0], 140, 2);
        } else {
            ASSERT_TRUE(std::holds_alternative<ImageCodecError>(result));
            EXPECT_EQ(std::get<ImageCodecError>(result), ImageCodecError::tooMuchWork);
        }
    }
}

Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes out;
    test::putBig32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    test::putBig32(out, test::pngCrc(out.data() + 4, out.size() - 4));
    return out;
}

// `head` then `zeros` zero bytes as one zlib stream, without ever holding
// the zeros whole.
Bytes deflated(const Bytes& head, std::size_t zeros) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    Bytes out;
    std::vector<std::uint8_t> buffer(1 << 16);
    const std::vector<std::uint8_t> block(1 << 20, 0);
    auto pump = [&](const std::uint8_t* data, std::size_t size, int flush) {
        stream.next_in = const_cast<std::uint8_t*>(data);
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    for (std::size_t left = zeros; left > 0; left -= std::min(left, block.size()))
        pump(block.data(), std::min(left, block.size()), Z_NO_FLUSH);
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// One RGBA pixel, with whatever chunks before and after its data.
Bytes onePixelPng(const std::vector<Bytes>& before, std::size_t zerosAfterTheRow, const std::vector<Bytes>& after) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    test::putBig32(header, 1);
    test::putBig32(header, 1);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    for (const Bytes& part : std::vector<Bytes>{pngChunk("IHDR", header)})
        out.insert(out.end(), part.begin(), part.end());
    for (const Bytes& part : before) out.insert(out.end(), part.begin(), part.end());
    const Bytes idat = pngChunk("IDAT", deflated({0, 10, 200, 30, 255}, zerosAfterTheRow));
    out.insert(out.end(), idat.begin(), idat.end());
    for (const Bytes& part : after) out.insert(out.end(), part.begin(), part.end());
    const Bytes end = pngChunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

TEST(LinuxImageCodec, APngCostsTheInflatingItsPixelsNeedAndNoMore) {
    const LinuxImageCodec codec;
    Bytes comment = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes squeezed = deflated({}, 4'000'000);
    comment.insert(comment.end(), squeezed.begin(), squeezed.end());
    const std::vector<Bytes> comments(40, pngChunk("zTXt", comment));
    struct Case {
        const char* name;
        Bytes png;
    };
    // Each of a few hundred kilobytes; each would inflate to over a hundred
    // megabytes if everything in it were read.
    const Case cases[] = {
        {"compressed comments before the data", onePixelPng(comments, 0, {})},
        {"compressed comments after the data", onePixelPng({}, 0, comments)},
        {"a data stream that goes on after the last row", onePixelPng({}, 160'000'000, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inflatedBytes = 0;
        ImageCodec::Decoded decoded = codec.decode(c.png);
        EXPECT_LT(inflatedBytes.load(), 1'000'000u);
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
        const RgbaImage& image = std::get<RgbaImage>(decoded);
        EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{10, 200, 30, 255}));
    }
}

// A PNG written by libpng from samples that run through every value of
// their depth, in any colour type, with the chunks that change how its
// pixels read.
struct PngKind {
    const char* name;
    int width;
    int height;
    int colourType;
    int depth;
    int interlace = PNG_INTERLACE_NONE;
    bool transparency = false;
    std::optional<double> gamma = std::nullopt;
    bool srgb = false;
    bool withEnd = true;
};

Bytes pngOfKind(const PngKind& kind) {
    const int channels = kind.colourType == PNG_COLOR_TYPE_GRAY || kind.colourType == PNG_COLOR_TYPE_PALETTE ? 1
                         : kind.colourType == PNG_COLOR_TYPE_GRAY_ALPHA                                      ? 2
                         : kind.colourType == PNG_COLOR_TYPE_RGB                                             ? 3
                                                                                                             : 4;
    const int maxSample = (1 << kind.depth) - 1;
    const std::size_t rowBytes = (static_cast<std::size_t>(kind.width) * channels * kind.depth + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(kind.height), Bytes(rowBytes, 0));
    for (int y = 0; y < kind.height; ++y) {
        for (int x = 0; x < kind.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int sample = (x * 37 + y * 11 + c * 101) * (kind.depth == 16 ? 257 : 1) % (maxSample + 1);
                const std::size_t bit = static_cast<std::size_t>((x * channels + c) * kind.depth);
                Bytes& row = rows[static_cast<std::size_t>(y)];
                if (kind.depth == 16) {
                    row[bit / 8] = static_cast<std::uint8_t>(sample >> 8);
                    row[bit / 8 + 1] = static_cast<std::uint8_t>(sample);
                } else {
                    row[bit / 8] |= static_cast<std::uint8_t>(sample << (8 - kind.depth - bit % 8));
                }
            }
        }
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "the test's own PNG could not be made";
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<Bytes*>(png_get_io_ptr(p))
                ->insert(static_cast<Bytes*>(png_get_io_ptr(p))->end(), data, data + size);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(kind.width), static_cast<png_uint_32>(kind.height), kind.depth,
                 kind.colourType, kind.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (int i = 0; i <= maxSample && kind.colourType == PNG_COLOR_TYPE_PALETTE; ++i)
        palette.push_back(
            {static_cast<png_byte>(i * 53), static_cast<png_byte>(255 - i * 7), static_cast<png_byte>(i * 29 + 3)});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    std::vector<png_byte> alphas = {0, 90, 180};
    png_color_16 transparent{};
    transparent.gray = static_cast<png_uint_16>(maxSample / 3);
    transparent.red = static_cast<png_uint_16>(48 % (maxSample + 1));
    transparent.green = static_cast<png_uint_16>(101 % (maxSample + 1));
    transparent.blue = static_cast<png_uint_16>(202 % (maxSample + 1));
    if (kind.transparency) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), &transparent);
    if (kind.gamma) png_set_gAMA(png, info, *kind.gamma);
    if (kind.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!kind.withEnd) out.resize(out.size() - 12);
    return out;
}

TEST(LinuxImageCodec, PngsReadAsLibpngsOwnSimpleReaderReadsThem) {
    const LinuxImageCodec codec;
    const int gray = PNG_COLOR_TYPE_GRAY;
    const int grayAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;
    const int rgb = PNG_COLOR_TYPE_RGB;
    const int rgba = PNG_COLOR_TYPE_RGB_ALPHA;
    const int palette = PNG_COLOR_TYPE_PALETTE;
    const int adam7 = PNG_INTERLACE_ADAM7;
    const PngKind kinds[] = {
        {"grey 1-bit", 13, 5, gray, 1},
        {"grey 2-bit", 13, 5, gray, 2},
        {"grey 4-bit", 13, 5, gray, 4},
        {"grey 8-bit with a transparent shade", 13, 5, gray, 8, PNG_INTERLACE_NONE, true},
        {"grey 16-bit", 13, 5, gray, 16},
        {"grey 16-bit, linear", 13, 5, gray, 16, PNG_INTERLACE_NONE, false, 1.0},
        {"grey and alpha 8-bit", 13, 5, grayAlpha, 8},
        {"grey and alpha 16-bit", 13, 5, grayAlpha, 16},
        {"rgb 8-bit", 13, 5, rgb, 8},
        {"rgb 8-bit with a transparent colour", 13, 5, rgb, 8, PNG_INTERLACE_NONE, true},
        {"rgb 8-bit, linear", 13, 5, rgb, 8, PNG_INTERLACE_NONE, false, 1.0},
        {"rgb 8-bit, gamma 2.2 file", 13, 5, rgb, 8, PNG_INTERLACE_NONE, false, 1 / 2.2},
        {"rgb 8-bit, sRGB", 13, 5, rgb, 8, PNG_INTERLACE_NONE, false, std::nullopt, true},
        {"rgb 16-bit", 13, 5, rgb, 16},
        {"rgba 8-bit", 13, 5, rgba, 8},
        {"rgba 16-bit, gamma 0.8", 13, 5, rgba, 16, PNG_INTERLACE_NONE, false, 0.8},
        {"palette 1-bit", 13, 5, palette, 1},
        {"palette 4-bit with alphas", 13, 5, palette, 4, PNG_INTERLACE_NONE, true},
        {"palette 8-bit with alphas", 40, 9, palette, 8, PNG_INTERLACE_NONE, true},
        {"interlaced rgba", 33, 17, rgba, 8, adam7},
        {"interlaced palette 2-bit", 9, 11, palette, 2, adam7},
        {"interlaced, one pixel", 1, 1, rgb, 8, adam7},
        {"interlaced, two by three", 2, 3, grayAlpha, 8, adam7},
        {"interlaced, one row", 9, 1, rgb, 8, adam7},
        {"interlaced, one column", 1, 9, rgb, 8, adam7},
        {"no end chunk", 13, 5, rgba, 8, PNG_INTERLACE_NONE, false, std::nullopt, false, false},
        {"interlaced, no end chunk", 13, 5, rgba, 8, adam7, false, std::nullopt, false, false},
    };
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Bytes png = pngOfKind(kind);
        png_image reference{};
        reference.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&reference, png.data(), png.size()));
        reference.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(reference));
        ASSERT_TRUE(png_image_finish_read(&reference, nullptr, expected.data(), 0, nullptr));
        ImageCodec::Decoded decoded = codec.decode(png);
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
        const RgbaImage& image = std::get<RgbaImage>(decoded);
        EXPECT_EQ(image.width, kind.width);
        EXPECT_EQ(image.height, kind.height);
        EXPECT_EQ(image.pixels, expected);
    }
}

// A picture larger than what is kept of it is shrunk as its rows are read,
// to the very pixels that reading it whole and shrinking that would give:
// colour weighted by alpha, fully transparent pixels, every depth and
// palette, wide and tall. An interlaced one completes no row before its last
// pass and is read whole; one that fits comes back as it is.
TEST(LinuxImageCodec, FittingAPngWhileReadingKeepsItsLook) {
    const int gray = PNG_COLOR_TYPE_GRAY;
    const int rgb = PNG_COLOR_TYPE_RGB;
    const int rgba = PNG_COLOR_TYPE_RGB_ALPHA;
    const int palette = PNG_COLOR_TYPE_PALETTE;
    struct Case {
        PngKind kind;
        int side;
    };
    const Case cases[] = {
        {{"rgba, wide", 97, 41, rgba, 8}, 30},
        {{"rgba 16-bit, gamma 0.8", 90, 61, rgba, 16, PNG_INTERLACE_NONE, false, 0.8}, 64},
        {{"palette with alphas, tall", 23, 200, palette, 8, PNG_INTERLACE_NONE, true}, 50},
        {{"grey 16-bit, linear", 301, 7, gray, 16, PNG_INTERLACE_NONE, false, 1.0}, 100},
        {{"rgb with a transparent colour, one pixel over", 40, 40, rgb, 8, PNG_INTERLACE_NONE, true}, 39},
        {{"one row", 500, 1, rgb, 8}, 64},
        {{"one column", 1, 500, rgba, 8}, 64},
        {{"interlaced rgba", 33, 17, rgba, 8, PNG_INTERLACE_ADAM7}, 10},
        {{"already fits", 13, 5, rgba, 8}, 13},
    };
    const LinuxImageCodec codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        const Bytes png = pngOfKind(c.kind);
        ImageCodec::Decoded whole = codec.decode(png);
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(whole));
        const RgbaImage expected = scaledToFit(std::move(std::get<RgbaImage>(whole)), c.side);
        ImageCodec::Decoded fitted = codec.decodeFitting(png, c.side);
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(fitted));
        const RgbaImage& image = std::get<RgbaImage>(fitted);
        EXPECT_EQ(image.width, expected.width);
        EXPECT_EQ(image.height, expected.height);
        EXPECT_EQ(image.pixels, expected.pixels);
    }
}

// The process's resident memory in kilobytes: now, or at its peak since
// the peak was last cleared.
long residentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}

// A picture whose size is within the limits but whose form makes the decoder
// hold all of it at once (every coefficient of a progressive JPEG, every
// pixel of an interlaced PNG) is refused from its header when that is more
// than the caller allows; the same form of a smaller size still opens.
TEST(LinuxImageCodec, PicturesThatWouldTakeTooMuchMemoryToDecodeAreRefusedFromTheirHeader) {
    const LinuxImageCodec codec;
    ImageLimits limits{32768, 100'000'000};
    limits.maxWorkBytes = 100'000'000;
    struct Case {
        const char* name;
        Bytes bytes;
        int fit;
        std::optional<ImageCodecError> error;
    };
    const Case cases[] = {
        {"progressive JPEG, 100 megapixels", test::progressiveJpegCutAfterHeader(10000, 10000), 1600,
         ImageCodecError::tooCostly},
        {"progressive JPEG, 100 megapixels, whole size", test::progressiveJpegCutAfterHeader(10000, 10000), 0,
         ImageCodecError::tooCostly},
        // 47,000 blocks of coefficients.
        {"progressive JPEG, 2000 x 1500", test::progressiveJpegOfScans(2000, 1500, 10), 1600, std::nullopt},
        {"interlaced PNG, 100 megapixels", test::interlacedPngCutShort(10000, 10000, 4'000'000), 1600,
         ImageCodecError::tooCostly},
        // Held whole, 4 MB: read until its data runs out.
        {"interlaced PNG, 1000 x 1000", test::interlacedPngCutShort(1000, 1000, 100'000), 1600,
         ImageCodecError::notAnImage},
        {"interlaced PNG, 100 megapixels, whole size", test::interlacedPngCutShort(10000, 10000, 0), 0,
         ImageCodecError::tooCostly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageCodec::Decoded decoded =
            c.fit > 0 ? codec.decodeFitting(c.bytes, c.fit, limits) : codec.decode(c.bytes, limits);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<ImageCodecError>(decoded));
            EXPECT_EQ(std::get<ImageCodecError>(decoded), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded));
            EXPECT_EQ(std::get<RgbaImage>(decoded).width, 1600);
        }
    }
    EXPECT_EQ(userText(ImageCodecError::tooCostly), userText(ImageCodecError::tooLarge));
}

// A device's picture costs what is kept of it: a blank 12000 x 1500 PNG, 72
// MB as pixels, is shrunk to 1600 px wide holding a small part of that.
TEST(LinuxImageCodec, FittingALargePngHoldsOnlyWhatIsKeptOfIt) {
    const LinuxImageCodec codec;
    const Bytes png = test::blankPng(12000, 1500);
    // The peak is cleared first, so only this decode counts.
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear < 0 || ::write(clear, "5", 1) != 1) GTEST_SKIP() << "the peak of resident memory cannot be cleared";
    ::close(clear);
    const long before = residentKilobytes("VmRSS:");
    ImageCodec::Decoded fitted = codec.decodeFitting(png, 1600);
    const long peak = residentKilobytes("VmHWM:");
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(fitted));
    EXPECT_EQ(std::get<RgbaImage>(fitted).width, 1600);
    EXPECT_EQ(std::get<RgbaImage>(fitted).height, 200);
    EXPECT_EQ(std::get<RgbaImage>(fitted).pixels[3], 255);
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 24 * 1024) << "peak " << peak << " kB, before " << before << " kB";
}

}  // namespace
}  // namespace vel
