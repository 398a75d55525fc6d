#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <string>

#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "support/Ed25519TestKey.h"
#include "system/BundleInfo.h"
#include "system/UpdateManifest.h"
#include "system/UpdateSignature.h"

namespace vel {
namespace {

Json honestManifest() {
    return {{"version", "2.0"},
            {"build", 6},
            {"url", "https://www.vellora.example/downloads/Vellora-2.0.zip"},
            {"sha256", std::string(64, 'a')},
            {"bytes", 1000},
            {"minimumSystemVersion", "2.31"},
            {"notes", "Faster."},
            {"signature", base64::encode(Bytes(64, 7))}};
}

TEST(UpdateManifest, EveryFieldRuleRefusesWhatItShould) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"as published", [](Json&) {}, true},
        {"unknown keys", [](Json& m) { m["extra"] = 1; }, true},
        {"version of 20 characters", [](Json& m) { m["version"] = std::string(20, '1'); }, true},
        {"version of 20 accented characters",
         [](Json& m) {
             std::string v;
             for (int i = 0; i < 20; ++i) v += "e\xCC\x81";
             m["version"] = v;
         },
         true},
        {"version of 21 characters", [](Json& m) { m["version"] = std::string(21, '1'); }, false},
        {"empty version", [](Json& m) { m["version"] = ""; }, false},
        {"build 0", [](Json& m) { m["build"] = 0; }, false},
        {"negative build", [](Json& m) { m["build"] = -3; }, false},
        {"build as text", [](Json& m) { m["build"] = "6"; }, false},
        {"build 6.0", [](Json& m) { m["build"] = 6.0; }, false},
        {"http", [](Json& m) { m["url"] = "http://www.vellora.example/downloads/a.zip"; }, false},
        {"another host", [](Json& m) { m["url"] = "https://vellora.example/downloads/a.zip"; }, false},
        {"port 443", [](Json& m) { m["url"] = "https://www.vellora.example:443/downloads/a.zip"; }, false},
        {"user", [](Json& m) { m["url"] = "https://me@www.vellora.example/downloads/a.zip"; }, false},
        {"query", [](Json& m) { m["url"] = "https://www.vellora.example/downloads/a.zip?x=1"; }, false},
        {"outside downloads", [](Json& m) { m["url"] = "https://www.vellora.example/other/a.zip"; }, false},
        {"dot segments", [](Json& m) { m["url"] = "https://www.vellora.example/downloads/../a.zip"; }, false},
        {"not a zip", [](Json& m) { m["url"] = "https://www.vellora.example/downloads/a.tar"; }, false},
        {"a fragment", [](Json& m) { m["url"] = "https://www.vellora.example/downloads/a.zip#x"; }, true},
        {"upper-case digest", [](Json& m) { m["sha256"] = std::string(64, 'A'); }, true},
        {"63 digits", [](Json& m) { m["sha256"] = std::string(63, 'a'); }, false},
        {"65 digits", [](Json& m) { m["sha256"] = std::string(65, 'a'); }, false},
        {"not hexadecimal", [](Json& m) { m["sha256"] = std::string(63, 'a') + "g"; }, false},
        {"200000000 bytes", [](Json& m) { m["bytes"] = 200000000; }, true},
        {"200000001 bytes", [](Json& m) { m["bytes"] = 200000001; }, false},
        {"0 bytes", [](Json& m) { m["bytes"] = 0; }, false},
        {"empty minimum system", [](Json& m) { m["minimumSystemVersion"] = ""; }, false},
        {"no notes", [](Json& m) { m.erase("notes"); }, true},
        {"notes of another kind", [](Json& m) { m["notes"] = 5; }, true},
        {"no signature", [](Json& m) { m.erase("signature"); }, false},
        {"a short signature", [](Json& m) { m["signature"] = base64::encode(Bytes(63, 7)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json m = honestManifest();
        c.change(m);
        EXPECT_EQ(UpdateManifest::parse(m.dump()).has_value(), c.accepted);
    }
}

TEST(UpdateManifest, KeepsWhatTheViewsShowInItsStoredForm) {
    Json m = honestManifest();
    m["sha256"] = std::string(64, 'C');
    m["notes"] = std::string(1000, 'n');
    auto parsed = UpdateManifest::parse(m.dump());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sha256, std::string(64, 'c'));
    EXPECT_EQ(parsed->notes, std::string(300, 'n'));
    m.erase("notes");
    EXPECT_EQ(UpdateManifest::parse(m.dump())->notes, "");

    // The cap counts bytes, white space included.
    const std::string text = honestManifest().dump();
    EXPECT_TRUE(UpdateManifest::parse(text + std::string(64000 - text.size(), ' ')));
    EXPECT_FALSE(UpdateManifest::parse(text + std::string(64001 - text.size(), ' ')));
    EXPECT_FALSE(UpdateManifest::parse("[1]"));
}

TEST(UpdateManifest, MinimumSystemReadsTheFirstThreeNumbers) {
    const SystemVersion running{2, 36, 0};
    struct Case {
        const char* text;
        bool supported;
    };
    for (const Case& c :
         {Case{"2", true}, Case{"2.36", true}, Case{"2.36.0", true}, Case{"2.36.1", false}, Case{"2.x.36", true},
          Case{"2.x.37", false}, Case{"2..37", false}, Case{"3", false}, Case{"99", false}, Case{"x", false},
          Case{"", false}, Case{"2.36.0.9", true}, Case{"+2.-1", true}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(supportsSystem(c.text, running), c.supported);
    }
}

TEST(UpdateSignature, OnlyATrustedKeyOverTheDigestPasses) {
    const test::Ed25519TestKey key;
    const Bytes publicKey = key.publicKey();
    const auto sign = [&](const Bytes& message) { return key.sign(message); };
    const Bytes digest = crypto::sha256("archive");
    const Bytes good = sign(update_signature::signedMessage(digest));
    const Bytes maker = *base64::decode(update_signature::makerKey);

    EXPECT_TRUE(update_signature::verify(digest, good, {maker, publicKey}));
    EXPECT_FALSE(update_signature::verify(digest, good, {maker}));
    EXPECT_FALSE(update_signature::verify(crypto::sha256("other"), good, {publicKey}));
    // The bare digest, without the label, is not what a release key signs.
    EXPECT_FALSE(update_signature::verify(digest, sign(digest), {publicKey}));
    Bytes flipped = good;
    flipped[10] ^= 1;
    EXPECT_FALSE(update_signature::verify(digest, flipped, {publicKey}));
}

// Fixed values written down once with openssl's own tools (a key from its
// seed, `openssl pkeyutl -sign -rawin`), so a change in how the program lays
// out the signed bytes cannot slip past by signing and verifying alike.
TEST(UpdateSignature, KnownAnswerOverLabelZeroByteAndDigest) {
    const auto hex = [](std::string_view text) {
        Bytes out;
        EXPECT_TRUE(crypto::decodeHex(text, out));
        return out;
    };
    // RFC 8032's first Ed25519 test key.
    const Bytes publicKey = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // SHA-256 of "abc".
    const Bytes digest = hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // "Vellora update archive v1", a zero byte, the digest.
    const Bytes message =
        hex("56656c6c6f726120757064617465206172636869766520763100"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const Bytes signature =
        hex("8314706bdeb2a33ccf4ac8a887424c20ad923bed9b571cd3c82538b374c14da8"
            "97c0f24805a2b82537cde58f5205f59663f448024e25415ccbc31dd918c7c605");
    // The same key over the label and digest with no zero byte between.
    const Bytes withoutZeroByte =
        hex("7f31a207ec829710e245f2b5c45b387778d4892becd4fbedfcbb14cc578bfbc5"
            "1bef1ad4cd8923d996c618600bdf81ca0589d9ca351414b36a54479286925806");

    EXPECT_EQ(update_signature::signedMessage(digest), message);
    EXPECT_TRUE(update_signature::verify(digest, signature, {publicKey}));
    EXPECT_FALSE(update_signature::verify(digest, withoutZeroByte, {publicKey}));
}

TEST(BundleInfo, ReadsIdentifierVersionAndBuild) {
    EXPECT_EQ(BundleInfo::parse(R"({"identifier":"a","version":"1.2","build":34})"), (BundleInfo{"a", "1.2", 34}));
    EXPECT_EQ(BundleInfo::parse(R"({"identifier":"a","build":"+34"})")->build, 34);
    EXPECT_EQ(BundleInfo::parse(R"({"identifier":"a","build":"3x"})")->build, 0);
    EXPECT_EQ(BundleInfo::parse(R"({"identifier":"a","build":99999999999999999999})")->build, 0);
    EXPECT_FALSE(BundleInfo::parse(R"({"identifier":5})"));
    EXPECT_EQ((BundleInfo{"a", "1.2", 34}).versionLabel(), "1.2 (34)");
}

}  // namespace
}  // namespace vel
