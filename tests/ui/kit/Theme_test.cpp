#include "ui/kit/Theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace vel::kit {
namespace {

constexpr Colour label = ThemeTable::labelColour;

ThemeTable::SheetSource sheet(std::string text) {
    return [text = std::move(text)] { return std::optional<std::string>(text); };
}

struct DeclarationCase {
    const char* what;
    const char* sheet;
    const char* token;
    Colour expected;
};

class DeclarationTest : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationTest, ReadsOnlyTheExactForm) {
    const DeclarationCase& c = GetParam();
    const ThemeTable table(sheet(c.sheet));
    EXPECT_EQ(table.colour(c.token), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, DeclarationTest,
    ::testing::Values(
        DeclarationCase{"no space after the colon", ":root{--color-paper:#F8F7EE;}", "paper", {0xF8, 0xF7, 0xEE, 1}},
        DeclarationCase{"lower-case digits", "--color-paper: #f8f7ee;", "paper", {0xF8, 0xF7, 0xEE, 1}},
        DeclarationCase{"any white space after the colon", "--color-paper:\n\t  #010203;", "paper", {1, 2, 3, 1}},
        DeclarationCase{"a hyphenated token", "--color-paper-2: #EFEDE1;", "paper-2", {0xEF, 0xED, 0xE1, 1}},
        DeclarationCase{"space before the semicolon", "--color-paper: #F8F7EE ;", "paper", label},
        DeclarationCase{"no semicolon", "--color-paper: #F8F7EE }", "paper", label},
        DeclarationCase{"three digits", "--color-paper: #FFF;", "paper", label},
        DeclarationCase{"eight digits", "--color-paper: #FFFFFFFF;", "paper", label},
        DeclarationCase{"capitals in the name", "--Color-Paper: #F8F7EE;", "paper", label},
        DeclarationCase{"a longer name ending in the token", "--my-color-paper: #111111;", "paper", label},
        DeclarationCase{
            "inside a media query", "@media (x){ a { --color-ink: #242A32; } }", "ink", {0x24, 0x2A, 0x32, 1}},
        DeclarationCase{
            "the last of a repeated name", "--color-ink: #000001; --color-ink: #000002;", "ink", {0, 0, 2, 1}}));

TEST(ThemeTableTest, ReadsASheetSavedAsUtf16) {
    for (const bool bigEndian : {false, true}) {
        const std::string ascii = "--color-ink: #123456;";
        std::string bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
        for (const char c : ascii) {
            if (bigEndian) bytes.push_back('\0');
            bytes.push_back(c);
            if (!bigEndian) bytes.push_back('\0');
        }
        const ThemeTable table(sheet(bytes));
        EXPECT_EQ(table[Swatch::ink].hex(), "#123456") << (bigEndian ? "big-endian" : "little-endian");
    }
}

TEST(ThemeTableTest, EveryTokenOfTheShippedSheetIsDeclaredOnce) {
    const std::string text = test::readFile(test::sourceDir() / "resources" / "tokens.css");
    ASSERT_FALSE(text.empty());
    const auto table = scanTokenSheet(text);
    for (const char* token :
         {"paper", "paper-2", "surface", "ink", "muted", "rule", "accent", "accent-ink", "blue", "blue-ink", "coral",
          "coral-ink", "focus", "white", "success", "amber", "amber-ink", "mint"}) {
        EXPECT_TRUE(table.contains(std::string("color-") + token)) << token;
        std::size_t count = 0;
        for (std::size_t at = text.find(std::string("--color-") + token + ":"); at != std::string::npos;
             at = text.find(std::string("--color-") + token + ":", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << token;
    }
}

TEST(ThemeTableTest, WithoutASheetEveryTokenIsTheLabelColourButControlKeepsItsValue) {
    const ThemeTable table([] { return std::optional<std::string>(); });
    for (std::size_t i = 0; i + 1 < swatchCount; ++i) EXPECT_EQ(table[static_cast<Swatch>(i)], label) << i;
    EXPECT_EQ(table.colour("paper-2"), label);
    EXPECT_EQ(table[Swatch::control], (Colour{133, 137, 128, 1}));
    EXPECT_EQ(table[Swatch::control].hex(), "#858980");
    EXPECT_TRUE(table.colours().empty());
}

TEST(ThemeTableTest, SwatchesEqualTheirTokensAndARepeatLosesNoOtherName) {
    const ThemeTable table(
        sheet(":root{--color-ink:#242A32;--color-accent-ink:#A7391A;--color-paper:#F8F7EE;}\n"
              "@media (prefers-color-scheme: dark){:root{--color-ink:#ECEAE0;}}"));
    EXPECT_EQ(table[Swatch::accentInk], table.colour("accent-ink"));
    EXPECT_EQ(table[Swatch::accentInk].hex(), "#A7391A");
    EXPECT_EQ(table[Swatch::paper].hex(), "#F8F7EE");
    EXPECT_EQ(table[Swatch::ink].hex(), "#ECEAE0");
    EXPECT_EQ(table.colour("mint"), label);
    EXPECT_EQ(table.colour("control"), label) << "control is a constant, never read from the sheet";
}

TEST(ThemeTableTest, TheSheetIsReadOnceEvenWhenManyThreadsAskFirst) {
    std::atomic<int> reads{0};
    const ThemeTable table([&] {
        ++reads;
        return std::optional<std::string>("--color-blue: #1F6FEB;");
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            if (table[Swatch::blue].hex() != "#1F6FEB" || table.colour("blue").hex() != "#1F6FEB") ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ThemeTableTest, SwatchNamesRoundTrip) {
    for (std::size_t i = 0; i + 1 < swatchCount; ++i) {
        const auto s = static_cast<Swatch>(i);
        EXPECT_EQ(swatchNamed(swatchToken(s)), s);
    }
    EXPECT_EQ(swatchNamed("control"), Swatch::control);
    EXPECT_EQ(swatchNamed("mint"), std::nullopt);
}

}  // namespace
}  // namespace vel::kit
