#include "drawing/TextRules.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace vel::text {

std::size_t graphemeCount(std::string_view utf8, std::size_t limit) {
    // Every cluster holds at least one byte, so short texts need no ICU.
    if (utf8.size() <= limit) {
        bool ascii = true;
        for (unsigned char c : utf8) ascii = ascii && c < 0x80 && c != '\r';
        if (ascii) return utf8.size();
    }
    UErrorCode status = U_ZERO_ERROR;
    // Creating a break iterator loads rules; one per thread is plenty.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator || U_FAILURE(status)) return utf8.size();
    icu::UnicodeString string =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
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
