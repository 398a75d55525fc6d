#include "connections/http/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {
namespace {

// Accepting can fail for want of descriptors or memory; the listener itself is
// fine, so it pauses for this long instead of spinning on a ready socket.
constexpr double acceptRetryDelay = 0.1;

bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return ntohl(v4.sin_addr.s_addr) == INADDR_LOOPBACK;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        static constexpr unsigned char mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
        return std::memcmp(v6.s6_addr, mappedLoopback, sizeof mappedLoopback) == 0;
    }
    return false;
}

HTTPServer::Address addressOf(const sockaddr_storage& address) {
    HTTPServer::Address out{};
    if (address.ss_family == AF_INET) {
        out[10] = 0xff;
        out[11] = 0xff;
        std::memcpy(out.data() + 12, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    } else if (address.ss_family == AF_INET6) {
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    }
    return out;
}

// The peer's address in text. An IPv4 peer of the dual-stack socket arrives
// as ::ffff:a.b.c.d and is written as a.b.c.d, so one host has one spelling
// whichever socket it reached.
std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) ? std::string(text) : std::string();
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text) ? std::string(text) : std::string();
        return ::inet_ntop(AF_INET6, &v6, text, sizeof text) ? std::string(text) : std::string();
    }
    return {};
}

// Whether the connection is still reading its request, so that it can give
// up its place without taking an answer from anyone.
bool stillReading(bool replying, const HTTPRequestReader& reader) {
    return !replying && reader.state() == HTTPRequestReader::State::reading;
}

void logFailure(int errnoValue) {
    std::fprintf(stderr, "Vellora server error: %s\n", std::strerror(errnoValue));
}

// A pending network error of the new connection, which accept passes on; the
// listener is unharmed.
bool isConnectionError(int errnoValue) {
    switch (errnoValue) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM:
            return true;
        default:
            return false;
    }
}

bool isResourceShortage(int errnoValue) {
    return errnoValue == EMFILE || errnoValue == ENFILE || errnoValue == ENOBUFS || errnoValue == ENOMEM;
}

int openListener(std::uint16_t port, BindAddress bind) {
    const int type = SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const int one = 1;
    int fd = -1;
    sockaddr_storage address{};
    socklen_t length = 0;

    if (bind == BindAddress::allInterfaces) fd = ::socket(AF_INET6, type, 0);
    if (fd >= 0) {
        const int zero = 0;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        v6.sin6_port = htons(port);
        length = sizeof v6;
    } else {
        // Loopback only, or a system without IPv6: one IPv4 socket.
        if (bind == BindAddress::allInterfaces && errno != EAFNOSUPPORT) return -1;
        fd = ::socket(AF_INET, type, 0);
        if (fd < 0) return -1;
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(bind == BindAddress::loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        v4.sin_port = htons(port);
        length = sizeof v4;
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace

HTTPServer::HTTPServer(MainQueue& queue, const Clock& clock, Handler handler)
    : HTTPServer(queue, clock, [handler = std::move(handler)](const HTTPRequest& request, const Reply& reply) {
          reply(handler(request));
      }) {}

HTTPServer::HTTPServer(MainQueue& queue, const Clock& clock, DeferredHandler handler)
    : queue_(queue),
      clock_(clock),
      handler_(std::move(handler)),
      readBuffer_(readSize),
      alive_(std::make_shared<HTTPServer*>(this)) {}

HTTPServer::~HTTPServer() {
    stop();
}

void HTTPServer::start(std::uint16_t port, BindAddress bind) {
    const int fd = openListener(port, bind);
    if (fd < 0) {
        const int e = errno;
        logFailure(e);
        throw HTTPServerFailure(serverErrorFromErrno(e));
    }
    closeListener();
    listenFd_ = fd;
    port_ = boundPort(fd);
    listenWatch_ = queue_.watch(fd, MainQueue::readable, [this](unsigned) { acceptPending(); });
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<HTTPServer*> weak = alive_;
    queue_.post([weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        HTTPServer& server = **self;
        // A listener closed before this turn never became ready.
        if (server.generation_ != generation || server.listenFd_ < 0) return;
        server.onStatus("ready");
    });
}

void HTTPServer::closeListener() {
    queue_.cancel(listenWatch_);
    queue_.cancel(acceptRetry_);
    listenWatch_ = 0;
    acceptRetry_ = 0;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    port_ = 0;
    ++generation_;
}

void HTTPServer::stop() {
    closeListener();
    auto open = std::move(connections_);
    connections_.clear();
    for (auto& [id, connection] : open) {
        queue_.cancel(connection->watch);
        queue_.cancel(connection->deadline);
        queue_.cancel(connection->headDeadline);
        ::close(connection->fd);
    }
}

void HTTPServer::fail(int errnoValue) {
    logFailure(errnoValue);
    closeListener();
    onStatus(std::string(userText(serverErrorFromErrno(errnoValue))));
}

void HTTPServer::acceptPending() {
    while (listenFd_ >= 0) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd =
            ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (e == EAGAIN || e == EWOULDBLOCK) return;
            if (isConnectionError(e)) continue;
            if (isResourceShortage(e)) {
                logFailure(e);
                queue_.updateWatch(listenWatch_, 0);
                acceptRetry_ = queue_.postAfter(acceptRetryDelay, [this] {
                    acceptRetry_ = 0;
                    queue_.updateWatch(listenWatch_, MainQueue::readable);
                });
                return;
            }
            fail(e);
            return;
        }
        const Address peer = addressOf(address);
        const bool loopback = isLoopback(address);
        std::optional<std::uint32_t> owner;
        if (loopback && peerOwners_) owner = peerOwners_->ownerOf(fd);
        if (!makeRoom(peer, owner)) {
            ::close(fd);
            continue;
        }
        const std::uint64_t id = nextId_++;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->loopback = loopback;
        connection->address = peer;
        connection->owner = owner;
        connection->remoteAddress = addressText(address);
        connection->watch = queue_.watch(fd, MainQueue::readable, [this, id](unsigned flags) {
            if (flags & MainQueue::writable)
                flush(id);
            else
                onReadable(id);
        });
        connection->cutAt = clock_.uptime() + connectionLifetime;
        connection->heardAt = clock_.uptime();
        connection->deadline = queue_.postAfter(connectionLifetime, [this, id] { cutOff(id); });
        connection->headDeadline = queue_.postAfter(headTimeout, [this, id] { drop(id, Finish::abort); });
        connections_.emplace(id, std::move(connection));
    }
}

HTTPServer::Address HTTPServer::hostOf(const Address& address) {
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(address.data(), mapped, sizeof mapped) == 0) return address;
    Address prefix = address;
    std::fill(prefix.begin() + 8, prefix.end(), 0);
    return prefix;
}

std::size_t HTTPServer::bodyBytesInProgress() const {
    std::size_t bytes = 0;
    for (const auto& [id, connection] : connections_) {
        if (connection->reader.headRead() && stillReading(connection->replying, connection->reader))
            bytes += connection->reader.request().body.size();
    }
    return bytes;
}

void HTTPServer::setPeerOwners(std::shared_ptr<const PeerOwners> owners) {
    peerOwners_ = std::move(owners);
}

HTTPServer::HostKey HTTPServer::keyOf(const Address& address, std::optional<std::uint32_t> owner) {
    return {hostOf(address), owner ? static_cast<std::int64_t>(*owner) : -1};
}

HTTPServer::HostKey HTTPServer::keyOf(const Connection& connection) {
    return keyOf(connection.address, connection.owner);
}

bool HTTPServer::hurryOne(const std::map<HostKey, std::size_t>& perHost) {
    // Of the host holding the most places, the oldest.
    std::optional<std::pair<std::size_t, std::uint64_t>> chosen;
    for (const auto& [id, connection] : connections_) {
        if (connection->hurried || connection->replying || !connection->answerNow || !*connection->answerNow) continue;
        const std::size_t places = perHost.at(keyOf(*connection));
        if (!chosen || places > chosen->first || (places == chosen->first && id < chosen->second))
            chosen = std::pair{places, id};
    }
    if (!chosen) return false;
    Connection& connection = *connections_.at(chosen->second);
    connection.hurried = true;
    // Taken out first: answering may end the connection before it returns.
    const auto answer = std::exchange(*connection.answerNow, nullptr);
    answer();
    return true;
}

bool HTTPServer::makeRoom(const Address& address, std::optional<std::uint32_t> owner) {
    const HostKey host = keyOf(address, owner);
    std::map<HostKey, std::size_t> perHost;
    std::size_t placed = 0;
    const auto count = [&] {
        perHost.clear();
        placed = 0;
        for (const auto& [id, connection] : connections_) {
            ++perHost[keyOf(*connection)];
            if (!connection->hurried) ++placed;
        }
    };
    count();
    if (perHost[host] >= maxConnectionsPerAddress) return false;
    if (owner && peerOwners_ && *owner == peerOwners_->self()) return true;
    // Held replies asked to go still take descriptors until they have; they
    // go within moments, and never more of them than the table holds.
    if (connections_.size() >= 2 * maxConnections + ownPlaces) return false;
    if (placed < maxConnections) return true;
    if (hurryOne(perHost)) return true;

    // A head that has already come is read before anyone is judged: while
    // the loop is busy, a request accepted a moment ago may not have had its
    // turn yet, and would otherwise look like a connection saying nothing.
    std::vector<std::uint64_t> unheard;
    for (const auto& [id, connection] : connections_) {
        if (!connection->reader.headRead() && stillReading(connection->replying, connection->reader))
            unheard.push_back(id);
    }
    for (std::uint64_t id : unheard) onReadable(id);
    // A handler may have stopped the server.
    if (listenFd_ < 0) return false;
    count();
    if (placed < maxConnections) return true;

    // The place to give: see maxConnections. A newcomer never takes it from
    // a host that holds no more places than its own would then.
    struct Standing {
        bool stalled;
        std::size_t hostPlaces;
        double quiet;
        bool inBody;
        double bodyRate;
        std::uint64_t id;
        bool givesWayTo(const Standing& other) const {
            if (stalled != other.stalled) return stalled;
            if (hostPlaces != other.hostPlaces) return hostPlaces > other.hostPlaces;
            if (quiet != other.quiet) return quiet > other.quiet;
            if (inBody != other.inBody) return !inBody;
            if (bodyRate != other.bodyRate) return bodyRate < other.bodyRate;
            return id < other.id;
        }
    };
    const double now = clock_.uptime();
    // A host that has just lost a place takes one back only from a connection
    // that has stalled: otherwise a host of many addresses, each coming back
    // the moment it is cut, would keep every place fresh and leave an honest
    // body that keeps moving the quietest of all.
    std::erase_if(lostPlaceAt_, [now](const auto& lost) { return now - lost.second >= lostPlaceSeconds; });
    const bool onlyStalled = lostPlaceAt_.contains(host);
    std::optional<Standing> victim;
    for (const auto& [id, connection] : connections_) {
        if (!stillReading(connection->replying, connection->reader)) continue;
        const bool inBody = connection->reader.headRead();
        // A body's first moment counts as a second, so one that has just
        // begun is not taken for the slowest.
        const double rate = inBody ? static_cast<double>(connection->reader.request().body.size()) /
                                         std::max(now - connection->headReadAt, 1.0)
                                   : 0;
        const double quiet = now - connection->heardAt;
        const Standing standing{quiet >= stallSeconds, perHost[keyOf(*connection)], quiet, inBody, rate, id};
        if (onlyStalled && !standing.stalled) continue;
        if (!victim || standing.givesWayTo(*victim)) victim = standing;
    }
    if (!victim || victim->hostPlaces < perHost[host] + 1) return false;
    // Bounded by the places the table has lost within the span.
    lostPlaceAt_[keyOf(*connections_.at(victim->id))] = now;
    cutOff(victim->id);
    return true;
}

void HTTPServer::cutOff(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const Connection& connection = *it->second;
    // Only a body has a request to answer for; the answer is small enough for
    // any fresh socket's buffer, and whatever it does not take is left
    // untold, so the place is free when this returns.
    if (connection.reader.headRead() && stillReading(connection.replying, connection.reader))
        respond(id, HTTPResponse::error(tooSlowStatus, "Request too slow"));
    drop(id, Finish::abort);
}

void HTTPServer::onReadable(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    const ssize_t n = ::recv(connection.fd, readBuffer_.data(), readBuffer_.size(), 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        drop(id, Finish::abort);
        return;
    }
    if (n == 0) {
        // The peer gave up before the request was complete.
        drop(id, Finish::abort);
        return;
    }
    connection.heardAt = clock_.uptime();
    const HTTPRequestReader::State state =
        connection.reader.append(std::string_view(readBuffer_.data(), static_cast<std::size_t>(n)));
    if (connection.reader.headRead() && connection.headDeadline != 0) {
        queue_.cancel(connection.headDeadline);
        connection.headDeadline = 0;
        if (state == HTTPRequestReader::State::reading) connection.headReadAt = clock_.uptime();
    }
    switch (state) {
        case HTTPRequestReader::State::reading:
            return;
        case HTTPRequestReader::State::refused:
            respond(id, refusalReply(connection.reader.refusal()));
            return;
        case HTTPRequestReader::State::complete:
            break;
    }
    queue_.updateWatch(connection.watch, 0);
    HTTPRequest request = std::move(connection.reader.request());
    request.loopback = connection.loopback;
    request.remoteAddress = connection.remoteAddress;
    connection.waiting = std::make_shared<char>();
    request.waiting = connection.waiting;
    request.answerBy = connection.cutAt;
    connection.answerNow = std::make_shared<std::function<void()>>();
    request.answerNow = connection.answerNow;
    // Ids are never reused, so a late reply cannot reach another request; a
    // connection cut off meanwhile, or a server stopped or gone, takes none.
    std::weak_ptr<HTTPServer*> weak = alive_;
    handler_(request, [weak, id](HTTPResponse response) {
        if (const auto self = weak.lock()) (*self)->respond(id, std::move(response));
    });
}

void HTTPServer::respond(std::uint64_t id, HTTPResponse response) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->replying) return;
    Connection& connection = *it->second;
    connection.waiting.reset();
    connection.answerNow.reset();
    connection.head = response.head();
    connection.reply = std::move(response);
    connection.sent = 0;
    connection.replying = true;
    flush(id);
}

void HTTPServer::flush(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->replying) return;
    Connection& connection = *it->second;
    // Head and body in the pieces they are held in (a shared document among
    // them), as many at once as one call takes, up to this turn's share.
    std::vector<std::string_view> pieces{connection.head};
    connection.reply.forEachBodyPiece([&pieces](std::string_view piece) { pieces.push_back(piece); });
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    constexpr std::size_t partsAtOnce = 64;
    std::size_t allowance = writeSize;
    while (connection.sent < total) {
        if (allowance == 0) {
            // The rest goes out on later turns, once requests that came
            // meanwhile have been read; the socket is still writable, so that
            // is the next turn unless the peer stops taking bytes.
            queue_.updateWatch(connection.watch, MainQueue::writable);
            return;
        }
        iovec parts[partsAtOnce];
        std::size_t count = 0;
        std::size_t skip = connection.sent;
        std::size_t room = allowance;
        for (std::string_view piece : pieces) {
            if (skip >= piece.size()) {
                skip -= piece.size();
                continue;
            }
            const std::size_t length = std::min(piece.size() - skip, room);
            parts[count++] = iovec{const_cast<char*>(piece.data() + skip), length};
            skip = 0;
            room -= length;
            if (count == partsAtOnce || room == 0) break;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(connection.fd, &message, MSG_NOSIGNAL);
        if (n >= 0) {
            connection.sent += static_cast<std::size_t>(n);
            allowance -= std::min(allowance, static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            queue_.updateWatch(connection.watch, MainQueue::writable);
            return;
        }
        drop(id, Finish::abort);
        return;
    }
    drop(id, Finish::graceful);
}

void HTTPServer::drop(std::uint64_t id, Finish how) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    auto connection = std::move(it->second);
    connections_.erase(it);
    queue_.cancel(connection->watch);
    queue_.cancel(connection->deadline);
    queue_.cancel(connection->headDeadline);
    if (how == Finish::graceful) {
        // Bounded, so a peer that keeps sending cannot hold the loop here.
        for (int i = 0; i < 16 && ::recv(connection->fd, readBuffer_.data(), readBuffer_.size(), 0) > 0; ++i) {
        }
        ::shutdown(connection->fd, SHUT_WR);
    }
    ::close(connection->fd);
}

}  // namespace vel
