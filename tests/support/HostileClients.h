#pragma once

// Connections a hostile host opens, for tests that drive the server's loop
// on the same thread: nothing here blocks, so the server reads while they
// push.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace vel::test::hostile {

// A request whose head announces `declared` body bytes, of which it sends
// `sent` as fast as the server takes them, then nothing more: a body held
// open at no cost once its burst is out.
class StallingUpload {
public:
    StallingUpload(std::uint16_t port, const char* from, std::size_t sent, std::size_t declared)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
          head_("POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n"),
          total_(head_.size() + sent) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) closed_ = true;
    }
    ~StallingUpload() { ::close(fd_); }
    StallingUpload(const StallingUpload&) = delete;
    StallingUpload& operator=(const StallingUpload&) = delete;

    // Sends what the socket takes now; whether anything went.
    bool push() {
        static const std::string filler(65'536, 'f');
        bool moved = false;
        while (!closed_ && pushed_ < total_) {
            const char* data = pushed_ < head_.size() ? head_.data() + pushed_ : filler.data();
            const std::size_t left =
                pushed_ < head_.size() ? head_.size() - pushed_ : std::min(filler.size(), total_ - pushed_);
            const ssize_t n = ::send(fd_, data, left, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) closed_ = true;
                break;
            }
            pushed_ += static_cast<std::size_t>(n);
            moved = true;
        }
        return moved;
    }
    // Whether the server has answered or closed it: its place is gone.
    bool ended() {
        if (closed_) return true;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) told_.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
        return closed_ || !told_.empty();
    }
    // What the server said before closing, if anything.
    const std::string& told() const { return told_; }

private:
    int fd_;
    std::string head_;
    std::size_t total_;
    std::size_t pushed_ = 0;
    bool closed_ = false;
    std::string told_;
};

}  // namespace vel::test::hostile
