#pragma once

// Pictures made by the tests themselves: real PNG and JPEG files of a chosen
// size and look, and files whose headers claim what their data is not.

#include <gtest/gtest.h>
#include <turbojpeg.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "drawing/RgbaImage.h"
#include "support/HostileImages.h"

namespace vel::test {

// Each quarter of the picture in its own flat colour (top left red, top
// right green, bottom left blue, bottom right white), so a turned or mirrored
// picture shows which way it went even after lossy coding and resizing.
inline RgbaImage quarters(int width, int height) {
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            std::uint8_t* p = image.at(x, y);
            p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
            p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            p[3] = 255;
        }
    }
    return image;
}

// Detail everywhere, as in a photograph: it compresses badly, so a PNG of it
// is large for its size.
inline RgbaImage noise(int width, int height, std::uint32_t seed = 1) {
    RgbaImage image(width, height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : image.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y)[3] = 255;
    return image;
}

inline Bytes jpegOf(const RgbaImage& image, int quality = 90) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, image.pixels.data(), image.width, 0, image.height, TJPF_RGBA, &buffer, &size,
                               TJSAMP_420, quality, 0);
    Bytes out;
    if (rc == 0) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0) << "the test's own JPEG could not be made";
    return out;
}

inline void putBig16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void putBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The JPEG with an EXIF block right after its start marker whose first
// directory holds one orientation tag, written big-endian as many cameras do.
inline Bytes withExifOrientation(const Bytes& jpeg, std::uint16_t orientation) {
    Bytes tiff = {'M', 'M', 0, 42};
    putBig32(tiff, 8);
    putBig16(tiff, 1);
    putBig16(tiff, 0x0112);
    putBig16(tiff, 3);
    putBig32(tiff, 1);
    putBig16(tiff, orientation);
    putBig16(tiff, 0);
    putBig32(tiff, 0);
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
    putBig16(out, static_cast<std::uint16_t>(2 + 6 + tiff.size()));
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

inline std::uint32_t pngCrc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that is a signature, a header claiming this size (with a correct
// checksum, so only the size can be held against it), an empty data chunk
// and the end.
inline Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putBig32(out, 13);
    const std::size_t typeAt = out.size();
    for (char c : std::string("IHDR")) out.push_back(static_cast<std::uint8_t>(c));
    putBig32(out, width);
    putBig32(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0});
    putBig32(out, pngCrc(out.data() + typeAt, out.size() - typeAt));
    for (const char* type : {"IDAT", "IEND"}) {
        putBig32(out, 0);
        const std::size_t at = out.size();
        for (const char* c = type; *c; ++c) out.push_back(static_cast<std::uint8_t>(*c));
        putBig32(out, pngCrc(out.data() + at, 4));
    }
    return out;
}

// A real baseline JPEG whose frame header was rewritten to claim this size.
inline Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = jpegOf(quarters(16, 16));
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

// A real baseline JPEG up to the end of its first scan header, claiming this
// size: everything a decoder needs to begin, and none of the data it would
// then decode.
inline Bytes jpegHeaderClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = jpegClaiming(width, height);
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            jpeg.resize(i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]));
            return jpeg;
        }
    }
    ADD_FAILURE() << "no scan header";
    return jpeg;
}

}  // namespace vel::test
