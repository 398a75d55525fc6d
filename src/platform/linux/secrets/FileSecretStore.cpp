#include "platform/linux/secrets/FileSecretStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vel {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting a failure: close(2) is where a write-back error of
    // some file systems shows up.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string errorText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Item names are fixed strings of ours; anything that could step out of the
// folder or hide a file is refused all the same.
bool safeNamePart(std::string_view part) {
    if (part.empty() || part.front() == '.') return false;
    for (char c : part) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> itemName(std::string_view service, std::string_view account) {
    if (!safeNamePart(service) || !safeNamePart(account)) return std::nullopt;
    std::string name(service);
    name += '.';
    name += account;
    return name;
}

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

// Makes every missing folder of the path with mode 0700, as the XDG base
// directory rules ask for folders a program creates there.
bool makeFolders(const std::filesystem::path& path) {
    std::filesystem::path current;
    for (const auto& part : path) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

enum class Create { no, yes };

struct Folder {
    Descriptor fd;
    // Set when the folder does not exist and was not to be created.
    bool missing = false;
    std::string error;
};

Folder openFolder(const std::filesystem::path& directory, Create create) {
    Folder out;
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (create == Create::no) {
            out.missing = true;
            return out;
        }
        if (!makeFolders(directory)) {
            out.error = errorText("cannot create the secrets folder", errno);
            return out;
        }
        fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // ELOOP or ENOTDIR: the folder is a link or not a folder at all.
        out.error = errorText("cannot open the secrets folder", errno);
        return out;
    }
    Descriptor folder(fd);
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
        out.error = errorText("cannot inspect the secrets folder", errno);
        return out;
    }
    if (info.st_uid != ::geteuid()) {
        out.error = "the secrets folder belongs to another user";
        return out;
    }
    // Ours, but readable by others: close it before anything is kept in it.
    if ((info.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0) {
        out.error = errorText("cannot restrict the secrets folder", errno);
        return out;
    }
    out.fd = std::move(folder);
    return out;
}

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string temporaryName(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    Bytes random = crypto::randomBytes(8);
    std::string out = "." + name + ".tmp-";
    for (auto b : random) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

FileSecretStore::FileSecretStore() : FileSecretStore(defaultDirectory()) {}

FileSecretStore::FileSecretStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path FileSecretStore::defaultDirectory() {
    std::filesystem::path base;
    // The XDG rules say a relative value is invalid and must be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else
        base = homeDirectory() / ".local" / "share";
    return base / "vellora" / "secrets";
}

SecretStore::ReadResult FileSecretStore::read(std::string_view service, std::string_view account) {
    auto name = itemName(service, account);
    if (!name) return ReadResult::failed("unusable item name");
    Folder folder = openFolder(directory_, Create::no);
    if (folder.missing) return ReadResult::notFound();
    if (!folder.fd.valid()) return ReadResult::failed(folder.error);

    // O_NONBLOCK so that a FIFO planted under the item's name cannot hang the
    // main thread; it is refused below as not a regular file.
    Descriptor file(::openat(folder.fd.get(), name->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        if (errno == ENOENT) return ReadResult::notFound();
        return ReadResult::failed(errorText("cannot open " + *name, errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return ReadResult::failed(errorText("cannot inspect " + *name, errno));
    if (!S_ISREG(info.st_mode)) return ReadResult::failed(*name + " is not a regular file");
    if (info.st_uid != ::geteuid()) return ReadResult::failed(*name + " belongs to another user");

    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult::failed(errorText("cannot read " + *name, errno));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return ReadResult::found(std::move(bytes));
}

SecretStore::WriteResult FileSecretStore::write(std::string_view service, std::string_view account,
                                                const Bytes& bytes) {
    auto name = itemName(service, account);
    if (!name) return WriteResult::failed("unusable item name");
    Folder folder = openFolder(directory_, Create::yes);
    if (!folder.fd.valid()) return WriteResult::failed(folder.error);

    std::string temporary = temporaryName(*name);
    Descriptor file(
        ::openat(folder.fd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return WriteResult::failed(errorText("cannot create " + *name, errno));
    auto fail = [&](const std::string& what) {
        int error = errno;
        ::unlinkat(folder.fd.get(), temporary.c_str(), 0);
        return WriteResult::failed(errorText(what + " " + *name, error));
    };
    // The creation mode passes through the umask; the item must be 0600
    // whatever the umask says.
    if (::fchmod(file.get(), 0600) != 0) return fail("cannot restrict");
    if (!writeAll(file.get(), bytes)) return fail("cannot write");
    if (::fsync(file.get()) != 0) return fail("cannot flush");
    if (!file.close()) return fail("cannot close");
    if (::renameat(folder.fd.get(), temporary.c_str(), folder.fd.get(), name->c_str()) != 0)
        return fail("cannot replace");
    // The rename is durable only once the folder itself is flushed.
    ::fsync(folder.fd.get());
    return WriteResult::success();
}

SecretStore::WriteResult FileSecretStore::remove(std::string_view service, std::string_view account) {
    auto name = itemName(service, account);
    if (!name) return WriteResult::failed("unusable item name");
    Folder folder = openFolder(directory_, Create::no);
    if (folder.missing) return WriteResult::success();
    if (!folder.fd.valid()) return WriteResult::failed(folder.error);
    if (::unlinkat(folder.fd.get(), name->c_str(), 0) != 0 && errno != ENOENT)
        return WriteResult::failed(errorText("cannot delete " + *name, errno));
    ::fsync(folder.fd.get());
    return WriteResult::success();
}

}  // namespace vel
