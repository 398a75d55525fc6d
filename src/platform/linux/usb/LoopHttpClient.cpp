#include "platform/linux/usb/LoopHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string_view>

namespace vel {

namespace {

enum class Parse { incomplete, complete, bad };

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool headerName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

}  // namespace

LoopHttpClient::LoopHttpClient(MainQueue& queue, std::uint16_t port, double timeoutSeconds)
    : queue_(queue), port_(port), timeout_(timeoutSeconds) {}

LoopHttpClient::~LoopHttpClient() {
    *alive_ = false;
    queue_.cancel(timer_);
    closeConnection();
}

void LoopHttpClient::post(const std::string& path, const Headers& headers, const std::string& body, Done done) {
    bool usable = !done_ && printable(path) && path.starts_with('/');
    for (const auto& [name, value] : headers) usable = usable && headerName(name) && printable(value);
    if (!usable) {
        // Answered on a later turn, as every answer is, so the caller never
        // hears back from inside its own call.
        std::weak_ptr<bool> alive = alive_;
        queue_.post([alive, done = std::move(done)] {
            if (const auto flag = alive.lock(); flag && *flag) done(std::nullopt);
        });
        return;
    }
    request_ = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    for (const auto& [name, value] : headers) request_ += name + ": " + value + "\r\n";
    request_ += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request_ += body;
    done_ = std::move(done);
    timer_ = queue_.postAfter(timeout_, [this] {
        timer_ = 0;
        closeConnection();
        finish(std::nullopt);
    });

    if (fd_ >= 0) {
        reused_ = true;
        sent_ = 0;
        received_.clear();
        headRead_ = false;
        stage_ = Stage::sending;
        watch_ = queue_.watch(fd_, MainQueue::writable, [this](unsigned events) { onReady(events); });
        return;
    }
    reused_ = false;
    if (!open()) {
        // Refused at once: still answered from the loop.
        queue_.cancel(timer_);
        timer_ = queue_.postAfter(0, [this] {
            timer_ = 0;
            finish(std::nullopt);
        });
    }
}

bool LoopHttpClient::open() {
    sent_ = 0;
    received_.clear();
    headRead_ = false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    ++opened_;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        closeConnection();
        return false;
    }
    stage_ = Stage::connecting;
    watch_ = queue_.watch(fd_, MainQueue::writable, [this](unsigned events) { onReady(events); });
    return true;
}

void LoopHttpClient::closeConnection() {
    queue_.cancel(watch_);
    watch_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LoopHttpClient::retryFresh() {
    if (!reused_ || !received_.empty()) return false;
    closeConnection();
    reused_ = false;
    return open();
}

void LoopHttpClient::onReady(unsigned) {
    if (stage_ == Stage::connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            closeConnection();
            finish(std::nullopt);
            return;
        }
        stage_ = Stage::sending;
    }
    if (stage_ == Stage::sending) {
        sendMore();
        return;
    }
    receiveMore();
}

void LoopHttpClient::sendMore() {
    while (sent_ < request_.size()) {
        const ssize_t n = ::send(fd_, request_.data() + sent_, request_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (retryFresh()) return;
        closeConnection();
        finish(std::nullopt);
        return;
    }
    stage_ = Stage::receiving;
    contentLength_.reset();
    chunked_ = false;
    closeAfter_ = false;
    body_.clear();
    queue_.updateWatch(watch_, MainQueue::readable);
}

void LoopHttpClient::receiveMore() {
    bool ended = false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            if (received_.size() > bodyLimit + headLimit) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended = true;
        break;
    }
    if (ended && retryFresh()) return;

    const Parse state = [&] {
        if (!parse()) return headRead_ && status_ < 0 ? Parse::bad : Parse::incomplete;
        return Parse::complete;
    }();
    if (state == Parse::complete) {
        Response response{status_, Bytes(body_.begin(), body_.end())};
        if (closeAfter_) closeConnection();
        finish(std::move(response));
        return;
    }
    if (state == Parse::bad || ended) {
        // A body that runs until the server closes is complete at the end.
        if (state != Parse::bad && ended && headRead_ && !contentLength_ && !chunked_) {
            Response response{status_, Bytes(received_.begin(), received_.end())};
            closeConnection();
            finish(std::move(response));
            return;
        }
        closeConnection();
        finish(std::nullopt);
    }
}

bool LoopHttpClient::readHeaderFields(std::string_view fields) {
    while (!fields.empty()) {
        const std::size_t next = fields.find("\r\n");
        const std::string_view line = fields.substr(0, next);
        fields = next == std::string_view::npos ? std::string_view() : fields.substr(next + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string name = lower(line.substr(0, colon));
        const std::string value = lower(trim(line.substr(colon + 1)));
        if (name == "content-length") {
            std::size_t length = 0;
            const auto [at, bad] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (bad != std::errc() || at != value.data() + value.size() || value.empty() || length > bodyLimit ||
                (contentLength_ && *contentLength_ != length)) {
                return false;
            }
            contentLength_ = length;
        } else if (name == "transfer-encoding") {
            chunked_ = value.find("chunked") != std::string::npos;
            if (!chunked_) return false;
        } else if (name == "connection") {
            if (value.find("close") != std::string::npos) closeAfter_ = true;
            if (value.find("keep-alive") != std::string::npos) closeAfter_ = false;
        }
    }
    return true;
}

bool LoopHttpClient::readHead() {
    for (;;) {
        const std::size_t end = received_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (received_.size() > headLimit) {
                headRead_ = true;
                status_ = -1;
            }
            return false;
        }
        if (end > headLimit) {
            headRead_ = true;
            status_ = -1;
            return false;
        }
        const std::string_view head(received_.data(), end);
        const std::size_t lineEnd = head.find("\r\n");
        const std::string_view statusLine = head.substr(0, lineEnd);
        headRead_ = true;
        status_ = -1;
        if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.") || statusLine[8] != ' ') return false;
        int status = 0;
        const auto [stop, error] = std::from_chars(statusLine.data() + 9, statusLine.data() + 12, status);
        if (error != std::errc() || stop != statusLine.data() + 12 || status < 100) return false;
        closeAfter_ = statusLine[7] == '0';
        contentLength_.reset();
        chunked_ = false;
        if (!readHeaderFields(lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2)))
            return false;
        if (chunked_ && contentLength_) return false;
        received_.erase(0, end + 4);
        status_ = status;
        if (status < 200) {
            // An interim answer; the real one follows.
            headRead_ = false;
            continue;
        }
        if (status == 204 || status == 304) contentLength_ = 0;
        // Without a length the body runs until the server closes.
        if (!contentLength_ && !chunked_) closeAfter_ = true;
        body_.clear();
        return true;
    }
}

bool LoopHttpClient::readChunks() {
    for (;;) {
        const std::size_t lineEnd = received_.find("\r\n");
        if (lineEnd == std::string::npos) {
            if (received_.size() > 1024) status_ = -1;
            return false;
        }
        std::string_view sizeText(received_.data(), lineEnd);
        sizeText = sizeText.substr(0, sizeText.find(';'));
        sizeText = trim(sizeText);
        std::size_t size = 0;
        const auto [at, bad] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
        if (sizeText.empty() || bad != std::errc() || at != sizeText.data() + sizeText.size() ||
            size > bodyLimit - body_.size()) {
            status_ = -1;
            return false;
        }
        if (size == 0) {
            // The trailer ends with an empty line.
            const std::size_t trailerEnd = received_.find("\r\n\r\n", lineEnd);
            if (received_.compare(lineEnd, 4, "\r\n\r\n") == 0 || trailerEnd != std::string::npos) {
                const std::size_t end = trailerEnd == std::string::npos ? lineEnd + 4 : trailerEnd + 4;
                if (received_.size() > end) closeAfter_ = true;
                received_.clear();
                return true;
            }
            if (received_.size() > headLimit) status_ = -1;
            return false;
        }
        if (received_.size() < lineEnd + 2 + size + 2) return false;
        if (received_.compare(lineEnd + 2 + size, 2, "\r\n") != 0) {
            status_ = -1;
            return false;
        }
        body_.append(received_, lineEnd + 2, size);
        received_.erase(0, lineEnd + 2 + size + 2);
    }
}

bool LoopHttpClient::parse() {
    if (!headRead_ && !readHead()) return false;
    if (contentLength_) {
        if (received_.size() < *contentLength_) return false;
        body_.assign(received_, 0, *contentLength_);
        // Bytes beyond the answer mean the two sides disagree on where
        // it ends; the connection is not used again.
        if (received_.size() > *contentLength_) closeAfter_ = true;
        received_.clear();
        return true;
    }
    if (chunked_) return readChunks();
    // Until the server closes: counted here, finished at the end.
    if (received_.size() > bodyLimit) status_ = -1;
    return false;
}

void LoopHttpClient::finish(std::optional<Response> response) {
    queue_.cancel(timer_);
    timer_ = 0;
    if (fd_ >= 0) {
        // Idle until the next request.
        queue_.cancel(watch_);
        watch_ = 0;
    }
    request_.clear();
    received_.clear();
    body_.clear();
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(response));
}

}  // namespace vel
