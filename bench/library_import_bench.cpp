// Importing a camera photograph of nearly 20 MB into the library: decode
// (shrunk while decoding where the format allows), resize to 1600 pixels,
// PNG steps until the file fits, atomic writes. Each import runs in a child
// process of its own, so its peak memory (VmHWM) is the import's alone.
//
//   library_import_bench [RUNS]
//
// Prints the median and slowest time and the peak memory, with the JPEG
// decoded shrunk and, for comparison, decoded at full size first; then the
// same for pictures a hostile device sends, small files that declare 100
// megapixels: a progressive JPEG of 100 scans, a blank PNG, a progressive
// JPEG cut off after its header and an interlaced PNG cut short.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "support/HostileImages.h"

extern char** environ;

namespace {

using namespace vel;
namespace fs = std::filesystem;

// Only the plain decoder: the port's own decodeFitting then decodes the
// whole picture and resizes it afterwards.
class FullDecode final : public ImageCodec {
public:
    Decoded decode(const Bytes& bytes, const ImageLimits& limits) const override { return codec.decode(bytes, limits); }
    Encoded encodePng(const RgbaImage& image) const override { return codec.encodePng(image); }
    LinuxImageCodec codec;
};

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// A photograph-like picture: smooth light with fine grain.
RgbaImage photograph(int width, int height) {
    RgbaImage image(width, height);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int grain = static_cast<int>(state % 48) - 24;
            std::uint8_t* p = image.at(x, y);
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 200 / width + 30 + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 200 / height + 20 + grain, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp((x + y) * 100 / (width + height) + 60 - grain, 0, 255));
            p[3] = 255;
        }
    }
    return image;
}

Bytes jpegOf(const RgbaImage& image, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2(handle, image.pixels.data(), image.width, 0, image.height, TJPF_RGBA, &buffer, &size, TJSAMP_420,
                    quality, 0) == 0)
        out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

int child(const std::string& file, const std::string& mode) {
    std::ifstream in(file, std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long before = peakKilobytes();
    std::shared_ptr<const ImageCodec> codec;
    if (mode == "shrunk") {
        codec = std::make_shared<LinuxImageCodec>();
    } else {
        codec = std::make_shared<FullDecode>();
    }
    const fs::path folder = fs::path(file).parent_path() / ("library-" + std::to_string(::getpid()));
    FolderImageLibrary library(folder, codec);
    const auto start = std::chrono::steady_clock::now();
    std::uintmax_t stored = 0;
    std::string outcome = "stored";
    try {
        const LibraryEntry entry = library.add(jpeg, "Photo");
        stored = fs::file_size(folder / (entry.id + ".png"));
    } catch (const LibraryFailure& failure) {
        outcome = "refused:" + std::to_string(static_cast<int>(failure.error()));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld %ld %ju %s\n", seconds, peakKilobytes(), before, stored, outcome.c_str());
    fs::remove_all(folder);
    return 0;
}

struct Run {
    double seconds = 0;
    long peak = 0;
    long before = 0;
    std::uintmax_t stored = 0;
    std::string outcome;
};

Run runChild(const std::string& self, const std::string& file, const std::string& mode) {
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{self, "--child", file, mode};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    char outcome[64] = {};
    if (std::sscanf(text.c_str(), "%lf %ld %ld %ju %63s", &run.seconds, &run.peak, &run.before, &run.stored, outcome) !=
        5) {
        std::cerr << "the import failed: " << text << std::endl;
        std::exit(1);
    }
    run.outcome = outcome;
    return run;
}

void writeFile(const fs::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void report(const std::string& name, const std::vector<Run>& results) {
    std::vector<double> times;
    long peak = 0;
    long before = 0;
    for (const Run& run : results) {
        times.push_back(run.seconds);
        peak = std::max(peak, run.peak);
        before = std::max(before, run.before);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-22s %s: median %.0f ms, slowest %.0f ms, peak memory %.1f MB (%.1f MB before the import)",
                name.c_str(), results.front().outcome.c_str(), times[times.size() / 2] * 1000, times.back() * 1000,
                peak / 1024.0, before / 1024.0);
    if (results.front().stored) std::printf(", stored PNG %ju bytes", results.front().stored);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string self = fs::canonical("/proc/self/exe").string();

    const fs::path dir = fs::temp_directory_path() / ("library-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "photo.jpg";
    // 48 megapixels, the quality chosen so the file is just under 20 MB.
    Bytes jpeg;
    {
        const RgbaImage picture = photograph(8000, 6000);
        for (int quality = 98; quality >= 50; quality -= 2) {
            jpeg = jpegOf(picture, quality);
            if (jpeg.size() <= FolderImageLibrary::maxInputBytes) break;
        }
    }
    writeFile(file, jpeg);
    std::printf("input: 8000 x 6000 JPEG, %zu bytes; %d runs each\n", jpeg.size(), runs);

    for (const std::string mode : {"shrunk", "full"}) {
        std::vector<Run> results;
        for (int i = 0; i < runs; ++i) results.push_back(runChild(self, file.string(), mode));
        report(mode + " decode", results);
    }

    // What one approved device can send in a few hundred kilobytes at most.
    // "refused:0" is the library's "can't open that image", "refused:1" its
    // "too large".
    const std::pair<std::string, Bytes> hostile[] = {
        {"100-scan progressive", test::progressiveJpegOfScans(10000, 10000, 100)},
        {"blank 100 MP PNG", test::blankPng(10000, 10000)},
        {"cut progressive JPEG", test::progressiveJpegCutAfterHeader(10000, 10000)},
        {"cut interlaced PNG", test::interlacedPngCutShort(10000, 10000, 60'000'000)},
    };
    for (const auto& [name, bytes] : hostile) {
        const fs::path picture = dir / "hostile";
        writeFile(picture, bytes);
        std::printf("input: %s, 10000 x 10000, %zu bytes\n", name.c_str(), bytes.size());
        std::vector<Run> results;
        for (int i = 0; i < std::min(runs, 3); ++i) results.push_back(runChild(self, picture.string(), "shrunk"));
        report(name, results);
    }
    fs::remove_all(dir);
    return 0;
}
