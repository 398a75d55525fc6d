#pragma once

// Text a hostile device sends, made here rather than kept as files: letters
// that carry combining marks by the thousand, and the most of them that a
// byte limit lets through.

#include <cstddef>
#include <string>
#include <vector>

namespace vel::test::hostile {

// U+0300 to U+036F, the combining diacritical marks, in turn: two bytes each.
inline void appendMark(std::string& text, std::size_t n) {
    const unsigned mark = 0x300 + static_cast<unsigned>(n % 0x70);
    text += static_cast<char>(0xC0 | (mark >> 6));
    text += static_cast<char>(0x80 | (mark & 0x3F));
}

// One letter carrying `marks` combining marks: one character, however many.
inline std::string stackedMarks(std::size_t marks, char letter = 'a') {
    std::string text(1, letter);
    text.reserve(1 + 2 * marks);
    for (std::size_t i = 0; i < marks; ++i) appendMark(text, i);
    return text;
}

// One code point in UTF-8.
inline void appendCodePoint(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `base` followed by `count` copies of one code point that extends the
// character before it: an enclosing keycap, a variation selector, an emoji
// modifier, a trailing jamo, a mark outside the basic block.
inline std::string repeatedAfter(std::string base, char32_t point, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) appendCodePoint(base, point);
    return base;
}

// Letters of `marks` marks each, as many as fit in `bytes`.
inline std::string markedLetters(std::size_t bytes, std::size_t marks) {
    const std::string one = stackedMarks(marks);
    std::string text;
    while (text.size() + one.size() <= bytes) text += one;
    return text;
}

// Spellings of one text that normalise to the same (NFC): `letters` capital
// Es with an acute accent, each either precomposed (U+00C9) or an E and a
// combining acute (U+0301), so n letters give 2^n spellings of one id.
inline std::vector<std::string> equivalentSpellings(std::size_t letters) {
    std::vector<std::string> out;
    for (std::size_t pattern = 0; pattern < (std::size_t{1} << letters); ++pattern) {
        std::string text;
        for (std::size_t i = 0; i < letters; ++i) text += (pattern >> i & 1) ? "E\xCC\x81" : "\xC3\x89";
        out.push_back(text);
    }
    return out;
}

}  // namespace vel::test::hostile
