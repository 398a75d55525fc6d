#include "slides/SlidesPage.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace vel {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters an address may hold as it is (RFC 3986: unreserved, reserved
// and the percent sign); spaces, controls and anything beyond ASCII make the
// address unparsable rather than being guessed at.
bool isAddressCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
    return others.find(c) != std::string_view::npos;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// An optional sign and digits that fit a signed 64-bit integer.
bool isDecimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty()) return false;
    for (char c : digits)
        if (!isDigit(c)) return false;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool isIdentifier(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '_') return false;
    return true;
}

std::optional<bool> presentingKind(std::string_view kind) {
    struct Kind {
        std::string_view name;
        bool presenting;
    };
    constexpr std::array<Kind, 6> kinds{{{"edit", false},
                                         {"present", true},
                                         {"localpresent", true},
                                         {"preview", true},
                                         {"embed", true},
                                         {"pub", true}}};
    for (const Kind& k : kinds)
        if (k.name == kind) return k.presenting;
    return std::nullopt;
}

}  // namespace

std::optional<SlidesPage> SlidesPage::parse(std::string_view address) {
    if (address.empty() || address.size() > maxAddressLength) return std::nullopt;
    for (char c : address)
        if (!isAddressCharacter(c)) return std::nullopt;

    // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = address.substr(0, colon);
    if (!isAlpha(scheme.front())) return std::nullopt;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    if (scheme != "https") return std::nullopt;

    std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;  // no host without an authority
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // Any user information, even an empty one, is refused.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view hostPart = authority;
    if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        hostPart = authority.substr(0, portColon);
        const std::string_view port = authority.substr(portColon + 1);
        if (!port.empty()) {
            for (char c : port)
                if (!isDigit(c)) return std::nullopt;
            std::size_t start = port.find_first_not_of('0');
            const std::string_view digits = start == std::string_view::npos ? "0" : port.substr(start);
            if (digits != "443") return std::nullopt;
        }
    }
    if (hostPart != host) return std::nullopt;

    const std::string_view rawPath = rest.substr(0, rest.find_first_of("?#"));
    const std::optional<std::string> path = percentDecoded(rawPath);
    if (!path) return std::nullopt;

    std::vector<std::string_view> pieces;
    std::string_view remaining = *path;
    while (!remaining.empty()) {
        const std::size_t slash = remaining.find('/');
        const std::string_view piece = remaining.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        remaining.remove_prefix(slash + 1);
    }

    if (pieces.size() < 4 || pieces[0] != "presentation") return std::nullopt;
    std::size_t d = 1;
    if (pieces[1] == "u") {
        if (pieces.size() < 6 || !isDecimalInteger(pieces[2])) return std::nullopt;
        d = 3;
    }
    if (pieces[d] != "d") return std::nullopt;
    const bool published = d + 1 < pieces.size() && pieces[d + 1] == "e";
    const std::size_t id = published ? d + 2 : d + 1;
    if (pieces.size() != id + 2) return std::nullopt;
    if (!isIdentifier(pieces[id])) return std::nullopt;
    const std::optional<bool> presenting = presentingKind(pieces[id + 1]);
    if (!presenting) return std::nullopt;

    SlidesPage page;
    page.document = "presentation/d/";
    if (published) page.document += "e/";
    page.document += pieces[id];
    page.presenting = *presenting;
    return page;
}

std::optional<SlidesPage> SlidesPage::resolve(const std::optional<std::string>& documentURL,
                                              const std::optional<std::string>& focusedURL) {
    if (!documentURL || !focusedURL) return std::nullopt;
    const std::optional<SlidesPage> window = parse(*documentURL);
    std::optional<SlidesPage> focused = parse(*focusedURL);
    if (!window || !focused || window->document != focused->document) return std::nullopt;
    return focused;
}

}  // namespace vel
