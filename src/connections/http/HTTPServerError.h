#pragma once

#include <stdexcept>
#include <string_view>

namespace vel {

// Why the listener could not be started, or failed later.
enum class HTTPServerError {
    alreadyRunning,  // the port is taken, most likely by another copy
    unavailable,     // anything else
};

// The one sentence the presenter sees for each case.
std::string_view userText(HTTPServerError error);

// Maps an errno from socket(), bind(), listen() or accept() to the case.
HTTPServerError serverErrorFromErrno(int errnoValue);

class HTTPServerFailure : public std::runtime_error {
public:
    explicit HTTPServerFailure(HTTPServerError error);
    HTTPServerError error() const { return error_; }

private:
    HTTPServerError error_;
};

}  // namespace vel
