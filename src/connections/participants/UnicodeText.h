#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vel::unicode {

// Text from devices arrives as UTF-8 that nobody has checked. Every function
// here reads ill-formed sequences as U+FFFD, so what comes out is always valid
// UTF-8 and lengths never depend on how the bytes were broken.

// The NFC form, so canonically equivalent spellings of one identifier (a
// precomposed and a decomposed accented letter) become the same bytes.
std::string canonical(std::string_view text);

// User-perceived characters: extended grapheme clusters.
std::size_t characterCount(std::string_view text);

// Combining marks and other code points a name's character may carry after
// its first. A name is one line in a chip or a card: marks stacked past a few
// paint over whatever lies above it, such as another device's name and code.
// Eight still keeps every character a person writes a name with: a pointed
// Hebrew letter with its accent, an Indic conjunct of three consonants with
// its vowel sign and nasal, a Tibetan stack, a keycap or a toned emoji. Text
// marks allow thirty; names have no use for more than this.
inline constexpr std::size_t nameMarksPerCharacter = 8;

// The one cleaning rule for names shown to the presenter: control and format
// characters (bidirectional overrides and isolates among them) go, runs of
// white space become one U+0020 with none at either end, the text is put in
// NFC, every character keeps at most `marksPerCharacter` code points after
// its first (the rest of its marks go), and at most `limit` characters are
// kept. The cut comes after the join, so a cut name can end in a space.
std::string cleanName(std::string_view text, std::size_t limit = 40,
                      std::size_t marksPerCharacter = nameMarksPerCharacter);

// Whether the bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Whether every byte is an ASCII hexadecimal digit, either case.
bool isHexDigits(std::string_view text);

}  // namespace vel::unicode
