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

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string channelLabel(const ControllerParticipant& person) {
    if (isThisComputer(person)) return "Dad izirad";
    if (mentionsBrowser(person.device)) return person.device;
    const std::string_view channel =
        person.transport == transport::network ? std::string_view("Wi-Fi") : std::string_view(person.transport);
    std::string label;
    label.reserve(person.device.size() + 4 + channel.size());
    label += person.device;
    label += " · ";
    label += channel;
    return label;
}

bool mentionsBrowser(std::string_view device) {
    static constexpr std::string_view word = "browser";
    // Most device texts are ASCII: compare them without building ICU strings
    // on every redraw.
    if (isAscii(device)) {
        const auto found = std::search(device.begin(), device.end(), word.begin(), word.end(),
                                       [](char a, char b) { return asciiLower(a) == b; });
        return found != device.end();
    }
    // Full case folding, so that letters that fold to ASCII ("ſ", the Kelvin
    // sign) count as well, as they would to a reader.
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(device.data(), device.size()));
    folded.foldCase();
    return folded.indexOf(icu::UnicodeString(u"browser")) >= 0;
}

bool isThisComputer(const ControllerParticipant& person) {
    return person.transport == transport::thisComputer;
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
