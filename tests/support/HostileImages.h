#pragma once

// Pictures a hostile sender makes, built here from a few lines rather than
// kept as files: small on the wire, costly to decode. Free of the test
// framework, so the benchmarks make the same ones.

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <zlib.h>
#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Crypto.h"

namespace vel::test {

// Where the marker segment or entropy-coded data starting at `at` ends: the
// next marker that is neither a stuffed zero nor a restart.
inline std::size_t jpegDataEnd(const Bytes& jpeg, std::size_t at) {
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] != 0x00 && !(jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)) return at;
        ++at;
    }
    return jpeg.size();
}

// A picture of one flat shade as libjpeg writes it, with `configure`
// changing the defaults before it starts.
template <class Configure>
inline Bytes flatJpeg(int width, int height, int components, J_COLOR_SPACE space, JSAMPLE shade, Configure configure) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    configure(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components), shade);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&info);
    return out;
}

// A progressive grey JPEG of one flat shade made of `scans` scans: the DC
// coefficients, then the AC coefficients again and again. Each repeat is a
// few bytes (one run of empty blocks) that still makes the decoder visit
// every block of the picture.
inline Bytes progressiveJpegOfScans(int width, int height, int scans) {
    jpeg_scan_info script[2] = {};
    script[0] = {1, {0, 0, 0, 0}, 0, 0, 0, 0};
    script[1] = {1, {0, 0, 0, 0}, 1, 63, 0, 0};
    const Bytes twoScans = flatJpeg(width, height, 1, JCS_GRAYSCALE, 140, [&script](jpeg_compress_struct& info) {
        info.scan_info = script;
        info.num_scans = 2;
    });
    // The tables and header of the AC scan with its data run from the end
    // of the DC scan's data to the end marker.
    std::size_t firstScan = 2;
    while (firstScan + 1 < twoScans.size() && !(twoScans[firstScan] == 0xFF && twoScans[firstScan + 1] == 0xDA))
        ++firstScan;
    const std::size_t dcData =
        firstScan + 2 + (static_cast<std::size_t>(twoScans[firstScan + 2]) << 8 | twoScans[firstScan + 3]);
    const std::size_t acStart = jpegDataEnd(twoScans, dcData);
    const std::size_t end = twoScans.size() - 2;
    Bytes out(twoScans.begin(), twoScans.begin() + static_cast<long>(end));
    for (int i = 2; i < scans; ++i)
        out.insert(out.end(), twoScans.begin() + static_cast<long>(acStart), twoScans.begin() + static_cast<long>(end));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A big-endian 32-bit number, as PNG writes every one.
inline void pngPut32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One PNG chunk: its length, type, data and checksum.
inline void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    pngPut32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    pngPut32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG of `width` x `height` blank RGB pixels, its rows deflated as they are
// made: a hundred megapixels fit in some 300 KB, and every one of them must
// be inflated and unfiltered to read the picture.
inline Bytes blankPng(std::uint32_t width, std::uint32_t height) {
    Bytes header;
    pngPut32(header, width);
    pngPut32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    // Each row: its filter byte (none) and its samples, all zero.
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * 3;
    const std::vector<std::uint8_t> row(rowBytes, 0);
    Bytes data;
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(rowBytes);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", data);
    pngChunk(png, "IEND", {});
    return png;
}

// A progressive colour JPEG (4:4:4) whose header declares `width` x
// `height`, cut off a few bytes into its first scan: some hundred bytes
// that ask a decoder for every block's coefficients of the whole picture.
inline Bytes progressiveJpegCutAfterHeader(int width, int height) {
    Bytes jpeg = flatJpeg(16, 16, 3, JCS_RGB, 90, [](jpeg_compress_struct& info) {
        for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        jpeg_simple_progression(&info);
    });
    const auto marker = [&](std::uint8_t code) {
        std::size_t at = 2;
        while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == code)) ++at;
        return at;
    };
    const std::size_t frame = marker(0xC2);
    jpeg[frame + 5] = static_cast<std::uint8_t>(height >> 8);
    jpeg[frame + 6] = static_cast<std::uint8_t>(height);
    jpeg[frame + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[frame + 8] = static_cast<std::uint8_t>(width);
    const std::size_t scan = marker(0xDA);
    const std::size_t data = scan + 2 + (static_cast<std::size_t>(jpeg[scan + 2]) << 8 | jpeg[scan + 3]);
    jpeg.resize(std::min(jpeg.size(), data + 8));
    return jpeg;
}

// An interlaced PNG header declaring `width` x `height` blank RGB pixels,
// then the first `rawBytes` of its image data (zeros: each row's filter
// byte and samples) and nothing more: tens of kilobytes that ask a decoder
// to hold the whole picture until its last pass.
inline Bytes interlacedPngCutShort(std::uint32_t width, std::uint32_t height, std::size_t rawBytes) {
    Bytes header;
    pngPut32(header, width);
    pngPut32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 1});
    std::vector<std::uint8_t> zeros(rawBytes, 0);
    Bytes data(compressBound(static_cast<uLong>(rawBytes)) + 64);
    z_stream stream{};
    deflateInit(&stream, 9);
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = data.data();
    stream.avail_out = static_cast<uInt>(data.size());
    // Flushed, not finished: the stream goes on past the end of the file.
    deflate(&stream, Z_SYNC_FLUSH);
    data.resize(data.size() - stream.avail_out);
    deflateEnd(&stream);
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", data);
    return png;
}

}  // namespace vel::test
