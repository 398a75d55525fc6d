#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The path and query of a request target, read the way a URL parser reads
// "http://localhost" followed by the target. Strict RFC 3986: a character
// outside the URI grammar, a broken percent escape or a decoded component that
// is not UTF-8 makes the whole target unreadable, and then both stay empty.
struct HTTPTarget {
    std::string path;
    std::map<std::string, std::string> query;

    static HTTPTarget parse(std::string_view target);
    // A target that names a path of this server and nothing else: it starts
    // with one "/". Anything else runs into the authority ("@host", ":port"),
    // and "//host/..." is a reference to another server; both are nullopt.
    static std::optional<HTTPTarget> parsePath(std::string_view target);
};

// %XX escapes decoded to bytes; nullopt for a malformed escape or a result
// that is not valid UTF-8. "+" stays "+": only forms decode it as a space.
std::optional<std::string> percentDecode(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace vel
