#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vel::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// A text's bytes, as files and messages carry them.
inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// The source tree, the build tree and the shared reference data: the build's
// own paths, unless the environment names others.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
std::filesystem::path sharedDir();

}  // namespace vel::test
