#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>

#include "connections/participants/ParticipantRegistry.h"
#include "connections/participants/UnicodeText.h"
#include "support/HostileText.h"

namespace vel {
namespace {

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(CleanName, Table) {
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", "Ann", "Ann"},
        {"runs of spaces and ends", "   Ann   Lee  ", "Ann Lee"},
        {"a tab is a control character, not a gap", "Ann\tLee", "AnnLee"},
        {"line breaks go too", "Ann\r\nLee", "AnnLee"},
        {"next line is a control character", "Ann\u0085Lee", "AnnLee"},
        {"other white space splits", "Ann\u00A0\u2003\u3000Lee", "Ann Lee"},
        {"line separator splits", "Ann\u2028Lee", "Ann Lee"},
        {"bidirectional override and isolates", "\u202Egnp.exe\u202C \u2066Ann\u2069", "gnp.exe Ann"},
        {"format characters", "A\u00ADn\u200Bn\uFEFF", "Ann"},
        {"decomposed letter becomes one", "Jose\u0301", "Jos\u00e9"},
        {"a dropped character no longer keeps a mark apart", "Jose\u200B\u0301", "Jos\u00e9"},
        {"conjoining jamo compose", "\u1100\u1161\u11A8", "\uAC01"},
        {"variation selector stays", "\u2764\uFE0F", "\u2764\uFE0F"},
        {"joiners are format characters", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         "\U0001F468\U0001F469\U0001F467"},
        {"emoji modifier stays", "\U0001F44B\U0001F3FD", "\U0001F44B\U0001F3FD"},
        {"60 letters keep 40", std::string(60, 'x'), std::string(40, 'x')},
        {"cut counts characters, not code points", repeat("e\u0301", 45), repeat("\u00e9", 40)},
        {"cut never splits a flag", repeat("\U0001F1EB\U0001F1F7", 41), repeat("\U0001F1EB\U0001F1F7", 40)},
        {"cut never splits a letter from its marks", repeat("a\u0308\u0323", 41), repeat("\u1EA1\u0308", 40)},
        {"cut after the join may end in a space", std::string(39, 'x') + "   y", std::string(39, 'x') + " "},
        {"ill-formed UTF-8 becomes a replacement character",
         "A\xff"
         "B",
         "A\uFFFD"
         "B"},
        {"only blanks", " \t\u202E\u200B ", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParticipantRegistry::cleanName(c.input), c.expected) << c.what;
}

TEST(CleanName, CleaningTwiceChangesOnlyATrailingSpace) {
    const std::vector<std::string> inputs = {
        "  Ann  Lee ",           std::string(39, 'x') + " y",
        "e\u200B\u0301 \u0301x", repeat("\u1100\u1161 ", 30),
        " \u0301\u0301",         "\u2000a\u2001b",
    };
    for (const auto& input : inputs) {
        std::string once = ParticipantRegistry::cleanName(input);
        std::string twice = ParticipantRegistry::cleanName(once);
        std::string trimmed = once;
        if (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        EXPECT_EQ(twice, trimmed) << input;
    }
}

// Characters and the most code points after the first that any one of them
// carries, counted by ICU on its own.
struct NameShape {
    std::size_t characters = 0;
    std::size_t mostMarks = 0;
};
NameShape shapeOf(const std::string& text) {
    const icu::UnicodeString string = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    it->setText(string);
    NameShape shape;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        ++shape.characters;
        const auto points = static_cast<std::size_t>(string.countChar32(start, end - start));
        shape.mostMarks = std::max(shape.mostMarks, points - 1);
    }
    return shape;
}

std::string firstDecomposed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
    std::string out;
    if (!decomposed.isEmpty()) decomposed.tempSubString(0, U16_LENGTH(decomposed.char32At(0))).toUTF8String(out);
    return out;
}

// Names that would paint a tower of marks over whatever lies above them keep
// a few marks a character and their letters; cleaning what is left changes
// nothing.
TEST(CleanName, HostileNamesKeepAFewMarksOnEachCharacter) {
    using namespace test::hostile;
    struct Case {
        const char* what;
        std::string input;
        // The first code point of its decomposition, where it has a letter.
        std::string base;
    };
    const std::vector<Case> cases = {
        {"one letter with 2,040 accents", stackedMarks(2040, 'A'), "A"},
        {"40 letters with 50 marks each", markedLetters(ParticipantRegistry::nameByteLimit, 50), "a"},
        {"60 letters with 30 marks each", repeat(stackedMarks(30, 'q'), 60), "q"},
        {"one mark over and over", repeatedAfter("Ann", 0x0301, 1000), "A"},
        {"marks outside the basic block", repeatedAfter("Bo", 0x1D167, 500), "B"},
        {"enclosing keycaps", repeatedAfter("1", 0x20E3, 500), "1"},
        {"variation selectors", repeatedAfter("\u2764", 0xFE0F, 500), "\u2764"},
        {"emoji modifiers", repeatedAfter("\U0001F44B", 0x1F3FD, 300), "\U0001F44B"},
        {"trailing jamo after a syllable", repeatedAfter("\u1100\u1161", 0x11A8, 300), "\u1100"},
        {"marks with no letter under them", " " + stackedMarks(200, ' ').substr(1) + "Ann", ""},
        // Prepended signs join the character after them: a cut that leaves
        // only those joins the next character again.
        {"prepended signs before letters", repeatedAfter("", 0x0D4E, 50) + "x" + repeatedAfter("", 0x0D4E, 50) + "y",
         "\u0D4E"},
        {"a space between towers", stackedMarks(100, 'a') + "   " + stackedMarks(100, 'b'), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cleaned = ParticipantRegistry::cleanName(c.input);
        EXPECT_TRUE(unicode::isValidUtf8(cleaned));
        const NameShape shape = shapeOf(cleaned);
        EXPECT_LE(shape.mostMarks, unicode::nameMarksPerCharacter);
        EXPECT_GE(shape.characters, 1u);
        EXPECT_LE(shape.characters, ParticipantRegistry::nameLimit);
        if (!c.base.empty()) EXPECT_EQ(firstDecomposed(cleaned), c.base);
        EXPECT_EQ(ParticipantRegistry::cleanName(cleaned), cleaned);
    }
    // Of a letter whose marks compose with nothing and share one class, the
    // first marks are kept in order; the letters after it stay.
    EXPECT_EQ(ParticipantRegistry::cleanName(stackedMarks(20, 'q') + "rs"),
              stackedMarks(unicode::nameMarksPerCharacter, 'q') + "rs");
    EXPECT_EQ(ParticipantRegistry::cleanName(stackedMarks(unicode::nameMarksPerCharacter, 'q')),
              stackedMarks(unicode::nameMarksPerCharacter, 'q'));
}

// What people write their names with loses nothing to the marks rule.
TEST(CleanName, NamesPeopleWriteKeepEveryMark) {
    const std::vector<std::pair<const char*, std::string>> names = {
        {"Yoruba", "Ad\u00E9\u1E63\u1ECD\u0301l\u00E1"},
        {"pointed Hebrew with an accent", "\u05E9\u05C1\u05BC\u05B8\u0591\u05DC\u05D5\u05B9\u05DD"},
        {"Tibetan stack", "\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56\u0F66"},
        {"Devanagari conjunct", "\u0932\u0915\u094D\u0937\u094D\u092E\u0940"},
        {"Thai", "\u0E19\u0E49\u0E33"},
        {"keycap", "Room 1\uFE0F\u20E3"},
        {"toned wave", "Ann \U0001F44B\U0001F3FD"},
        {"flag", "\U0001F1EB\U0001F1F7 team"},
        {"Lithuanian", "i\u0307\u0300"},
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ParticipantRegistry::cleanName(name), unicode::canonical(name));
    }
}

TEST(UnicodeText, CharacterCount) {
    struct Case {
        std::string text;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"e\u0301", 1},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
        {"\U0001F1EB\U0001F1F7\U0001F1E9", 2},
        {"\r\n", 1},
        {"a" + repeat("\u0301", 1000), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::characterCount(c.text), c.expected) << c.text;
}

// ASCII text takes a path of its own, without ICU: every pair of ASCII
// characters (CR LF, controls and NUL among them) must count as ICU's
// character breaks count it and normalise to what ICU's NFC gives.
TEST(UnicodeText, AsciiCountsAndNormalisesAsICUDoes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto icuCount = [&](const std::string& text) {
        const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(text);
        breaks->setText(decoded);
        std::size_t count = 0;
        for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
        return count;
    };
    std::string all;
    for (int c = 0; c < 0x80; ++c) {
        all.push_back(static_cast<char>(c));
        for (int d = 0; d < 0x80; ++d) {
            const std::string pair{static_cast<char>(c), static_cast<char>(d), '\r'};
            ASSERT_EQ(unicode::characterCount(pair), icuCount(pair)) << c << " " << d;
        }
    }
    std::string icuNfc;
    nfc->normalize(icu::UnicodeString::fromUTF8(all), status).toUTF8String(icuNfc);
    EXPECT_EQ(unicode::canonical(all), icuNfc);
    EXPECT_EQ(unicode::characterCount("a\r\n\r\nb\n\r"), 6u);
}

// Long texts take a path of our own that puts combining marks in order before
// ICU composes; it must give exactly what ICU gives on its own.
TEST(UnicodeText, LongTextsNormaliseAsICUDoes) {
    auto icuNfc = [](const std::string& text) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        std::string out;
        nfc->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(out);
        EXPECT_TRUE(U_SUCCESS(status));
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"alternating classes after one letter", "a" + repeat("\u0301\u0323\u031B", 200)},
        {"marks that compose out of order", repeat("a\u0323\u0302", 200)},
        {"a starter that decomposes into marks", "x" + repeat("\u0F73\u0F71", 200)},
        {"a mark that decomposes into two", "e" + repeat("\u0344\u0323", 200)},
        {"precomposed letters with extra marks", repeat("\u1EA1\u0301\u0323", 200)},
        {"conjoining jamo", repeat("\u1100\u1161\u11A8 ", 200)},
        {"singletons", repeat("\u212B\u2126\u0340", 200)},
        {"supplementary letters and marks", repeat("\U0001D15E\U0001D165\U0001D16D\U0001D16E", 200)},
    };
    for (const auto& [what, text] : cases) EXPECT_EQ(unicode::canonical(text), icuNfc(text)) << what;
}

TEST(UnicodeText, ValidUtf8) {
    struct Case {
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"\u00e9\u20ac\U0001F600", true},
        {"\xff", false},
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // overlong slash
        {"\xe0\x80\xaf", false},      // overlong slash
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"a\x80", false},             // a lone continuation byte
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::isValidUtf8(c.text), c.expected) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace vel
