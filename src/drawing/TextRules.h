#pragma once

#include <cstddef>
#include <string_view>

namespace vel::text {

// Lengths the presenter would count: extended grapheme clusters, so that an
// emoji with modifiers or a letter with accents counts once. Stops counting
// after `limit` + 1, which is all a limit check needs.
std::size_t graphemeCount(std::string_view utf8, std::size_t limit);
bool longerThan(std::string_view utf8, std::size_t limit);

// What one text may hold. A count of characters alone bounds nothing: one
// character may carry any number of combining marks, and laying out a
// million of them stacked on one letter holds whoever draws it for seconds.
struct TextBounds {
    std::size_t characters = 0;
    std::size_t bytes = 0;
    // Code points after the first of any one character; the stream-safe
    // text format of Unicode normalisation allows thirty.
    std::size_t marksPerCharacter = 30;
};
// Bytes are looked at first, so text over them costs nothing more.
bool fitsWithin(std::string_view utf8, const TextBounds& bounds);

// True when the text holds something besides Unicode white space (which
// includes line breaks and no-break spaces).
bool hasVisibleText(std::string_view utf8);

// "#" and exactly six ASCII hexadecimal digits, nothing before or after.
bool isHexColor(std::string_view text);
// A step label 1...999 written without leading zeros.
bool isStepLabel(std::string_view text);

}  // namespace vel::text
