#include "drawing/StrokeJson.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vel::strokejson {

namespace {

constexpr std::uint64_t kPow10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

// GCC and Clang provide 128-bit integers on every 64-bit target we build for.
__extension__ typedef unsigned __int128 u128;

// Shortest decimal digits that read back to `value`, for 2^-9 <= |value| < 2^49
// (every coordinate, width, size and Unix time the model holds). Exact integer
// arithmetic: with the value scaled to 17-18 digits, the halfway points to its
// neighbours fit in 128 bits, so the candidates are an integer interval from
// which trailing digits are dropped while a multiple of ten remains inside.
// Returns false outside that range.
bool appendShortest(std::string& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((1ull << 52) - 1);
    if (biased == 0) {
        if (fraction != 0) return false;
        out.append(negative ? "-0.0" : "0.0");
        return true;
    }
    const int binaryExponent = biased - 1023;
    if (binaryExponent < -9 || binaryExponent > 48) return false;

    const std::uint64_t m = fraction | (1ull << 52);
    const int shift = 52 - binaryExponent + 2;  // value = 4m / 2^shift
    const bool lowerGapIsSmaller = fraction == 0;
    const bool acceptBounds = (m & 1) == 0;  // round-half-even reading lands on an even m
    // floor(log10(2^e)) for |e| < 1650.
    const int decimalEstimate = (binaryExponent * 78913) >> 18;
    const int q = 16 - decimalEstimate;  // value * 10^q lies in [1e16, 1e18)
    const u128 scale = kPow10[q];
    const u128 mask = (u128(1) << shift) - 1;

    const u128 upper = u128(4 * m + 2) * scale;
    const u128 lower = u128(4 * m - (lowerGapIsSmaller ? 1 : 2)) * scale;
    const u128 exact = u128(4 * m) * scale;

    std::uint64_t high = static_cast<std::uint64_t>(upper >> shift);
    if (!acceptBounds && (upper & mask) == 0) --high;
    std::uint64_t low = static_cast<std::uint64_t>(lower >> shift);
    if ((lower & mask) != 0 || !acceptBounds) ++low;
    // Just above a power of two the interval can be narrower than one unit.
    if (low > high) return false;

    int dropped = 0;
    for (;;) {
        const std::uint64_t a = (low + 9) / 10;
        const std::uint64_t b = high / 10;
        if (a > b) break;
        low = a;
        high = b;
        ++dropped;
    }
    // The candidate nearest the exact value (ties to even).
    const std::uint64_t whole = static_cast<std::uint64_t>(exact >> shift);
    const u128 rest = exact & mask;
    const std::uint64_t unit = kPow10[dropped];
    std::uint64_t digits = whole / unit;
    const std::uint64_t remainder = whole % unit;
    const u128 twiceRest = (u128(remainder) << (shift + 1)) + (rest << 1);
    const u128 full = u128(unit) << shift;
    if (twiceRest > full || (twiceRest == full && (digits & 1))) ++digits;
    digits = std::clamp(digits, low, high);
    while (digits % 10 == 0) {
        digits /= 10;
        ++dropped;
    }

    char text[24];
    int length = 0;
    for (std::uint64_t d = digits; d; d /= 10) text[23 - length++] = static_cast<char>('0' + d % 10);
    const char* first = text + 24 - length;
    // Position of the decimal point relative to the first digit.
    const int point = length + dropped - q;

    if (negative) out.push_back('-');
    if (point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(first, static_cast<std::size_t>(length));
    } else if (point >= length) {
        out.append(first, static_cast<std::size_t>(length));
        out.append(static_cast<std::size_t>(point - length), '0');
        out.append(".0");
    } else {
        out.append(first, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(first + point, static_cast<std::size_t>(length - point));
    }
    return true;
}

}  // namespace

void appendNumber(std::string& out, double value) {
    if (appendShortest(out, value)) return;
    // Tiny, huge and subnormal values: rare enough to take the general path.
    out.append(json::dump(Json(value)));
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
