#include "base/Crypto.h"

#include <set>

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(Crypto, KnownAnswers) {
    EXPECT_EQ(crypto::hexLower(crypto::sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test case 2.
    EXPECT_EQ(crypto::hexLower(crypto::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, HexRoundTripAndRefusals) {
    Bytes out;
    EXPECT_TRUE(crypto::decodeHex("00ffA0", out));
    EXPECT_EQ(out, (Bytes{0x00, 0xff, 0xa0}));
    EXPECT_EQ(crypto::hexUpper(out), "00FFA0");
    for (const char* bad : {"0", "0g", "zz", " 00"}) {
        EXPECT_FALSE(crypto::decodeHex(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
}

TEST(Crypto, ConstantTimeEquals) {
    EXPECT_TRUE(crypto::constantTimeEquals("", ""));
    EXPECT_TRUE(crypto::constantTimeEquals("secret", "secret"));
    EXPECT_FALSE(crypto::constantTimeEquals("secret", "secreT"));
    EXPECT_FALSE(crypto::constantTimeEquals("secret", "secret!"));
}

TEST(Crypto, UuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto u = crypto::uuidString();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace vel
