// Verifying and unpacking a 100 MB update archive: the SHA-256 and Ed25519
// check, the unpacking with its limits, and the whole installation (check,
// unpack, swap) into a temporary install folder, each with its time and the
// peak resident memory it reached. Prints its own figures.

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/update/UpdateArchive.h"
#include "platform/linux/update/UpdateFixtures.h"
#include "platform/linux/update/UpdateInstaller.h"
#include "system/BundleInfo.h"
#include "system/UpdateSignature.h"

namespace {

namespace fs = std::filesystem;
using namespace vel;

// The peak resident set since the last reset, in MiB.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}
double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes that deflate cannot shrink, so the archive is as large as its content.
std::string noise(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) out[i + j] = static_cast<char>(x >> (8 * j));
    }
    return out;
}

template <class F>
double seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    char templ[] = "/tmp/vellora-update-bench-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path root = templ;
    const fs::path zip = root / "update.zip";
    {
        // Written entry by entry: 50 files of 2 MiB.
        std::vector<test::ZipEntry> entries{{"Vellora/", test::ZipEntry::Type::folder},
                                            {"Vellora/bundle.json", test::ZipEntry::Type::file,
                                             R"({"identifier":"local.brindle.Vellora","version":"2.0","build":6})"},
                                            {"Vellora/Vellora", test::ZipEntry::Type::file, "#!/bin/true\n", 0755}};
        for (int i = 0; i < 50; ++i)
            entries.push_back({"Vellora/data/part" + std::to_string(i), test::ZipEntry::Type::file, noise(2 << 20, i)});
        test::writeZip(zip, entries);
    }
    ::malloc_trim(0);
    const auto size = fs::file_size(zip);
    test::ReleaseKey key;
    const auto digest = digestFile(zip.string());
    UpdateManifest manifest;
    manifest.build = 6;
    manifest.bytes = static_cast<std::int64_t>(size);
    manifest.sha256 = crypto::hexLower(digest->sha256);
    manifest.signature = key.sign(update_signature::signedMessage(digest->sha256));
    std::printf("archive: %.1f MB (%llu bytes)\n", size / 1e6, static_cast<unsigned long long>(size));

    const double baseline = residentMiB();
    std::printf("resident before: %.1f MiB\n", baseline);

    resetPeak();
    bool good = false;
    const double verify = seconds([&] {
        const auto again = digestFile(zip.string());
        good = again && again->size == size && crypto::hexLower(again->sha256) == manifest.sha256 &&
               update_signature::verify(again->sha256, manifest.signature, {key.publicKey()});
    });
    std::printf("verify (size, SHA-256, Ed25519): %.3f s, %.0f MB/s, peak resident %.1f MiB%s\n", verify,
                size / 1e6 / verify, peakMiB(), good ? "" : "  FAILED");

    fs::create_directories(root / "unpack");
    resetPeak();
    std::optional<ArchiveError> unpacked;
    const double unpack = seconds(
        [&] { unpacked = unpackUpdateArchive(zip.string(), (root / "unpack").string(), "Vellora", ArchiveLimits{}); });
    std::printf("unpack: %.3f s, %.0f MB/s, peak resident %.1f MiB%s\n", unpack, size / 1e6 / unpack, peakMiB(),
                unpacked ? "  FAILED" : "");

    const fs::path folder = root / "apps" / "Vellora";
    fs::create_directories(folder);
    std::ofstream(folder / "bundle.json") << R"({"identifier":"local.brindle.Vellora","version":"1.0","build":5})";
    UpdateInstall install;
    install.archivePath = zip.string();
    install.manifest = manifest;
    install.installFolder = folder.string();
    install.currentBuild = 5;
    install.keys = {key.publicKey()};
    install.checkInstalled = [](const std::string& installed, const UpdateManifest& m) {
        const auto info = BundleInfo::read(installed);
        return info && info->build == m.build;
    };
    resetPeak();
    std::optional<UpdateError> error;
    const double whole = seconds([&] { error = installUpdate(install); });
    std::printf("install (verify, unpack, swap): %.3f s, peak resident %.1f MiB%s\n", whole, peakMiB(),
                error ? "  FAILED" : "");

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return good && !unpacked && !error ? 0 : 1;
}
