#include "connections/http/HTTPResponse.h"

#include <cmath>
#include <cstring>

namespace vel {
namespace {

bool writable(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            if (!writable(element)) return false;
    }
    return true;
}

bool safeHeaderText(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

HTTPResponse HTTPResponse::json(const Json& value, int status) {
    HTTPResponse response;
    response.status = status;
    std::string text = "{}";
    if (writable(value)) {
        try {
            // Strict: invalid UTF-8 throws instead of being silently replaced.
            text = value.dump();
        } catch (const Json::exception&) {
            text = "{}";
        }
    }
    response.data = toBytes(text);
    return response;
}

HTTPResponse HTTPResponse::error(int status, std::string_view text) {
    return json(Json{{"error", std::string(text)}}, status);
}

std::string HTTPResponse::head() const {
    std::string out;
    out.reserve(256);
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += " Response\r\nContent-Type: ";
    out += type;
    out += "\r\nContent-Length: ";
    out += std::to_string(bodySize());
    out +=
        "\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Referrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : headers) {
        if (!safeHeaderText(name) || !safeHeaderText(value)) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    return out;
}

std::size_t HTTPResponse::bodySize() const {
    std::size_t size = 0;
    forEachBodyPiece([&size](std::string_view piece) { size += piece.size(); });
    return size;
}

Bytes HTTPResponse::body() const {
    Bytes out(bodySize());
    std::size_t at = 0;
    forEachBodyPiece([&](std::string_view piece) {
        std::memcpy(out.data() + at, piece.data(), piece.size());
        at += piece.size();
    });
    return out;
}

}  // namespace vel
