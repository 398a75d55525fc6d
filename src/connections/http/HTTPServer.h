#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Hook.h"
#include "base/MainQueue.h"
#include "connections/http/HTTPRequest.h"
#include "connections/http/HTTPRequestReader.h"
#include "connections/http/HTTPResponse.h"
#include "connections/http/HTTPServerError.h"
#include "connections/http/PeerOwners.h"

namespace vel {

namespace test {
// Lets a test make the listener fail while it runs, which no socket call can
// be made to do on demand (tests/support/HTTPServerFaultInjection.h).
struct HTTPServerFaultInjection;
}  // namespace test

enum class BindAddress {
    allInterfaces,  // dual-stack: IPv6 and IPv4 on one socket
    loopbackOnly,   // 127.0.0.1
};

// The program's own small HTTP/1.1 server: one request per connection, read
// under fixed limits, answered by one handler, then closed. A handler may
// answer later than it returns (work away from the main thread): the
// connection then waits, within its lifetime, and everything else goes on. It
// has no keep-alive, no chunked bodies, no pipelining and no TLS. Everything
// runs on the main queue on non-blocking sockets.
class HTTPServer {
public:
    using Handler = std::function<HTTPResponse(const HTTPRequest&)>;
    // Answers the request it came with, on the main queue. Only the first
    // call counts; one after the connection was cut off or the server
    // stopped does nothing.
    using Reply = std::function<void(HTTPResponse)>;
    using DeferredHandler = std::function<void(const HTTPRequest&, Reply)>;
    // A peer's address as 16 bytes, IPv4 in its IPv6-mapped form.
    using Address = std::array<unsigned char, 16>;

    static constexpr std::uint16_t productPort = 49217;
    // When the table is full, a held reply that only waits for news is given
    // at once (see HTTPRequest::answerNow) and its place counts as free; else
    // a newcomer takes the place of a connection still being read. First one
    // that has stalled (nothing for stallSeconds), then one of the host that
    // holds the most places, the one that has gone longest without sending
    // anything, then an unfinished head before a body, the slowest body
    // (fewest body bytes a second) and the oldest; a head already sent is
    // read first, and a host that has just lost a place takes one only from
    // a connection that has stalled. A connection whose request is complete
    // keeps its place; with none to give, the newcomer is closed
    // unanswered. A phone on a poor link may take all of the lifetime over
    // its body while nobody needs the place, and a request that keeps moving
    // keeps it however many addresses newcomers come from: a body sent at
    // once and then held open is the first to go once someone needs it.
    static constexpr std::size_t maxConnections = 32;
    // Per host, so that one host cannot fill the table. A device has one or
    // two requests in flight and a browser up to six, so eight never turns
    // away an honest peer. IPv4 peers on the dual-stack socket count under
    // their IPv4 address; IPv6 ones by their /64 prefix, any address of
    // which one host on the link can take.
    static constexpr std::size_t maxConnectionsPerAddress = 8;
    // Loopback peers count by their owner too, so that another user of the
    // computer cannot use up this user's places; and this user's own (the
    // canvas window, the action links) are let in beyond a full table, up to
    // the limit per host.
    static constexpr std::size_t ownPlaces = maxConnectionsPerAddress;
    // A connection that has sent nothing for this long is stalled: an honest
    // peer's segments, retransmissions included, come closer together.
    static constexpr double stallSeconds = 1.0;
    // How long a host that lost a place to a newcomer may take one back only
    // from a connection that has stalled.
    static constexpr double lostPlaceSeconds = 2.0;
    // From acceptance; a request still being answered then is cut off
    // without a reply. One whose body is still arriving is answered
    // tooSlowStatus first, so the device learns to send less at a time.
    static constexpr double connectionLifetime = 8.0;
    // From acceptance too, for the head alone: a device sends it at once in a
    // packet or two, so two seconds leave room for several retransmissions,
    // while a peer that holds a connection without saying anything gives up
    // its place early. Cut off without a reply, like the lifetime.
    static constexpr double headTimeout = 2.0;
    // The answer to a body cut off before it was whole, for the lifetime or
    // for a newcomer that needed its place.
    static constexpr int tooSlowStatus = 408;
    static constexpr std::size_t readSize = 65'536;
    // The most of one reply written in one turn of the loop. A peer on
    // loopback that is not reading yet takes megabytes in one call, and
    // copying a whole document there holds up every other device's request;
    // in pieces of this size the loop reads those between them.
    static constexpr std::size_t writeSize = 262'144;

    // The clock ranks bodies by their pace; it must outlive the server.
    HTTPServer(MainQueue& queue, const Clock& clock, Handler handler);
    HTTPServer(MainQueue& queue, const Clock& clock, DeferredHandler handler);
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Opens the listener (address reuse allowed) and reports "ready" through
    // onStatus on a later turn of the queue. Port 0 picks a free port; see
    // port(). Throws HTTPServerFailure when the listener cannot be created and
    // then changes nothing else. An earlier listener of this server is closed
    // once the new one is open; its connections are left alone.
    void start(std::uint16_t port, BindAddress bind);
    // Closes the listener and every open connection. Safe to call at any time,
    // also from inside the handler.
    void stop();

    // "ready" once listening; a user sentence when the listener fails later.
    Hook<HTTPServer, const std::string&> onStatus;

    // The bound port, 0 while not listening.
    std::uint16_t port() const { return port_; }
    bool listening() const { return listenFd_ >= 0; }
    std::size_t connectionCount() const { return connections_.size(); }
    // Body bytes received so far by the connections still reading one.
    std::size_t bodyBytesInProgress() const;

    // The part of a peer's address that names its host: an IPv4 address
    // whole, an IPv6 one by its /64 prefix.
    static Address hostOf(const Address& address);

    // Tells loopback peers apart by their owner; without it all loopback
    // peers are one host. Keeps a reference to it.
    void setPeerOwners(std::shared_ptr<const PeerOwners> owners);

private:
    struct Connection {
        int fd = -1;
        bool loopback = false;
        Address address{};
        // The owner of a loopback peer, when known.
        std::optional<std::uint32_t> owner;
        std::string remoteAddress;
        MainQueue::TaskId watch = 0;
        MainQueue::TaskId deadline = 0;
        // When the lifetime ends (uptime).
        double cutAt = 0;
        MainQueue::TaskId headDeadline = 0;
        // When the head was read (uptime), to rank bodies by their pace.
        double headReadAt = 0;
        // When it last sent anything, or was accepted (uptime).
        double heardAt = 0;
        HTTPRequestReader reader;
        // The reply not yet taken by the kernel: head, then body.
        std::string head;
        HTTPResponse reply;
        std::size_t sent = 0;
        bool replying = false;
        // What the request's `waiting` watches: dropped with the reply or the
        // connection.
        std::shared_ptr<const void> waiting;
        // What the handler left to answer the request at once, and whether
        // it was asked to: its place then counts as free.
        std::shared_ptr<std::function<void()>> answerNow;
        bool hurried = false;
    };
    // A host as the limits count it: its address (an IPv6 one by its /64)
    // and, on loopback, the owner of the peer.
    using HostKey = std::pair<Address, std::int64_t>;
    static HostKey keyOf(const Connection& connection);
    static HostKey keyOf(const Address& address, std::optional<std::uint32_t> owner);

    void closeListener();
    void acceptPending();
    // Whether a newcomer from `address` may have a place, making one when the
    // table is full and a connection can give up its own.
    bool makeRoom(const Address& address, std::optional<std::uint32_t> owner);
    // Asks a held reply that only waits for news to be given now; whether
    // there was one.
    bool hurryOne(const std::map<HostKey, std::size_t>& perHost);
    void onReadable(std::uint64_t id);
    // Ends a connection before its request is answered: a body still
    // arriving hears tooSlowStatus, anything else nothing.
    void cutOff(std::uint64_t id);
    void onWritable(std::uint64_t id);
    void respond(std::uint64_t id, HTTPResponse response);
    void flush(std::uint64_t id);
    // Ends a connection. With `Finish::graceful` the reply has gone out: drop
    // what the peer sent beyond the request and send FIN before closing, so
    // the close does not turn into a reset that could destroy the reply.
    enum class Finish { graceful, abort };
    void drop(std::uint64_t id, Finish how);
    void fail(int errnoValue);
    friend struct test::HTTPServerFaultInjection;

    MainQueue& queue_;
    const Clock& clock_;
    DeferredHandler handler_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    MainQueue::TaskId listenWatch_ = 0;
    MainQueue::TaskId acceptRetry_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::vector<char> readBuffer_;
    std::shared_ptr<const PeerOwners> peerOwners_;
    // When each host last lost a place to a newcomer (uptime).
    std::map<HostKey, double> lostPlaceAt_;
    // Tasks posted to the queue cannot be cancelled; they check this first.
    std::shared_ptr<HTTPServer*> alive_;
};

}  // namespace vel
