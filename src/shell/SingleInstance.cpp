#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vel {

namespace {

constexpr const char* lockName = "instance.lock";
constexpr const char* socketName = "show.socket";
// A request is a few words; anything longer is not one of ours.
constexpr std::size_t longestRequest = 256;
// A connection that says nothing this long meant "show", as every
// connection once did.
constexpr double quietPeerSeconds = 5;
constexpr std::string_view actionPrefix = "action ";

std::string_view answerWord(SingleInstance::ActionAnswer answer) {
    switch (answer) {
        case SingleInstance::ActionAnswer::done:
            return "done\n";
        case SingleInstance::ActionAnswer::shortcutsOff:
            return "off\n";
        case SingleInstance::ActionAnswer::unknownAction:
            return "unknown\n";
    }
    return "unknown\n";
}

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

SingleInstance::ActionReply SingleInstance::askRunningCopyToAct(const std::filesystem::path& folder,
                                                                std::string_view action, double waitSeconds) {
    auto address = socketAddress(folder);
    if (!address) return ActionReply::notRunning;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ActionReply::notRunning;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return ActionReply::notRunning;
    }
    const std::string request = std::string(actionPrefix) + std::string(action) + "\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return ActionReply::noAnswer;
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (answer.find('\n') == std::string::npos && answer.size() < longestRequest) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (answer == "done\n") return ActionReply::done;
    if (answer == "off\n") return ActionReply::shortcutsOff;
    if (answer == "unknown\n") return ActionReply::unknownAction;
    // A copy from before actions were handed over shows itself and closes.
    return ActionReply::noAnswer;
}

SingleInstance::SingleInstance(std::filesystem::path folder, int lockFd)
    : folder_(std::move(folder)), lockFd_(lockFd) {}

SingleInstance::~SingleInstance() {
    if (queue_) queue_->cancel(watch_);
    while (!peers_.empty()) closePeer(peers_.begin()->first);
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

void SingleInstance::listen(MainQueue& queue, std::function<void()> onShow, ActionHandler onAction) {
    if (listenFd_ < 0 || queue_) return;
    queue_ = &queue;
    onShow_ = std::move(onShow);
    onAction_ = std::move(onAction);
    watch_ = queue.watch(listenFd_, MainQueue::readable, [this](unsigned) { accept(); });
}

void SingleInstance::accept() {
    for (;;) {
        const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) return;
        // Only a process of this user can reach the folder. What it asks
        // comes as one line, which may still be on its way.
        Peer& entry = peers_[peer];
        entry.watch = queue_->watch(peer, MainQueue::readable, [this, peer](unsigned) { readPeer(peer); });
        entry.timer = queue_->postAfter(quietPeerSeconds, [this, peer] {
            auto it = peers_.find(peer);
            if (it == peers_.end()) return;
            it->second.timer = 0;
            // A loop held up past the limit may run this before it hears
            // that the line came long ago: what already waits is the request.
            receive(peer, it->second);
            finishPeer(peer, lineOf(it->second));
        });
    }
}

bool SingleInstance::receive(int fd, Peer& peer) {
    for (;;) {
        char buffer[128];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) return true;
        peer.received.append(buffer, static_cast<std::size_t>(got));
        if (peer.received.find('\n') != std::string::npos || peer.received.size() > longestRequest) return true;
    }
}

std::optional<std::string> SingleInstance::lineOf(const Peer& peer) {
    const std::size_t end = peer.received.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return peer.received.substr(0, end);
}

void SingleInstance::readPeer(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    if (!receive(fd, it->second)) return;
    finishPeer(fd, lineOf(it->second));
}

void SingleInstance::finishPeer(int fd, std::optional<std::string> line) {
    if (line && line->starts_with(actionPrefix)) {
        const std::string action = line->substr(actionPrefix.size());
        const ActionAnswer answer = onAction_ ? onAction_(action) : ActionAnswer::shortcutsOff;
        const std::string_view word = answerWord(answer);
        (void)::send(fd, word.data(), word.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        closePeer(fd);
        return;
    }
    // "show", or whatever else a connection brought: the presenter started
    // Vellora again.
    closePeer(fd);
    if (onShow_) onShow_();
}

void SingleInstance::closePeer(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    queue_->cancel(it->second.watch);
    queue_->cancel(it->second.timer);
    peers_.erase(it);
    ::close(fd);
}

}  // namespace vel
