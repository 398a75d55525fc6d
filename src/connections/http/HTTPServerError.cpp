#include "connections/http/HTTPServerError.h"

#include <cerrno>
#include <string>

namespace vel {

std::string_view userText(HTTPServerError error) {
    switch (error) {
        case HTTPServerError::alreadyRunning:
            return "Another copy of Vellora is already running. Quit it, then reopen Vellora.";
        case HTTPServerError::unavailable:
            return "Vellora can't accept connections from your devices. Quit and reopen Vellora.";
    }
    return "Vellora can't accept connections from your devices. Quit and reopen Vellora.";
}

HTTPServerError serverErrorFromErrno(int errnoValue) {
    // Compared by name: the number differs between systems (98 here, 48 on BSDs).
    return errnoValue == EADDRINUSE ? HTTPServerError::alreadyRunning : HTTPServerError::unavailable;
}

HTTPServerFailure::HTTPServerFailure(HTTPServerError error)
    : std::runtime_error(std::string(userText(error))), error_(error) {}

}  // namespace vel
