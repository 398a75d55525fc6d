#include "ui/main/Participants.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace vel::ui {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool isThisComputer(const ControllerParticipant& person) {
    return person.channel == Channel::local;
}

std::size_t connectedDeviceCount(const std::vector<ControllerParticipant>& connected) {
    return static_cast<std::size_t>(std::count_if(connected.begin(), connected.end(),
                                                  [](const ControllerParticipant& p) { return !isThisComputer(p); }));
}

std::string spelledCode(std::string_view code) {
    std::string out = "Code";
    if (isAscii(code)) {
        out.reserve(4 + 2 * code.size());
        for (char c : code) {
            out += ' ';
            out += c;
        }
        return out;
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(code.data(), code.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without an iterator, code points are the next best characters.
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            const int32_t next = i + U16_LENGTH(c);
            out += ' ';
            text.tempSubString(i, next - i).toUTF8String(out);
            i = next;
        }
        return out;
    }
    it->setText(text);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        out += ' ';
        text.tempSubString(start, end - start).toUTF8String(out);
    }
    return out;
}

}  // namespace vel::ui
