#include "connections/lan/LANJson.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vel::lan {

namespace {

// Index of the quote that closes the string opened just before `from`, or
// npos. Strings make up nearly all of a large request (the base64 of images),
// so they are skipped with memchr rather than byte by byte.
std::size_t closingQuote(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
        if (!hit) return std::string_view::npos;
        std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        from = quote + 1;
    }
    return std::string_view::npos;
}

bool withinDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            i = closingQuote(text, i + 1);
            if (i == std::string_view::npos) return true;  // unterminated: the parser refuses it
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Iterative, so a deep value (built by a handler, not parsed) cannot exhaust
// the stack here either.
bool allFinite(const Json& root, std::size_t limit) {
    std::vector<std::pair<const Json*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>())) return false;
        if (value->is_structured()) {
            if (depth > limit) return false;
            for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
        }
    }
    return true;
}

}  // namespace

std::optional<Json> parseUntrusted(std::string_view text) {
    if (!withinDepth(text, maximumJsonDepth)) return std::nullopt;
    return json::parse(text);
}

bool mayBeSmallObject(std::string_view text, std::size_t itemLimit) {
    std::size_t start = 0;
    while (start < text.size() && isJsonSpace(text[start])) ++start;
    if (start == text.size() || text[start] != '{') return false;
    // Every key and every value but the outermost object follows one of
    // these four, so counting them bounds what the parser would build.
    std::size_t items = 0;
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = closingQuote(text, i + 1);
            if (i == std::string_view::npos) return true;  // unterminated: the parser refuses it
        } else if (c == '{' || c == '[' || c == ',' || c == ':') {
            if (++items > itemLimit) return false;
        }
    }
    return true;
}

std::optional<std::string_view> topLevelString(std::string_view text, std::string_view key) {
    std::optional<std::string_view> found;
    std::size_t depth = 0;
    // Where in a member of the outermost object the scan is.
    enum class At { key, colon, value, after } at = At::key;
    bool ours = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isJsonSpace(c)) continue;
        if (c == '"') {
            const std::size_t end = closingQuote(text, i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            if (depth == 1) {
                const std::string_view inside = text.substr(i + 1, end - i - 1);
                if (at == At::key) {
                    ours = inside == key;
                    at = At::colon;
                } else if (at == At::value) {
                    if (ours) found = inside;
                    at = At::after;
                }
            }
            i = end;
            continue;
        }
        if (c == '{' || c == '[') {
            if (depth == 0 && c != '{') return std::nullopt;
            if (depth == 1 && at == At::value) {
                if (ours) found.reset();
                at = At::after;
            }
            ++depth;
            continue;
        }
        if (c == '}' || c == ']') {
            if (depth == 0) return std::nullopt;
            --depth;
            continue;
        }
        if (depth != 1) continue;
        if (c == ':' && at == At::colon) {
            at = At::value;
        } else if (c == ',') {
            at = At::key;
            ours = false;
        } else if (at == At::value) {
            // A number, true, false or null.
            if (ours) found.reset();
            at = At::after;
        }
    }
    return found;
}

std::string collapseSpace(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t end = closingQuote(text, i + 1);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            out.append(text.substr(i, stop - i));
            i = stop;
        } else if (isJsonSpace(c)) {
            out.push_back(' ');
            while (i < text.size() && isJsonSpace(text[i])) ++i;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

std::optional<std::string> dumpStrict(const Json& value) {
    if (!allFinite(value, maximumJsonDepth)) return std::nullopt;
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace vel::lan
