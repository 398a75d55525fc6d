#include "connections/lan/Base64.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

struct Known {
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesAndDecodesKnownValues) {
    const Known cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\x00\x00\x00", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64::encode(c.bytes), c.text);
        auto decoded = base64::decode(c.text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(toString(*decoded), c.bytes);
    }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t length = 0; length <= all.size(); length += 1 + length / 8) {
        Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        auto decoded = base64::decode(base64::encode(part));
        ASSERT_TRUE(decoded) << length;
        EXPECT_EQ(*decoded, part) << length;
    }
}

// Every text here decodes under a lax decoder to some bytes; a strict one must
// refuse them so that each byte string has exactly one accepted spelling.
TEST(Base64, RefusesEverythingButTheCanonicalForm) {
    const char* cases[] = {
        "Zg=",                   // length not a multiple of 4
        "Zg",                    // padding left out
        "Zm8",                   // padding left out
        "Zh==",                  // non-zero bits under the padding
        "Zm9=",                  // non-zero bits under one pad character
        "Zm 9v",                 // white space
        "Zm9v\n",                // trailing newline
        " Zm9v",                 // leading space
        "-_8=",                  // URL-safe alphabet
        "Zm9v-A==",              // URL-safe character among standard ones
        "Z===",                  // three pad characters
        "====",                  // nothing but padding
        "Zg==Zg==",              // padding in the middle
        "Zm=v",                  // pad character inside a group
        "Zm9v\x80\x80\x80\x80",  // bytes outside ASCII
    };
    for (const char* text : cases) {
        EXPECT_FALSE(base64::decode(text)) << text;
    }
    EXPECT_FALSE(base64::decode(std::string("Zm9v\0AAA", 8)));
}

}  // namespace
}  // namespace vel
