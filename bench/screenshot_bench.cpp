// What a screenshot copy costs away from the main loop (PNG encoding of the
// composed picture) and what decoding a library image costs, at the sizes
// the program meets.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>

#include "platform/linux/imagecodec/LinuxImageCodec.h"

namespace {

// A desktop-like picture: flat areas, gradients and a band of fine detail,
// which compresses the way screen content does rather than like noise.
vel::RgbaImage desktop(int width, int height) {
    vel::RgbaImage image(width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            if (y < height / 3) {
                p[0] = 240, p[1] = 240, p[2] = 245;
            } else if (y < 2 * height / 3) {
                p[0] = static_cast<std::uint8_t>(x * 255 / width);
                p[1] = static_cast<std::uint8_t>(y * 255 / height);
                p[2] = 128;
            } else {
                seed = seed * 1664525u + 1013904223u;
                const std::uint8_t v = (x / 7 + y / 13) % 2 ? 30 : static_cast<std::uint8_t>(seed >> 24);
                p[0] = v, p[1] = v, p[2] = v;
            }
            p[3] = 255;
        }
    }
    return image;
}

void encodeScreenshot(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const vel::RgbaImage image = desktop(width, width * 9 / 16);
    const vel::LinuxImageCodec codec;
    std::size_t bytes = 0;
    for (auto _ : state) {
        vel::ImageCodec::Encoded png = codec.encodePng(image);
        bytes = std::get<vel::Bytes>(png).size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(image.width) * image.height);
}
BENCHMARK(encodeScreenshot)->Arg(1280)->Arg(2560)->Arg(5120)->Unit(benchmark::kMillisecond);

void decodePng(benchmark::State& state) {
    const vel::LinuxImageCodec codec;
    const vel::Bytes png = std::get<vel::Bytes>(codec.encodePng(desktop(1600, 1000)));
    for (auto _ : state) {
        vel::ImageCodec::Decoded image = codec.decode(png);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(decodePng)->Unit(benchmark::kMillisecond);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A picture whose header claims a million pixels square (4 TB of RGBA):
// refusing it must cost nothing.
void refuseHugeHeader(benchmark::State& state) {
    const vel::LinuxImageCodec codec;
    vel::Bytes png = std::get<vel::Bytes>(codec.encodePng(desktop(16, 16)));
    const std::uint8_t million[4] = {0x00, 0x0F, 0x42, 0x40};
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = million[i];
    const std::uint32_t crc = crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    if (std::get<vel::ImageCodecError>(codec.decode(png)) != vel::ImageCodecError::tooLarge) {
        state.SkipWithError("the header was not refused for its size");
        return;
    }
    for (auto _ : state) {
        vel::ImageCodec::Decoded image = codec.decode(png);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(refuseHugeHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
