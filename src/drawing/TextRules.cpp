#include "drawing/TextRules.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace vel::text {

namespace {

// Every byte below 0x80 and no carriage return (which joins a line feed
// after it): each byte is then a character of its own.
bool plainAscii(std::string_view utf8) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80 && c != '\r';
    return ascii;
}

// Creating a break iterator loads rules; one per thread is plenty.
icu::BreakIterator* characterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return iterator && U_SUCCESS(status) ? iterator.get() : nullptr;
}

icu::UnicodeString utf16Of(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8, std::size_t limit) {
    // Every cluster holds at least one byte, so short texts need no ICU.
    if (utf8.size() <= limit && plainAscii(utf8)) return utf8.size();
    icu::BreakIterator* iterator = characterBreaks();
    if (!iterator) return utf8.size();
    const icu::UnicodeString string = utf16Of(utf8);
    iterator->setText(string);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) {
        if (++count > limit) break;
    }
    return count;
}

bool longerThan(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit) return false;
    return graphemeCount(utf8, limit) > limit;
}

bool fitsWithin(std::string_view utf8, const TextBounds& bounds) {
    if (utf8.size() > bounds.bytes) return false;
    if (plainAscii(utf8)) return utf8.size() <= bounds.characters;
    icu::BreakIterator* iterator = characterBreaks();
    if (!iterator) return false;
    const icu::UnicodeString string = utf16Of(utf8);
    iterator->setText(string);
    std::size_t count = 0;
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (++count > bounds.characters) return false;
        // A character of more code units than its marks allow may still be
        // within them (a surrogate pair is one code point); only then are the
        // code points counted.
        const auto units = static_cast<std::size_t>(end - start);
        if (units > bounds.marksPerCharacter + 1 &&
            static_cast<std::size_t>(string.countChar32(start, end - start)) > bounds.marksPerCharacter + 1)
            return false;
    }
    return true;
}

bool hasVisibleText(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // A byte that is not UTF-8 is not white space either.
        if (c < 0 || !u_isUWhiteSpace(c)) return true;
    }
    return false;
}

namespace {
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

bool isHexColor(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (std::size_t i = 1; i < 7; ++i)
        if (!isHexDigit(text[i])) return false;
    return true;
}

bool isStepLabel(std::string_view text) {
    if (text.empty() || text.size() > 3 || text[0] < '1' || text[0] > '9') return false;
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}

}  // namespace vel::text
