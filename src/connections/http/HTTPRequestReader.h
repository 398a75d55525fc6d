#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connections/http/HTTPRequest.h"
#include "connections/http/HTTPResponse.h"

namespace vel {

// Why a request is answered with an error instead of reaching the handler.
enum class HTTPRefusal {
    headerTooLarge,    // 431
    badRequest,        // 400, a head that is not UTF-8, or a request line not method, target and version
    badContentLength,  // 400, Transfer-Encoding, a second length, or a length that is not digits up to 7,900,000
};

// The error reply for a refusal, with its status and its fixed text.
HTTPResponse refusalReply(HTTPRefusal refusal);

// Reads one request from bytes as they arrive, with no I/O of its own.
//
// Every decision is taken at the first byte that settles it, so the outcome
// depends only on the byte stream and never on how the network cut it into
// reads: the header limit counts bytes received, not the size of the read
// that happened to carry the blank line.
class HTTPRequestReader {
public:
    // A header section whose blank line has not arrived within this many
    // bytes is refused.
    static constexpr std::size_t maxHeaderBytes = 16'384;
    static constexpr std::int64_t maxContentLength = 7'900'000;
    // Memory bound of one connection. The reader stops taking bytes once the
    // request is complete, so the two limits above keep it under this.
    static constexpr std::size_t maxRequestBytes = 8'000'000;
    static_assert(maxHeaderBytes + 1 + maxContentLength <= maxRequestBytes);

    enum class State { reading, complete, refused };

    // Takes the next bytes of the stream. Once the state is no longer
    // `reading`, further bytes are ignored: no pipelining.
    State append(std::string_view bytes);

    State state() const { return state_; }
    // Whether the head has been read whole: from here on the request is
    // either refused or waiting for nothing but its body.
    bool headRead() const { return inBody_ || state_ == State::refused; }
    // Meaningful once the state is `refused`.
    HTTPRefusal refusal() const { return refusal_; }
    // The request once the state is `complete` (loopback is left to the caller).
    HTTPRequest& request() { return request_; }

private:
    State refuse(HTTPRefusal refusal);
    State readHeader();
    State parseHeader(std::string_view text);
    State takeBody(std::string_view bytes);

    State state_ = State::reading;
    HTTPRefusal refusal_ = HTTPRefusal::badRequest;
    std::string buffer_;        // bytes up to and just past the blank line
    std::size_t scanned_ = 0;   // where the search for the blank line resumes
    std::size_t received_ = 0;  // every byte taken so far
    std::size_t contentLength_ = 0;
    bool inBody_ = false;
    HTTPRequest request_;
};

}  // namespace vel
