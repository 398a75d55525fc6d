#include "platform/linux/imagecodec/LinuxImageCodec.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TempDir.h"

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

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG that is nothing but a signature and a header claiming this size,
// with a correct checksum so only the size can be held against it.
Bytes pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putBig32(out, 13);
    const std::size_t typeAt = out.size();
    for (char c : std::string("IHDR")) out.push_back(static_cast<std::uint8_t>(c));
    putBig32(out, width);
    putBig32(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    putBig32(out, crc32(out.data() + typeAt, out.size() - typeAt));
    // An empty data chunk and the end, so the whole header section is there.
    for (const char* type : {"IDAT", "IEND"}) {
        putBig32(out, 0);
        const std::size_t at = out.size();
        for (const char* c = type; *c; ++c) out.push_back(static_cast<std::uint8_t>(*c));
        putBig32(out, crc32(out.data() + at, 4));
    }
    return out;
}

Bytes jpegOf(const RgbaImage& image, int subsampling = TJSAMP_444) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, image.pixels.data(), image.width, 0, image.height, TJPF_RGBA, &buffer, &size,
                               subsampling, 95, 0);
    Bytes out;
    if (rc == 0) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0) << "the test's own JPEG could not be made";
    return out;
}

// Rewrites the size in a baseline JPEG's frame header.
Bytes withJpegSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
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
        {"png a million square", pngHeaderClaiming(1000000, 1000000), {}},
        {"png one side too long", pngHeaderClaiming(16385, 1), {}},
        {"png sides fine, area not", pngHeaderClaiming(16384, 4097), {}},
        {"jpeg 65500 square", withJpegSize(smallJpeg, 65500, 65500), {}},
        {"jpeg side too long", withJpegSize(smallJpeg, 20000, 16), {}},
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageCodec::Decoded decoded = codec.decode(c.bytes);
        ASSERT_TRUE(std::holds_alternative<ImageCodecError>(decoded));
        EXPECT_EQ(std::get<ImageCodecError>(decoded), ImageCodecError::notAnImage);
    }
    // A corrupted checksum in the header is caught as well.
    Bytes badCrc = pngHeaderClaiming(10, 10);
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
    EXPECT_EQ(std::get<ImageCodecError>(codec.decodeFitting(pngHeaderClaiming(800, 400), 100, small)),
              ImageCodecError::tooLarge);
}

}  // namespace
}  // namespace vel
