#include "ui/main/UsbCode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vel::ui {

namespace {

// Calls `each(codePoint)` for every code point; ill-formed sequences come as
// a negative value. Stops early when `each` returns false.
template <typename Each>
void forEachCodePoint(std::string_view text, Each each) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (!each(c)) return;
    }
}

// The value of a decimal digit of any script, or -1.
int decimalDigit(UChar32 c) {
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return -1;
    return u_charDigitValue(c);
}

}  // namespace

std::string usbCodeDigits(std::string_view typed) {
    std::string digits;
    forEachCodePoint(typed, [&](UChar32 c) {
        if (const int value = decimalDigit(c); value >= 0 && value <= 9) digits += static_cast<char>('0' + value);
        return true;
    });
    return digits;
}

bool usbCodeValid(std::string_view typed) {
    int digits = 0;
    bool clean = true;
    forEachCodePoint(typed, [&](UChar32 c) {
        if (c == U' ') return true;
        const int value = decimalDigit(c);
        if (value < 0 || value > 9) {
            clean = false;
            return false;
        }
        ++digits;
        return true;
    });
    return clean && digits == 6;
}

}  // namespace vel::ui
