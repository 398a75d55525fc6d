#include "ui/main/UsbCode.h"

#include <gtest/gtest.h>

#include <string>

namespace vel::ui {
namespace {

struct CodeCase {
    const char* name;
    std::string typed;
    bool valid;
    std::string digits;
};

class UsbCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(UsbCodeTest, ValidityAndDigitsAgree) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(usbCodeValid(c.typed), c.valid);
    EXPECT_EQ(usbCodeDigits(c.typed), c.digits);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UsbCodeTest,
    ::testing::Values(
        CodeCase{"Empty", "", false, ""}, CodeCase{"SixDigits", "123456", true, "123456"},
        CodeCase{"SpaceInTheMiddle", "123 456", true, "123456"},
        CodeCase{"SpacesAround", "  12 34 56 ", true, "123456"}, CodeCase{"FiveDigits", "12345", false, "12345"},
        CodeCase{"SevenDigits", "1234567", false, "1234567"}, CodeCase{"Hyphen", "123-456", false, "123456"},
        CodeCase{"FiveAndALetter", "12345a", false, "12345"}, CodeCase{"Tab", "123\t456", false, "123456"},
        CodeCase{"NoBreakSpace", "123\u00a0456", false, "123456"},
        // Digits of other scripts are not the device's digits: the code is
        // compared byte for byte and would never match.
        CodeCase{"ArabicIndic", "\u0661\u0662\u0663\u0664\u0665\u0666", false, ""},
        CodeCase{"Devanagari", "\u0967\u0968\u0969 \u096a\u096b\u096c", false, ""},
        CodeCase{"FullWidth", "\uff11\uff12\uff13\uff14\uff15\uff16", false, ""},
        CodeCase{"MixedScripts", "12\u0663\u0664\uff15\uff16", false, "12"},
        // Numeric characters that are not decimal digits never match a code.
        CodeCase{"Circled", "\u2460\u2461\u2462\u2463\u2464\u2465", false, ""},
        CodeCase{"Fraction", "12345\u00bd", false, "12345"}, CodeCase{"Roman", "12345\u216b", false, "12345"},
        CodeCase{"Superscript", "12345\u00b2", false, "12345"},
        // A broken byte is no digit and spoils the code.
        CodeCase{"IllFormedUtf8",
                 std::string("123\xff"
                             "456",
                             7),
                 false, "123456"},
        CodeCase{"TruncatedSequence", std::string("123456\xd9", 7), false, "123456"}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::ui
