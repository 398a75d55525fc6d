#include "connections/lan/LANPairing.h"

#include <array>
#include <cstdint>
#include <vector>

#include "connections/lan/Base64.h"
#include "connections/lan/P256Key.h"
#include "connections/protocol/Wire.h"

namespace vel {
namespace {

constexpr std::string_view linkPath = "/controller/";
constexpr std::string_view endpointSuffix = wire::route::secure;

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// Characters of a path segment, query or fragment, or of user information,
// checked with their percent escapes (a "%" needs two hex digits after it).
bool validComponent(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@') continue;
        if (extra.find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

// The parts of an absolute URL under the generic syntax, unchanged (no case
// folding, no percent-decoding), so that later rules compare exact texts.
// Host names must be plain: a percent-escaped host is refused rather than
// guessed at, because the host decides where a device sends its token.
struct Url {
    std::string_view scheme;
    bool hasAuthority = false;
    bool hasUserInfo = false;
    std::string_view host;
    bool hasPort = false;
    std::string_view port;
    std::string_view path;
    bool hasQuery = false;
    std::string_view query;
    bool hasFragment = false;
    std::string_view fragment;
};

bool validHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        // An IPv6 literal; the future-format "[v...]" is not accepted.
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isHex(c) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : host) {
        if (!isUnreserved(c) && !isSubDelim(c)) return false;
    }
    return true;
}

std::optional<Url> parseUrl(std::string_view text) {
    Url url;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    url.scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.hasFragment = true;
        url.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        if (!validComponent(url.fragment, "/?")) return std::nullopt;
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.hasQuery = true;
        url.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
        if (!validComponent(url.query, "/?")) return std::nullopt;
    }
    if (rest.starts_with("//")) {
        url.hasAuthority = true;
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            url.hasUserInfo = true;
            if (!validComponent(authority.substr(0, at), "")) return std::nullopt;
            authority = authority.substr(at + 1);
        }
        // The port follows the last ":" that is not inside an IPv6 literal.
        const std::size_t bracket = authority.rfind(']');
        const std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            url.hasPort = true;
            url.port = authority.substr(portColon + 1);
            authority = authority.substr(0, portColon);
            if (url.port.size() > 5) return std::nullopt;
            unsigned value = 0;
            for (char c : url.port) {
                if (!isDigit(c)) return std::nullopt;
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            if (value > 65535) return std::nullopt;
        }
        if (!validHost(authority)) return std::nullopt;
        url.host = authority;
    }
    if (!validComponent(rest, "/")) return std::nullopt;
    url.path = rest;
    return url;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

// Items of a query: split at every "&" (an empty piece is an item with an
// empty name), then at the first "="; both halves percent-decoded. "+" is
// not a space here, which is why links escape it.
std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = query.find('&', start);
        const std::string_view piece = query.substr(start, amp == std::string_view::npos ? query.npos : amp - start);
        QueryItem item;
        const std::size_t eq = piece.find('=');
        auto name = percentDecode(piece.substr(0, eq));
        if (!name || !validUtf8(*name)) return std::nullopt;
        item.name = std::move(*name);
        if (eq != std::string_view::npos) {
            auto value = percentDecode(piece.substr(eq + 1));
            if (!value || !validUtf8(*value)) return std::nullopt;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return items;
}

std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        if (isUnreserved(c)) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

// A browser reads a host whose last label is a number (decimal, or 0x and hex
// digits) as an IPv4 address in one of its spellings: 127.0.0.1, 2130706433,
// 0x7f.1. Such a host is an address, whatever it looks like.
bool endsInANumber(std::string_view host) {
    const std::size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.starts_with("0x")) {
        last.remove_prefix(2);
        for (char c : last)
            if (!isHex(c)) return false;
        return true;
    }
    for (char c : last)
        if (!isDigit(c)) return false;
    return true;
}

// A DNS name in lower case: labels of 1 to 63 letters, digits and hyphens,
// none beginning or ending with a hyphen, 253 characters in all, and not an
// address. The origin decides where browsers may call the computer from, so
// nothing a browser would read otherwise is let through.
bool validOriginHost(std::string_view host) {
    constexpr std::size_t nameLimit = 253;
    constexpr std::size_t labelLimit = 63;
    if (host.empty() || host.size() > nameLimit) return false;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > labelLimit || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!(c >= 'a' && c <= 'z') && !isDigit(c) && c != '-') return false;
        start = end + 1;
    }
    return !endsInANumber(host);
}

}  // namespace

std::optional<ControllerOrigins> ControllerOrigins::fromSettings(std::string_view controller, std::string_view other) {
    constexpr std::string_view prefix = "https://";
    for (std::string_view origin : {controller, other}) {
        if (!origin.starts_with(prefix) || !validOriginHost(origin.substr(prefix.size()))) return std::nullopt;
    }
    if (controller == other) return std::nullopt;
    return ControllerOrigins{std::string(controller), std::string(other)};
}

const ControllerOrigins& LANPairing::controllerOrigins() {
    static const ControllerOrigins defaults;
    return defaults;
}

std::string LANPairing::link(std::string_view address, std::string_view token, std::string_view hostKey,
                             const ControllerOrigins& origins, std::uint16_t endpointPort) {
    std::string endpoint = "http://";
    endpoint += address;
    endpoint += ":" + std::to_string(endpointPort);
    std::string query =
        "endpoint=" + percentEncode(endpoint) + "&token=" + percentEncode(token) + "&key=" + percentEncode(hostKey);
    // Form decoders (the controller page's among them) read "+" as a space.
    for (std::size_t at = query.find('+'); at != std::string::npos; at = query.find('+', at + 3)) {
        query.replace(at, 1, "%2B");
    }
    return origins.controller + std::string(linkPath) + "#" + query;
}

std::optional<LANPairing> LANPairing::parse(std::string_view link, const ControllerOrigins& origins,
                                            std::uint16_t endpointPort) {
    const auto url = parseUrl(link);
    if (!url || !url->hasAuthority) return std::nullopt;
    if (url->scheme != "https") return std::nullopt;
    if (!origins.contains("https://" + std::string(url->host))) return std::nullopt;
    if (url->hasPort || url->hasUserInfo) return std::nullopt;
    if (url->path != linkPath) return std::nullopt;
    if (url->hasQuery) return std::nullopt;
    if (!url->hasFragment) return std::nullopt;

    const auto items = queryItems(url->fragment);
    if (!items || items->size() != 3) return std::nullopt;
    const QueryItem* endpointItem = nullptr;
    const QueryItem* tokenItem = nullptr;
    const QueryItem* keyItem = nullptr;
    for (const auto& item : *items) {
        const QueryItem** slot = item.name == "endpoint" ? &endpointItem
                                 : item.name == "token"  ? &tokenItem
                                 : item.name == "key"    ? &keyItem
                                                         : nullptr;
        if (!slot || *slot) return std::nullopt;
        *slot = &item;
    }

    LANPairing pairing;
    {
        if (!endpointItem->value) return std::nullopt;
        const std::string& value = *endpointItem->value;
        const auto endpoint = parseUrl(value);
        if (!endpoint || !endpoint->hasAuthority || endpoint->scheme != "http") return std::nullopt;
        // Compared as text, so "049217" is refused and the endpoint stays the
        // one text every builder writes.
        if (!endpoint->hasPort || endpoint->port != std::to_string(endpointPort)) return std::nullopt;
        if (endpoint->hasUserInfo || endpoint->hasQuery || endpoint->hasFragment || !endpoint->path.empty()) {
            return std::nullopt;
        }
        if (!privateHost(endpoint->host)) return std::nullopt;
        pairing.endpoint = value + std::string(endpointSuffix);
        if (!parseUrl(pairing.endpoint)) return std::nullopt;
        pairing.host = std::string(endpoint->host);
    }
    {
        if (!tokenItem->value || tokenItem->value->size() != 32) return std::nullopt;
        for (char c : *tokenItem->value) {
            if (!isHex(c)) return std::nullopt;
        }
        pairing.token = *tokenItem->value;
    }
    {
        if (!keyItem->value) return std::nullopt;
        const auto bytes = base64::decode(*keyItem->value);
        if (!bytes || !P256Key::isValidPublicKey(*bytes)) return std::nullopt;
        pairing.hostPublic = *keyItem->value;
    }
    return pairing;
}

bool LANPairing::privateHost(std::string_view host) {
    if (host.ends_with(".local") && host.find(':') == std::string_view::npos) return true;

    std::array<unsigned, 4> octets{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (count == 4 || piece.empty() || piece.size() > 3) return false;
        // A leading zero is refused: browsers and inet_aton read "010" as
        // octal 8, so the address checked here would not be the one dialled.
        if (piece.size() > 1 && piece[0] == '0') return false;
        unsigned value = 0;
        for (char c : piece) {
            if (!isDigit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return false;
        octets[count++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 4) return false;
    const unsigned a = octets[0];
    const unsigned b = octets[1];
    return a == 10 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace vel
