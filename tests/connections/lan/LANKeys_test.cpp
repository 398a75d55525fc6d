#include "connections/lan/LANKeys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LANTestSupport.h"
#include "LANVectors.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANEnvelope.h"
#include "connections/lan/P256Key.h"

namespace vel {
namespace {

using test::fromHex;
using test::outcomeOf;
namespace kat = test::lanvectors;

// Plain AES-256-GCM with OpenSSL, written here rather than borrowed from the
// code under test, so a wrong additional-data layout cannot cancel out.
std::optional<std::string> gcmOpen(const Bytes& key, const Bytes& box, const std::string& aad) {
    if (box.size() < 28) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(box.size() - 28, '\0');
    int len = 0;
    Bytes tag(box.end() - 16, box.end());
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, box.data() + 12,
                          static_cast<int>(out.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) != 1)
        return std::nullopt;
    return out;
}

TEST(LANKeys, MatchesAnIndependentImplementation) {
    auto host = P256Key::fromRaw(fromHex(kat::kHostRawHex));
    auto device = P256Key::fromRaw(fromHex(kat::kDeviceRawHex));
    ASSERT_TRUE(host && device);
    const Bytes hostPublic = fromHex(kat::kHostPublicHex);
    const Bytes devicePublic = fromHex(kat::kDevicePublicHex);
    EXPECT_EQ(host->publicKey(), hostPublic);
    EXPECT_EQ(device->publicKey(), devicePublic);
    EXPECT_EQ(host->raw(), fromHex(kat::kHostRawHex));
    EXPECT_EQ(device->agree(hostPublic), fromHex(kat::kSharedSecretHex));

    // Both sides must reach the same keys with the salt in the same order.
    for (const LANKeys& keys : {LANKeys::agree(*host, devicePublic, hostPublic, devicePublic),
                                LANKeys::agree(*device, hostPublic, hostPublic, devicePublic)}) {
        EXPECT_EQ(keys.client, fromHex(kat::kClientKeyHex));
        EXPECT_EQ(keys.host, fromHex(kat::kHostKeyHex));
    }

    const LANEnvelope envelope = LANEnvelope::decode(kat::kRequestEnvelope);
    const std::string plaintext = LANKeys::open(envelope, fromHex(kat::kClientKeyHex), LANDirection::client);
    EXPECT_EQ(plaintext, R"({"method":"POST","path":"/api/pair","body":{"client":"kat-device"}})");
}

TEST(LANKeys, AdditionalDataLayout) {
    EXPECT_EQ(LANKeys::aad("BAbc+/=", 7, LANDirection::client), "Vellora wifi-v1|client|BAbc+/=|7");
    EXPECT_EQ(LANKeys::aad("x", 9007199254740991ULL, LANDirection::host), "Vellora wifi-v1|host|x|9007199254740991");
    EXPECT_EQ(LANKeys::aad("", 10, LANDirection::host), "Vellora wifi-v1|host||10");
}

TEST(LANKeys, SealedBoxOpensWithHandWrittenAdditionalData) {
    const Bytes key = crypto::randomBytes(32);
    const std::string text = LANKeys::seal(R"({"a":1})", key, "PUBLICKEYTEXT=", 12345, LANDirection::host);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["version"], 1);
    EXPECT_EQ((*value)["publicKey"], "PUBLICKEYTEXT=");
    EXPECT_EQ((*value)["sequence"], 12345);
    auto box = base64::decode((*value)["box"].get<std::string>());
    ASSERT_TRUE(box);
    EXPECT_EQ(gcmOpen(key, *box, "Vellora wifi-v1|host|PUBLICKEYTEXT=|12345"), R"({"a":1})");
    EXPECT_FALSE(gcmOpen(key, *box, "Vellora wifi-v1|client|PUBLICKEYTEXT=|12345"));
}

// A reply is sealed a block at a time and its base64 written as the blocks
// come: every length around the block and the base64 groups, and a text in
// pieces split anywhere (empty pieces among them), must open with plain GCM
// to exactly the text, under both the base64 key form and the general one.
TEST(LANKeys, TextSealedInBlocksAndPiecesOpensWhole) {
    const Bytes key = crypto::randomBytes(32);
    constexpr std::size_t block = 48 * 1024;
    const std::vector<std::size_t> lengths = {
        0, 1, 2, 3, 4, 5, block - 1, block, block + 1, block + 2, 3 * block + 4, 1'000'003};
    for (const std::string publicKey : {"PUBLICKEYTEXT=", "key \"quoted\""}) {
        for (std::size_t length : lengths) {
            SCOPED_TRACE(publicKey + " " + std::to_string(length));
            std::string text(length, '\0');
            for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
            // Whole, then cut at uneven places that fall on and off the
            // blocks and the three-byte groups.
            std::vector<std::vector<std::string_view>> splits = {{text}};
            std::vector<std::string_view> pieces;
            std::size_t at = 0;
            for (std::size_t cut : {std::size_t{1}, std::size_t{0}, std::size_t{2}, block - 2, std::size_t{5}, block}) {
                const std::size_t n = std::min(cut, length - at);
                pieces.push_back(std::string_view(text).substr(at, n));
                at += n;
            }
            pieces.push_back(std::string_view(text).substr(at));
            splits.push_back(pieces);
            for (const auto& split : splits) {
                const std::string sealed = LANKeys::seal(split, key, publicKey, 77, LANDirection::host);
                const LANEnvelope envelope = LANEnvelope::decode(sealed);
                EXPECT_EQ(envelope.publicKey, publicKey);
                const auto box = base64::decode(envelope.box);
                ASSERT_TRUE(box);
                EXPECT_EQ(box->size(), 12 + length + 16);
                EXPECT_EQ(gcmOpen(key, *box, "Vellora wifi-v1|host|" + publicKey + "|77"), text);
            }
        }
    }
}

TEST(LANKeys, FreshNonceForEverySeal) {
    const Bytes key = crypto::randomBytes(32);
    auto a = LANEnvelope::decode(LANKeys::seal("{}", key, "k", 1, LANDirection::client));
    auto b = LANEnvelope::decode(LANKeys::seal("{}", key, "k", 1, LANDirection::client));
    EXPECT_NE(a.box.substr(0, 16), b.box.substr(0, 16));
}

TEST(LANKeys, PlaintextLimitOnSealing) {
    const Bytes key = crypto::randomBytes(32);
    const std::string atLimit(LANKeys::maximum, 'x');
    std::string sealed;
    EXPECT_EQ(outcomeOf([&] { sealed = LANKeys::seal(atLimit, key, "k", 1, LANDirection::client); }), "ok");
    EXPECT_EQ(LANKeys::open(LANEnvelope::decode(sealed), key, LANDirection::client), atLimit);
    EXPECT_EQ(outcomeOf([&] { LANKeys::seal(atLimit + "x", key, "k", 1, LANDirection::client); }), "invalid");
}

TEST(LANKeys, OpeningRefusesEachBrokenRule) {
    const Bytes key = crypto::randomBytes(32);
    const std::string publicKey = "DEVICEKEY=";
    const LANEnvelope good =
        LANEnvelope::decode(LANKeys::seal(R"({"x":true})", key, publicKey, 5, LANDirection::client));
    const Bytes goodBox = *base64::decode(good.box);

    struct Case {
        const char* name;
        std::function<void(LANEnvelope&)> change;
        LANDirection direction;
        const char* expected;
    };
    auto withBox = [](Bytes box) { return [box](LANEnvelope& e) { e.box = base64::encode(box); }; };
    Bytes flippedTag = goodBox;
    flippedTag.back() ^= 1;
    Bytes flippedCipher = goodBox;
    flippedCipher[12] ^= 0x80;
    Bytes flippedNonce = goodBox;
    flippedNonce[0] ^= 1;

    const Case cases[] = {
        {"unchanged", [](LANEnvelope&) {}, LANDirection::client, "ok"},
        {"version 0", [](LANEnvelope& e) { e.version = 0; }, LANDirection::client, "invalid"},
        {"version 2", [](LANEnvelope& e) { e.version = 2; }, LANDirection::client, "invalid"},
        {"sequence 0", [](LANEnvelope& e) { e.sequence = 0; }, LANDirection::client, "invalid"},
        {"sequence 2^53", [](LANEnvelope& e) { e.sequence = 9007199254740992ULL; }, LANDirection::client, "invalid"},
        {"box not base64", [](LANEnvelope& e) { e.box.insert(4, " "); }, LANDirection::client, "invalid"},
        {"box over text limit", [](LANEnvelope& e) { e.box = std::string(LANKeys::maximumBoxText + 4, 'A'); },
         LANDirection::client, "tooLarge"},
        {"decoded box over limit", withBox(Bytes(LANKeys::maximumBox + 1)), LANDirection::client, "tooLarge"},
        {"decoded box empty", withBox(Bytes()), LANDirection::client, "authentication"},
        {"decoded box 27 bytes", withBox(Bytes(27)), LANDirection::client, "authentication"},
        {"decoded box 28 zero bytes", withBox(Bytes(28)), LANDirection::client, "authentication"},
        {"tag flipped", withBox(flippedTag), LANDirection::client, "authentication"},
        {"ciphertext flipped", withBox(flippedCipher), LANDirection::client, "authentication"},
        {"nonce flipped", withBox(flippedNonce), LANDirection::client, "authentication"},
        {"opened as a reply", [](LANEnvelope&) {}, LANDirection::host, "authentication"},
        {"other public key text", [](LANEnvelope& e) { e.publicKey = "DEVICEKEZ="; }, LANDirection::client,
         "authentication"},
        {"other sequence", [](LANEnvelope& e) { e.sequence = 6; }, LANDirection::client, "authentication"},
    };
    for (const auto& c : cases) {
        LANEnvelope envelope = good;
        c.change(envelope);
        EXPECT_EQ(outcomeOf([&] { LANKeys::open(envelope, key, c.direction); }), c.expected) << c.name;
    }
    EXPECT_EQ(outcomeOf([&] { LANKeys::open(good, crypto::randomBytes(32), LANDirection::client); }), "authentication");
}

TEST(LANEnvelope, DecodesOnlyWellTypedEnvelopes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"version":1,"publicKey":"k","sequence":1,"box":"b"})", "ok"},
        {R"({"box":"b","sequence":1,"publicKey":"k","version":1,"extra":[1,{"a":2}]})", "ok"},
        {R"({"version":2,"publicKey":"k","sequence":1,"box":"b"})", "ok"},  // refused later, by opening
        {R"({"version":-1,"publicKey":"k","sequence":0,"box":"b"})", "ok"},
        {R"({"version":1,"publicKey":"k","sequence":18446744073709551615,"box":"b"})", "ok"},
        {"", "decoding"},
        {"not json", "decoding"},
        {"[1,2]", "decoding"},
        {R"({"publicKey":"k","sequence":1,"box":"b"})", "decoding"},
        {R"({"version":1,"sequence":1,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":1})", "decoding"},
        {R"({"version":null,"publicKey":"k","sequence":1,"box":"b"})", "decoding"},
        {R"({"version":"1","publicKey":"k","sequence":1,"box":"b"})", "decoding"},
        {R"({"version":1.0,"publicKey":"k","sequence":1,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":7,"sequence":1,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":-1,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":1.5,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":1e3,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":1e999,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":18446744073709551616,"box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":"1","box":"b"})", "decoding"},
        {R"({"version":1,"publicKey":"k","sequence":1,"box":["b"]})", "decoding"},
        {R"({"version":1,"publicKey":"k\ud800","sequence":1,"box":"b"})", "decoding"},
        {"{\"version\":1,\"publicKey\":\"k\xff\",\"sequence\":1,\"box\":\"b\"}", "decoding"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeOf([&] { LANEnvelope::decode(c.text); }), c.expected) << c.text;
    }
}

// The box is nearly all of an envelope and is taken as it stands; whatever
// it takes, the parser would have read the same. White space is JSON's own
// wherever a token may follow another; anything else beside the box must be
// small, and what is not is told as too large, not as undecodable.
TEST(LANEnvelope, TheBoxIsTakenAsItStandsAndTheRestMustBeSmall) {
    const std::string base64(6'000'000, 'A');
    const std::string spaces(400'000, ' ');
    const std::string blanks = " \t\r\n" + spaces + "\n";
    const auto envelope = [](const std::string& box, const std::string& extra = "") {
        return R"({"version":1,"publicKey":"k","sequence":1)" + extra + R"(,"box":")" + box + R"("})";
    };
    // Every place between tokens padded with `pad`.
    const auto padded = [](const std::string& pad, const std::string& box) {
        return "{" + pad + R"("version")" + pad + ":" + pad + "1" + pad + "," + pad + R"("publicKey":"k",)" + pad +
               R"("sequence":)" + pad + "1" + pad + "," + pad + R"("box")" + pad + ":" + pad + "\"" + box + "\"" + pad +
               "}" + pad;
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> box;  // nullopt: refused
        const char* outcome = "ok";
    };
    const Case cases[] = {
        {"megabytes of base64", envelope(base64), base64},
        {"every slash written \\/", envelope("ab\\/c\\/" + base64), "ab/c/" + base64},
        {"a small box with other escapes", envelope(R"(\u0041\n)"), "A\n"},
        {"a large box with other escapes", envelope(R"(\u0041)" + base64), std::nullopt, "decoding"},
        {"the last of two boxes", R"({"box":"one","version":1,"publicKey":"k","sequence":1,"box":"two"})", "two"},
        {"a box nested deeper", R"({"version":1,"publicKey":"k","sequence":1,"x":{"box":"b"}})", std::nullopt,
         "decoding"},
        {"a member beside of 250 KB", envelope("b", R"(,"x":")" + std::string(250'000, 'x') + "\""), "b"},
        {"a member beside of 270 KB", envelope("b", R"(,"x":")" + std::string(270'000, 'x') + "\""), std::nullopt,
         "tooLarge"},
        {"megabytes beside a box", envelope(base64, R"(,"x":")" + base64 + "\""), std::nullopt, "tooLarge"},
        {"a number of 270 KB beside", envelope("b", R"(,"x":)" + std::string(270'000, '7')), std::nullopt, "tooLarge"},
        {"megabytes of white space around every token", padded(blanks, "b"), "b"},
        {"white space around a large box", padded(spaces, base64.substr(0, 5'000'000)), base64.substr(0, 5'000'000)},
        {"white space inside a member beside is the member's", envelope("b", R"(,"x":")" + spaces + "\""), std::nullopt,
         "tooLarge"},
        {"the same in a member after the box",
         R"({"version":1,"publicKey":"k","sequence":1,"box":"b","x":")" + spaces + R"("})", std::nullopt, "tooLarge"},
        {"white space with a member over the limit",
         padded(spaces, "b").insert(1, R"("x":")" + std::string(270'000, 'x') + "\","), std::nullopt, "tooLarge"},
        // White space keeps tokens apart: read together they would make a
        // valid number or word of two broken ones.
        {"two numbers apart", R"({"version":1,"publicKey":"k","sequence":1)" + spaces + R"(2,"box":"b"})", std::nullopt,
         "decoding"},
        {"a word broken by white space", envelope("b", R"(,"x":tr)" + spaces + "ue"), std::nullopt, "decoding"},
        {"a box that is not JSON text", envelope("b\x01"), "b\x01"},
        {"a broken member beside", envelope("b", R"(,"x":tru)"), std::nullopt, "decoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> box;
        const std::string outcome = outcomeOf([&] { box = LANEnvelope::decode(c.text).box; });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(box, c.box);
    }
}

TEST(LANEnvelope, EncodingRoundTrips) {
    const LANEnvelope cases[] = {
        {1, "BAbc+/09=", 9007199254740991ULL, "AAEC+/=="},
        {1, "quote\" and \\ and \u00e9", 1, "line\nbreak"},
        {-3, "", 0, ""},
    };
    for (const auto& c : cases) {
        const LANEnvelope back = LANEnvelope::decode(c.encode());
        EXPECT_EQ(back.version, c.version);
        EXPECT_EQ(back.publicKey, c.publicKey);
        EXPECT_EQ(back.sequence, c.sequence);
        EXPECT_EQ(back.box, c.box);
    }
}

// A flood of brackets must be refused before anything walks the value, or
// the recursion in copying and writing JSON would exhaust the stack.
TEST(LANEnvelope, RefusesDeepNestingWithoutCrashing) {
    for (const char* inner : {"1", "1e999"}) {
        std::string text = R"({"version":1,"publicKey":"k","sequence":1,"box":"b","x":)";
        text += std::string(1'000'000, '[') + inner + std::string(1'000'000, ']') + "}";
        EXPECT_EQ(outcomeOf([&] { LANEnvelope::decode(text); }), "decoding") << inner;
    }
}

TEST(P256Key, PrivateScalarMustLieInsideTheGroupOrder) {
    const std::string order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
    const std::string orderMinusOne = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
    struct Case {
        std::string hex;
        bool valid;
    };
    const Case cases[] = {
        {std::string(63, '0') + "1", true},
        {orderMinusOne, true},
        {kat::kHostRawHex, true},
        {std::string(64, '0'), false},
        {order, false},
        {std::string(64, 'f'), false},
        {std::string(61, '0') + "1", false},            // 31 bytes
        {"00" + std::string(kat::kHostRawHex), false},  // 33 bytes
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P256Key::fromRaw(fromHex(c.hex)).has_value(), c.valid) << c.hex;
    }
    // The scalar 1 has the generator as its public key.
    EXPECT_EQ(crypto::hexLower(P256Key::fromRaw(fromHex(std::string(63, '0') + "1"))->publicKey()),
              "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
              "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
}

TEST(P256Key, AcceptsOnlyUncompressedPointsOnTheCurve) {
    const Bytes good = P256Key::generate().publicKey();
    const std::uint8_t yOdd = good.back() & 1;
    auto withPrefix = [&](std::uint8_t prefix) {
        Bytes out = good;
        out[0] = prefix;
        return out;
    };
    Bytes compressed(good.begin(), good.begin() + 33);
    compressed[0] = static_cast<std::uint8_t>(0x02 | yOdd);
    Bytes offCurve = good;
    offCurve.back() ^= 1;
    Bytes xIsPrime =
        fromHex("04ffffffff00000001000000000000000000000000ffffffffffffffffffffffff" + std::string(64, '0'));

    struct Case {
        const char* name;
        Bytes key;
        bool valid;
    };
    const Case cases[] = {
        {"uncompressed", good, true},
        {"compressed", compressed, false},
        {"hybrid with the right parity", withPrefix(static_cast<std::uint8_t>(0x06 | yOdd)), false},
        {"hybrid with the wrong parity", withPrefix(static_cast<std::uint8_t>(0x07 ^ yOdd)), false},
        {"compressed prefix at full length", withPrefix(0x02), false},
        {"off the curve", offCurve, false},
        {"all zero coordinates",
         [] {
             Bytes z(65);
             z[0] = 4;
             return z;
         }(),
         false},
        {"x equal to the field prime", xIsPrime, false},
        {"one byte short", Bytes(good.begin(), good.end() - 1), false},
        {"one byte long",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         false},
        {"point at infinity", Bytes{0x00}, false},
    };
    auto other = P256Key::generate();
    for (const auto& c : cases) {
        EXPECT_EQ(P256Key::isValidPublicKey(c.key), c.valid) << c.name;
        EXPECT_EQ(outcomeOf([&] { other.agree(c.key); }), c.valid ? "ok" : "keyAgreement") << c.name;
    }
}

}  // namespace
}  // namespace vel
