#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/Crypto.h"
#include "base/Json.h"

namespace vel {

// One reply, built by the handler.
struct HTTPResponse {
    int status = 200;
    std::string type = "application/json";
    Bytes data;
    // Written after the fixed protective headers. A pair whose name or value
    // holds CR or LF is dropped rather than let it split the head.
    std::map<std::string, std::string> headers;

    // The compact JSON text of `value`; "{}" when it cannot be written (a
    // number that is not finite, a string that is not UTF-8), so a reply never
    // carries half a document.
    static HTTPResponse json(const Json& value, int status = 200);
    // {"error": text} with the given status: the shape of every error reply.
    static HTTPResponse error(int status, std::string_view text);

    // The status line and header section, ending with the blank line.
    std::string head() const;
};

}  // namespace vel
