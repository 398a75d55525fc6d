#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "connections/participants/ParticipantRegistry.h"
#include "connections/participants/UnicodeText.h"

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
