#include "connections/participants/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace vel::unicode {

namespace {

// Device ids and names are nearly always plain ASCII, checked on every
// request: such text needs no trip through UTF-16 and ICU.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString decode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string encode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

// Texts up to this many UTF-16 units go straight to ICU.
constexpr int32_t directLimit = 256;

// The full canonical decomposition with every run of combining marks put in
// canonical order by a stable sort. ICU orders marks by insertion, which is
// quadratic in the length of a run: one letter with 100,000 marks of two
// alternating classes (a 200 KB "name" of one character) took seconds of the
// main thread. Sorting first leaves ICU nothing to move. The result is
// canonically equivalent to the input, so its NFC is the input's NFC.
icu::UnicodeString orderedDecomposition(const icu::UnicodeString& text, const icu::Normalizer2& decomposer) {
    std::vector<UChar32> points;
    points.reserve(static_cast<std::size_t>(text.length()));
    icu::UnicodeString mapping;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (decomposer.getDecomposition(c, mapping)) {
            for (int32_t k = 0; k < mapping.length();) {
                UChar32 d = mapping.char32At(k);
                k += U16_LENGTH(d);
                points.push_back(d);
            }
        } else {
            points.push_back(c);
        }
    }
    auto byClass = [](UChar32 a, UChar32 b) { return u_getCombiningClass(a) < u_getCombiningClass(b); };
    for (std::size_t start = 0; start < points.size();) {
        if (u_getCombiningClass(points[start]) == 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < points.size() && u_getCombiningClass(points[end]) != 0) ++end;
        std::stable_sort(points.begin() + static_cast<std::ptrdiff_t>(start),
                         points.begin() + static_cast<std::ptrdiff_t>(end), byClass);
        start = end;
    }
    icu::UnicodeString out;
    for (UChar32 c : points) out.append(c);
    return out;
}

icu::UnicodeString normalized(const icu::UnicodeString& text) {
    const icu::Normalizer2* normalizer = nfc();
    if (!normalizer) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    const icu::Normalizer2* decomposer = text.length() > directLimit ? nfd() : nullptr;
    if (decomposer)
        out = normalizer->normalize(orderedDecomposition(text, *decomposer), status);
    else
        out = normalizer->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// A fresh iterator per call: the registry runs on one thread, but the fuzzer
// and tests may not, and creating one is cheap next to the rest of a request.
std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return nullptr;
    it->setText(text);
    return it;
}

bool dropped(UChar32 c) {
    auto category = u_charType(c);
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return true;
    // The embedding, override and isolate marks are format characters already;
    // they are named here so that no change of category can let them through.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string canonical(std::string_view text) {
    // ASCII is its own NFC.
    if (isAscii(text)) return std::string(text);
    return encode(normalized(decode(text)));
}

std::size_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        // Every ASCII character is a cluster of its own but CR LF, which is
        // one.
        std::size_t count = text.size();
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        }
        return count;
    }
    icu::UnicodeString decoded = decode(text);
    if (decoded.isEmpty()) return 0;
    auto it = characterIterator(decoded);
    if (!it) return static_cast<std::size_t>(decoded.countChar32());
    std::size_t count = 0;
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) ++count;
    return count;
}

std::string cleanName(std::string_view text, std::size_t limit, std::size_t marksPerCharacter) {
    icu::UnicodeString decoded = decode(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decoded.length();) {
        UChar32 c = decoded.char32At(i);
        if (!dropped(c)) kept.append(c);
        i += U16_LENGTH(c);
    }
    // Normalising after the drop lets a mark that a dropped character kept
    // apart from its base compose with it, so cleaning a clean name changes
    // nothing.
    icu::UnicodeString composed = normalized(kept);

    icu::UnicodeString joined;
    bool pendingSpace = false;
    for (int32_t i = 0; i < composed.length();) {
        UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            pendingSpace = !joined.isEmpty();
            continue;
        }
        if (pendingSpace) joined.append(static_cast<UChar>(0x20));
        pendingSpace = false;
        joined.append(c);
    }

    if (joined.isEmpty()) return {};
    // Dropping a character's extra marks can join what follows to it (a cut
    // that ends in a virama, say, joins the next consonant), so the cut is
    // made again until it holds: each pass that changes anything removes
    // code points, and after the first at most `limit` characters of
    // `marksPerCharacter` + 1 code points are left.
    for (;;) {
        auto it = characterIterator(joined);
        if (!it) return encode(joined);
        icu::UnicodeString kept;
        bool trimmed = false;
        std::size_t count = 0;
        int32_t start = 0;
        for (int32_t at = it->next(); at != icu::BreakIterator::DONE; start = at, at = it->next()) {
            if (count == limit) break;
            ++count;
            int32_t end = start;
            for (std::size_t points = 0; end < at && points <= marksPerCharacter; ++points)
                end += U16_LENGTH(joined.char32At(end));
            trimmed = trimmed || end < at;
            kept.append(joined, start, end - start);
        }
        if (!trimmed) return encode(kept);
        joined = std::move(kept);
    }
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t c;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        static const std::uint32_t shortest[] = {0, 0x80, 0x800, 0x10000};
        if (c < shortest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool isHexDigits(std::string_view text) {
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace vel::unicode
