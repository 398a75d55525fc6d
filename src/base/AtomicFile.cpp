#include "base/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace vel {

namespace {

constexpr std::string_view temporaryPrefix = ".vellora-";
constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::size_t temporaryRandomBytes = 8;

std::error_code lastError() {
    return {errno ? errno : EIO, std::generic_category()};
}

}  // namespace

std::string temporaryFileName(std::string_view target) {
    return std::string(temporaryPrefix) + std::string(target) + "." +
           crypto::hexLower(crypto::randomBytes(temporaryRandomBytes)) + std::string(temporarySuffix);
}

bool isTemporaryFileName(std::string_view name) {
    const std::size_t hexDigits = 2 * temporaryRandomBytes;
    // The prefix, at least one character of the target, a dot, the digits
    // and the suffix.
    if (name.size() < temporaryPrefix.size() + 1 + 1 + hexDigits + temporarySuffix.size()) return false;
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix)) return false;
    const std::string_view random = name.substr(name.size() - temporarySuffix.size() - hexDigits, hexDigits);
    if (name[name.size() - temporarySuffix.size() - hexDigits - 1] != '.') return false;
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::error_code writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!path.has_filename()) return std::make_error_code(std::errc::is_a_directory);
    // Hidden and unique, so neither a file manager nor a second export in the
    // same folder picks it up half written.
    const std::filesystem::path temporary = folder / temporaryFileName(path.filename().string());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    std::size_t written = 0;
    std::error_code error;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0) error = lastError();
    // Closing can report a write the kernel could not finish.
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The new name lasts a crash only once the folder is flushed; the file is
    // in place either way, so a failed flush is no failed write.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace vel
