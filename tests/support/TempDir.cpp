#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellora-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

static std::filesystem::path fromEnv(const char* name, const std::filesystem::path& fallback) {
    if (const char* v = std::getenv(name); v && *v) return v;
    return fallback;
}

std::filesystem::path sourceDir() {
    return fromEnv("VEL_SOURCE_DIR", VEL_DEFAULT_SOURCE_DIR);
}
std::filesystem::path binaryDir() {
    return fromEnv("VEL_BINARY_DIR", VEL_DEFAULT_BINARY_DIR);
}
std::filesystem::path sharedDir() {
    return fromEnv("VEL_SHARED_DIR", VEL_DEFAULT_SHARED_DIR);
}

}  // namespace vel::test
