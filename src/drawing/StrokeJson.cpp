#include "drawing/StrokeJson.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vel::strokejson {

void appendNumber(std::string& out, double value) {
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    bool integral = true;
    for (char* p = buffer; p != result.ptr; ++p)
        if (*p == '.' || *p == 'e') integral = false;
    if (integral) out.append(".0");
}

namespace {

const char kHex[] = "0123456789abcdef";

bool needsCare(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

}  // namespace

void appendString(std::string& out, std::string_view value) {
    out.push_back('"');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t run = i;
        while (run < length && !needsCare(bytes[run])) ++run;
        out.append(value.data() + i, static_cast<std::size_t>(run - i));
        i = run;
        if (i >= length) break;
        unsigned char c = bytes[i];
        if (c >= 0x80) {
            std::int32_t start = i;
            UChar32 cp;
            U8_NEXT(bytes, i, length, cp);
            if (cp < 0)
                out.append("\xEF\xBF\xBD");
            else
                out.append(value.data() + start, static_cast<std::size_t>(i - start));
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out.push_back('"');
}

namespace {

bool finite(const std::optional<double>& value) {
    return !value || std::isfinite(*value);
}

void appendKey(std::string& out, const char* key) {
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

void appendBool(std::string& out, bool value) {
    out.append(value ? "true" : "false");
}

}  // namespace

bool encodable(const InkStroke& stroke) {
    if (!std::isfinite(stroke.width) || !finite(stroke.smoothing) || !finite(stroke.fontSize) ||
        !finite(stroke.expiresAt))
        return false;
    for (const auto& p : stroke.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.pressure)) return false;
    return true;
}

bool appendStroke(std::string& out, const InkStroke& s) {
    if (!encodable(s)) return false;
    // Keys in the order json::dump writes them (sorted), so both texts match.
    out.push_back('{');
    if (s.bold) {
        appendKey(out, "bold");
        appendBool(out, *s.bold);
        out.push_back(',');
    }
    appendKey(out, "color");
    appendString(out, s.color);
    if (s.expiresAt) {
        out.append(",\"expiresAt\":");
        appendNumber(out, *s.expiresAt);
    }
    if (s.fontName) {
        out.append(",\"fontName\":");
        appendString(out, *s.fontName);
    }
    if (s.fontSize) {
        out.append(",\"fontSize\":");
        appendNumber(out, *s.fontSize);
    }
    out.append(",\"id\":");
    appendString(out, s.id);
    if (s.italic) {
        out.append(",\"italic\":");
        appendBool(out, *s.italic);
    }
    out.append(",\"points\":[");
    bool first = true;
    for (const auto& p : s.points) {
        if (!first) out.push_back(',');
        first = false;
        out.append("{\"pressure\":");
        appendNumber(out, p.pressure);
        out.append(",\"x\":");
        appendNumber(out, p.x);
        out.append(",\"y\":");
        appendNumber(out, p.y);
        out.push_back('}');
    }
    out.push_back(']');
    if (s.smooth) {
        out.append(",\"smooth\":");
        appendBool(out, *s.smooth);
    }
    if (s.smoothing) {
        out.append(",\"smoothing\":");
        appendNumber(out, *s.smoothing);
    }
    if (s.text) {
        out.append(",\"text\":");
        appendString(out, *s.text);
    }
    out.append(",\"tool\":");
    appendString(out, s.tool);
    if (s.underline) {
        out.append(",\"underline\":");
        appendBool(out, *s.underline);
    }
    out.append(",\"width\":");
    appendNumber(out, s.width);
    out.push_back('}');
    return true;
}

}  // namespace vel::strokejson
