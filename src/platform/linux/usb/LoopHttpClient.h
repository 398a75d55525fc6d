#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Crypto.h"
#include "base/MainQueue.h"

namespace vel {

// A small HTTP/1.1 client for one server on the loopback address, driven by
// the main loop: one request at a time, the connection kept alive between
// requests when the server allows it, a total time-out per request. Main
// thread only.
class LoopHttpClient {
public:
    struct Response {
        int status = 0;
        Bytes body;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    using Done = std::function<void(std::optional<Response>)>;

    // Larger answers are refused rather than held in memory.
    static constexpr std::size_t headLimit = 64 * 1024;
    static constexpr std::size_t bodyLimit = 64 * 1024 * 1024;

    LoopHttpClient(MainQueue& queue, std::uint16_t port, double timeoutSeconds);
    // Drops the connection; a request under way is never answered.
    ~LoopHttpClient();
    LoopHttpClient(const LoopHttpClient&) = delete;
    LoopHttpClient& operator=(const LoopHttpClient&) = delete;

    // POSTs the body; `done` runs on the main loop with the answer, or
    // nullopt for no answer (refused, cut, malformed, too large, timed out,
    // a header value that is not printable ASCII, or another request still
    // under way).
    void post(const std::string& path, const Headers& headers, const std::string& body, Done done);

    bool busy() const { return static_cast<bool>(done_); }
    // Connections opened so far, for the keep-alive check.
    std::size_t connectionsOpened() const { return opened_; }

private:
    enum class Stage { connecting, sending, receiving };

    bool open();
    void closeConnection();
    void onReady(unsigned events);
    void sendMore();
    void receiveMore();
    // Reads as much of the response as the buffer holds; true when it is
    // complete.
    bool parse();
    // Its steps. The head once it is all here, past any interim answers:
    // false while it is not, or when it is broken (the status then -1).
    bool readHead();
    // The header lines after the status line; false for one that breaks
    // the answer.
    bool readHeaderFields(std::string_view fields);
    // The chunks of a chunked body as far as they have come; true once the
    // last one and the trailer are in.
    bool readChunks();
    void finish(std::optional<Response> response);
    // The kept connection failed before any byte of the answer came: the
    // server had closed it while idle, so the request goes again on a new
    // one.
    bool retryFresh();

    MainQueue& queue_;
    const std::uint16_t port_;
    const double timeout_;
    int fd_ = -1;
    MainQueue::TaskId watch_ = 0;
    MainQueue::TaskId timer_ = 0;
    Stage stage_ = Stage::connecting;
    bool reused_ = false;
    bool keepAlive_ = false;
    std::size_t opened_ = 0;

    std::string request_;
    std::size_t sent_ = 0;
    std::string received_;
    Done done_;

    // The response being read.
    bool headRead_ = false;
    int status_ = 0;
    std::optional<std::size_t> contentLength_;
    bool chunked_ = false;
    bool closeAfter_ = false;
    std::size_t bodyStart_ = 0;
    std::string body_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
