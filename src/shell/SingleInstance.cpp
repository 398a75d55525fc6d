#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vel {

namespace {

constexpr const char* lockName = "instance.lock";
constexpr const char* socketName = "show.socket";

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& folder) {
    const std::string path = (folder / socketName).string();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

std::optional<std::filesystem::path> SingleInstance::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(runtime) / "vellora";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // Ours and private, or not used at all: another user's folder here could
    // hand us their lock or socket.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder) {
    const int fd = ::open((folder / lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unique_ptr<SingleInstance>(new SingleInstance(folder, -1));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        return std::unique_ptr<SingleInstance>(new SingleInstance(folder, -1));
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(folder, fd));
    instance->openSocket();
    return instance;
}

bool SingleInstance::askRunningCopyToShow(const std::filesystem::path& folder) {
    auto address = socketAddress(folder);
    if (!address) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The connection itself is the request: the running copy may accept and
    // close it before anything written arrives, so a failed write after an
    // accepted connection still counts as delivered.
    const bool delivered = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    if (delivered) (void)::send(fd, "show\n", 5, MSG_NOSIGNAL);
    ::close(fd);
    return delivered;
}

SingleInstance::SingleInstance(std::filesystem::path folder, int lockFd)
    : folder_(std::move(folder)), lockFd_(lockFd) {}

SingleInstance::~SingleInstance() {
    if (queue_) queue_->cancel(watch_);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink((folder_ / socketName).c_str());
    }
    // Closing the descriptor lets the lock go.
    if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::openSocket() {
    auto address = socketAddress(folder_);
    if (!address) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // A socket left by a copy that crashed; the lock proves nobody uses it.
    ::unlink(address->sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
}

void SingleInstance::listen(MainQueue& queue, std::function<void()> onShow) {
    if (listenFd_ < 0 || queue_) return;
    queue_ = &queue;
    onShow_ = std::move(onShow);
    watch_ = queue.watch(listenFd_, MainQueue::readable, [this](unsigned) { accept(); });
}

void SingleInstance::accept() {
    for (;;) {
        const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) return;
        // Only a process of this user can reach the folder, and the only
        // request there is comes forward; what it wrote does not matter.
        ::close(peer);
        if (onShow_) onShow_();
    }
}

}  // namespace vel
