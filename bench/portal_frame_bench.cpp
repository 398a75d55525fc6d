// One Live view frame of a 1920 × 1080 screen through the desktop portal's
// PipeWire stream, as a Wayland session gives it: a private PipeWire daemon
// plays a desktop-like picture (flat areas, gradients, a band of fine
// detail) as a compositor's BGRx screen stream at 30 frames a second; the
// program's reader copies each picture out of its shared-memory buffer on
// PipeWire's thread, and the capture thread scales the newest one to the
// stream's width, encodes JPEG and writes base64, each step timed.
//
//   portal_frame_bench [--frames N] [--quality smooth|detail]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connections/lan/Base64.h"
#include "platform/linux/capture/PreviewJpeg.h"
#include "platform/linux/portal/PipeWireFrames.h"
#include "support/PipeWireSource.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same desktop-like picture the X11 frame bench paints, as BGRx.
std::vector<std::uint8_t> desktop(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = 0;
            if (y < height / 3) {
                pixel = 0xF0F0F5;
            } else if (y < 2 * height / 3) {
                pixel = static_cast<unsigned long>(x * 255 / width) << 16 |
                        static_cast<unsigned long>(y * 255 / height) << 8 | 128;
            } else {
                seed = seed * 1664525u + 1013904223u;
                const unsigned long v = (x / 7 + y / 13) % 2 ? 30 : seed >> 24;
                pixel = v << 16 | v << 8 | v;
            }
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = pixel & 0xff;
            p[1] = (pixel >> 8) & 0xff;
            p[2] = (pixel >> 16) & 0xff;
            p[3] = 0xff;
        }
    }
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 60;
    std::string quality = "smooth";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--quality") == 0) quality = argv[i + 1];
    }
    const vel::PreviewEncoding encoding = vel::PreviewEncoding::of(quality);
    constexpr int width = 1920;
    constexpr int height = 1080;

    vel::test::PrivatePipeWire daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "pipewire did not start\n");
        return 1;
    }
    vel::test::PipeWireVideoSource source(
        {.width = width, .height = height, .format = SPA_VIDEO_FORMAT_BGRx, .pixels = desktop(width, height)});
    const std::uint32_t node = source.start(daemon.connect());
    std::string error;
    const auto reader = node ? vel::PipeWireFrames::open(daemon.connect(), node, error) : nullptr;
    if (!reader) {
        std::fprintf(stderr, "no stream: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> copy, scale, jpeg, base64, total;
    std::size_t bytes = 0;
    std::uint64_t after = 0;
    for (int i = 0; i < frames + 5; ++i) {
        const auto picture = reader->next(after, 10);
        if (!picture) {
            std::fprintf(stderr, "the stream stopped\n");
            return 1;
        }
        after = picture->sequence;
        const double copied = reader->copyMilliseconds();
        const auto began = Clock::now();
        const vel::BgrxPicture scaled = vel::scaledPicture(*picture->picture, encoding.width);
        const double scaledMs = msSince(began);
        const auto encodeBegan = Clock::now();
        const std::optional<vel::Bytes> encoded = vel::encodePreviewJpeg(scaled, encoding.jpegQuality);
        const double jpegMs = msSince(encodeBegan);
        const auto textBegan = Clock::now();
        const std::string text = encoded ? vel::base64::encode(*encoded) : std::string();
        const double textMs = msSince(textBegan);
        if (i < 5) continue;  // warm-up
        copy.push_back(copied);
        scale.push_back(scaledMs);
        jpeg.push_back(jpegMs);
        base64.push_back(textMs);
        total.push_back(copied + scaledMs + jpegMs + textMs);
        bytes = text.size();
    }
    std::printf("portal frame %dx%d -> %d wide (%s), %d frames, median ms:\n", width, height, encoding.width,
                quality.c_str(), frames);
    std::printf("  copy out of PipeWire's buffer %.2f\n  scale %.2f\n  jpeg %.2f\n  base64 %.2f\n  total %.2f\n",
                median(copy), median(scale), median(jpeg), median(base64), median(total));
    std::printf("  frame %zu bytes of base64\n", bytes);
    return 0;
}
