#include "drawing/StrokeJson.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Division by a power of ten with constant divisors, which compile to
// multiplications instead of the slow 64-bit divide instruction.
template <std::size_t... N>
std::uint64_t dividePow10(std::uint64_t value, int exponent, std::index_sequence<N...>) {
    std::uint64_t result = 0;
    // Each divisor is a constant of its own branch.
    static_cast<void>(((exponent == static_cast<int>(N) && (result = value / kPow10[N], true)) || ...));
    return result;
}

std::uint64_t dividePow10(std::uint64_t value, int exponent) {
    return dividePow10(value, exponent, std::make_index_sequence<20>{});
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void writePair(char* at, std::uint32_t pair) {
    std::memcpy(at, kDigitPairs + 2 * pair, 2);
}

// Eight digits with leading zeros; the four pairs are independent, so the
// processor works on them side by side.
void writeEight(char* at, std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    writePair(at, high / 100);
    writePair(at + 2, high % 100);
    writePair(at + 4, low / 100);
    writePair(at + 6, low % 100);
}

int decimalLength(std::uint64_t value) {
    // Bit length times log10(2), then one correction.
    const int estimate = ((64 - __builtin_clzll(value | 1)) * 1233) >> 12;
    return estimate + (value >= kPow10[estimate] ? 1 : 0);
}

// Writes the decimal digits of value (> 0, < 10^20) so that they end at
// `end`; returns how many.
int writeDigits(std::uint64_t value, char* end) {
    char field[20];
    const std::uint64_t top = value / 10000000000000000ull;
    const std::uint64_t rest = value - top * 10000000000000000ull;
    const auto top32 = static_cast<std::uint32_t>(top);
    writePair(field, top32 / 100);
    writePair(field + 2, top32 % 100);
    writeEight(field + 4, static_cast<std::uint32_t>(rest / 100000000));
    writeEight(field + 12, static_cast<std::uint32_t>(rest % 100000000));
    const int length = decimalLength(value);
    std::memcpy(end - length, field + 20 - length, static_cast<std::size_t>(length));
    return length;
}

// `digits` times ten to the `exponent`, in plain decimal notation with at
// least one digit after the point; writes at `p` and returns the end.
char* writeDecimal(char* p, bool negative, std::uint64_t digits, int exponent) {
    char digitText[20];
    const int length = writeDigits(digits, digitText + 20);
    const char* first = digitText + 20 - length;
    // Position of the decimal point relative to the first digit.
    const int point = length + exponent;

    if (negative) *p++ = '-';
    if (point <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -point; ++i) *p++ = '0';
        std::memcpy(p, first, static_cast<std::size_t>(length));
        p += length;
    } else if (point >= length) {
        std::memcpy(p, first, static_cast<std::size_t>(length));
        p += length;
        for (int i = length; i < point; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
    } else {
        std::memcpy(p, first, static_cast<std::size_t>(point));
        p += point;
        *p++ = '.';
        std::memcpy(p, first + point, static_cast<std::size_t>(length - point));
        p += length - point;
    }
    return p;
}

// Shortest decimal digits that read back to `value`, for 2^-9 <= |value| < 2^49
// (every coordinate, width, size and Unix time the model holds). Exact integer
// arithmetic: with the value scaled to 17-18 digits, the halfway points to its
// neighbours fit in 128 bits, so the candidates are an integer interval from
// which trailing digits are dropped while a multiple of ten remains inside.
// Returns false outside that range.
// Writes at `p` (room for 32 bytes) and returns the end, or nullptr.
char* writeShortest(char* p, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((1ull << 52) - 1);
    if (biased == 0) {
        if (fraction != 0) return nullptr;
        if (negative) *p++ = '-';
        std::memcpy(p, "0.0", 3);
        return p + 3;
    }
    const int binaryExponent = biased - 1023;
    if (binaryExponent < -9 || binaryExponent > 48) return nullptr;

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
    if (low > high) return nullptr;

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
    std::uint64_t digits;
    if (dropped == 0) {
        digits = whole;
        const u128 twiceRest = rest << 1;
        const u128 full = u128(1) << shift;
        if (twiceRest > full || (twiceRest == full && (digits & 1))) ++digits;
    } else {
        digits = dividePow10(whole, dropped);
        const std::uint64_t remainder = whole - digits * kPow10[dropped];
        const u128 twiceRest = (u128(remainder) << (shift + 1)) + (rest << 1);
        const u128 full = u128(kPow10[dropped]) << shift;
        if (twiceRest > full || (twiceRest == full && (digits & 1))) ++digits;
    }
    digits = std::clamp(digits, low, high);
    while (digits % 10 == 0) {
        digits /= 10;
        ++dropped;
    }

    return writeDecimal(p, negative, digits, dropped - q);
}

// Any finite value; room for 32 bytes at `p`.
char* writeNumber(char* p, double value) {
    if (char* end = writeShortest(p, value)) return end;
    // Tiny, huge and subnormal values: rare enough to take the general path.
    const std::string text = json::dump(Json(value));
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

}  // namespace

void appendNumber(std::string& out, double value) {
    char text[32];
    out.append(text, static_cast<std::size_t>(writeNumber(text, value) - text));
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

template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}

// The hot loop of the state document: points are written straight into the
// output's buffer, sized for the longest possible point and trimmed after.
void appendPoints(std::string& out, const std::vector<InkPoint>& points) {
    constexpr std::size_t kLongestPoint = 32 + 3 * 32;
    const std::size_t start = out.size();
    out.resize(start + points.size() * kLongestPoint + 1);
    char* const begin = out.data() + start;
    char* p = begin;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i) *p++ = ',';
        p = put(p, "{\"pressure\":");
        p = writeNumber(p, points[i].pressure);
        p = put(p, ",\"x\":");
        p = writeNumber(p, points[i].x);
        p = put(p, ",\"y\":");
        p = writeNumber(p, points[i].y);
        *p++ = '}';
    }
    *p++ = ']';
    out.resize(start + static_cast<std::size_t>(p - begin));
}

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
    appendPoints(out, s.points);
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

std::size_t strokeSize(const InkStroke& stroke) {
    std::string text;
    return appendStroke(text, stroke) ? text.size() : 0;
}

std::size_t pointSize(const InkPoint& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.pressure)) return 0;
    // The same pieces appendPoints writes: a comma, the three keys with
    // their punctuation, and the numbers.
    constexpr std::size_t kFixed = sizeof(",{\"pressure\":,\"x\":,\"y\":}") - 1;
    char scratch[32];
    std::size_t size = kFixed;
    for (double value : {point.pressure, point.x, point.y})
        size += static_cast<std::size_t>(writeNumber(scratch, value) - scratch);
    return size;
}

}  // namespace vel::strokejson
