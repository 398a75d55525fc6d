#include "connections/http/HTTPTarget.h"

#include <cstdint>

namespace vel {
namespace {

constexpr std::string_view prefix = "http://localhost";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
           c == ';' || c == '=';
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every character is one of `extra`, unreserved, a sub-delimiter or the start
// of a well-formed percent escape.
bool conforms(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || hexValue(static_cast<unsigned char>(text[i + 1])) < 0 ||
                hexValue(static_cast<unsigned char>(text[i + 2])) < 0)
                return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.find(static_cast<char>(c)) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

bool validAuthority(std::string_view authority) {
    std::string_view hostPort = authority;
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        if (!conforms(authority.substr(0, at), ":")) return false;
        hostPort = authority.substr(at + 1);
    }
    std::string_view port;
    if (!hostPort.empty() && hostPort.front() == '[') {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        for (char c : hostPort.substr(1, close - 1))
            if (hexValue(static_cast<unsigned char>(c)) < 0 && c != ':' && c != '.') return false;
        auto rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else {
        auto colon = hostPort.find(':');
        if (colon != std::string_view::npos) {
            port = hostPort.substr(colon + 1);
            hostPort = hostPort.substr(0, colon);
        }
        if (!conforms(hostPort, "")) return false;
    }
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(static_cast<unsigned char>(text[i + 1]));
        const int lo = hexValue(static_cast<unsigned char>(text[i + 2]));
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

HTTPTarget HTTPTarget::parse(std::string_view target) {
    // The target is read as the tail of an absolute URL, so a target that does
    // not start with "/" runs into the authority ("@host", ":port") exactly as
    // it would for any URL parser given the same text.
    std::string url;
    url.reserve(prefix.size() + target.size());
    url += prefix;
    url += target;
    std::string_view rest(url);
    rest.remove_prefix(std::string_view("http://").size());

    const auto authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    std::string_view fragment;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::string_view rawQuery;
    bool hasQuery = false;
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        rawQuery = rest.substr(question + 1);
        rest = rest.substr(0, question);
        hasQuery = true;
    }
    const std::string_view rawPath = rest;

    if (!validAuthority(authority) || !conforms(rawPath, ":@/") || !conforms(rawQuery, ":@/?") ||
        !conforms(fragment, ":@/?"))
        return {};

    HTTPTarget out;
    auto path = percentDecode(rawPath);
    if (!path) return {};
    out.path = std::move(*path);

    if (hasQuery) {
        std::size_t start = 0;
        while (start <= rawQuery.size()) {
            auto end = rawQuery.find('&', start);
            if (end == std::string_view::npos) end = rawQuery.size();
            const std::string_view item = rawQuery.substr(start, end - start);
            const auto equals = item.find('=');
            auto name = percentDecode(item.substr(0, equals));
            if (!name) return {};
            if (equals == std::string_view::npos) {
                out.query.erase(*name);
            } else {
                auto value = percentDecode(item.substr(equals + 1));
                if (!value) return {};
                out.query[std::move(*name)] = std::move(*value);
            }
            start = end + 1;
        }
    }
    return out;
}

std::optional<HTTPTarget> HTTPTarget::parsePath(std::string_view target) {
    if (!target.starts_with("/") || target.starts_with("//")) return std::nullopt;
    return parse(target);
}

}  // namespace vel
