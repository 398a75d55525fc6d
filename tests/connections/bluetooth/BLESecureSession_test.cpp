#include <openssl/evp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectBLEFailure.h"
#include "base/Crypto.h"
#include "connections/bluetooth/BLEError.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLEResume.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "connections/bluetooth/BLEVectors.h"
#include "connections/lzfse/Lzfse.h"

namespace vel::test {
namespace {

namespace kat = blevectors;

Bytes hex(std::string_view text) {
    Bytes out;
    EXPECT_TRUE(crypto::decodeHex(text, out)) << text;
    return out;
}

// A record sealed by hand, so tests can carry any packed bytes and counter.
Bytes handRecord(const Bytes& key, std::uint64_t counter, const Bytes& packed) {
    Bytes record = {0x02};
    for (int i = 7; i >= 0; --i) record.push_back(std::uint8_t(counter >> (8 * i)));
    Bytes nonce(4, 0);
    nonce.insert(nonce.end(), record.begin() + 1, record.end());
    const std::string aad(BLEProtocol::recordLabel);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(packed.size() + 16);
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()), 1);
    EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size()));
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, packed.data(), int(packed.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + packed.size());
    record.insert(record.end(), out.begin(), out.end());
    return record;
}

Bytes packedText(const std::string& text) {
    return lzfse::encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Both ends after the handshake, in the order the host sees it.
struct Pair {
    BLESecureSession host{BLERole::host};
    BLESecureSession controller{BLERole::controller};
    Pair() {
        host.acceptHello(controller.hello());
        controller.acceptHello(host.hello());
    }
};

TEST(BLESecureSessionTest, HandshakeMatchesKnownAnswers) {
    BLESecureSession host(BLERole::host, hex(kat::kHostPrivateHex));
    BLESecureSession controller(BLERole::controller, hex(kat::kControllerPrivateHex));
    Bytes expectedHello = {0x01};
    const Bytes hostPublic = hex(kat::kHostPublicHex);
    expectedHello.insert(expectedHello.end(), hostPublic.begin(), hostPublic.end());
    EXPECT_EQ(host.hello(), expectedHello);
    EXPECT_FALSE(host.ready());
    EXPECT_EQ(host.code(), "");
    EXPECT_EQ(host.binding(), "");

    host.acceptHello(controller.hello());
    controller.acceptHello(host.hello());
    for (const BLESecureSession* s : {&host, &controller}) {
        EXPECT_TRUE(s->ready());
        EXPECT_EQ(s->code(), kat::kCode);
        EXPECT_EQ(s->binding(), kat::kBinding);
        EXPECT_EQ(s->sent(), 0u);
        EXPECT_EQ(s->received(), 0u);
    }
    EXPECT_EQ(host.sendKey(), hex(kat::kHostKeyHex));
    EXPECT_EQ(host.receiveKey(), hex(kat::kControllerKeyHex));
    EXPECT_EQ(controller.sendKey(), host.receiveKey());
    EXPECT_EQ(controller.receiveKey(), host.sendKey());

    // The controller's first record, sealed by a second implementation.
    const Json request = host.open(hex(kat::kRequestRecordHex));
    EXPECT_EQ(request, Json::parse(kat::kRequestJson));
    EXPECT_EQ(host.received(), 1u);
}

TEST(BLESecureSessionTest, TwoEndsExchangeRecordsBothWays) {
    Pair p;
    EXPECT_EQ(p.host.code(), p.controller.code());
    EXPECT_EQ(p.host.binding(), p.controller.binding());
    EXPECT_NE(p.host.code(), Pair().host.code());  // a new session, new keys

    for (int i = 1; i <= 3; ++i) {
        const Json request = {{"kind", "events"}, {"n", i}, {"text", std::string(std::size_t(i) * 3000, 'x')}};
        const Bytes record = p.controller.seal(request);
        EXPECT_EQ(record[0], 0x02);
        EXPECT_EQ(record[8], i);  // counter, big-endian, from 1
        EXPECT_EQ(p.host.open(record), request);
        const Json answer = {{"ok", true}, {"i", i}};
        EXPECT_EQ(p.controller.open(p.host.seal(answer)), answer);
    }
    EXPECT_EQ(p.host.sent(), 3u);
    EXPECT_EQ(p.host.received(), 3u);
    // A record never opens in the direction it was not sealed for.
    expectFailure(BLEError::authentication, [&] { p.controller.open(p.controller.seal({{"a", 1}})); });
}

TEST(BLESecureSessionTest, RefusesBadHellosAndStaysFresh) {
    BLESecureSession controller(BLERole::controller);
    const Bytes good = controller.hello();
    Bytes wrongType = good;
    wrongType[0] = 0x02;
    Bytes zeroKey(33, 0);
    zeroKey[0] = 0x01;
    Bytes orderOne = zeroKey;  // the point of order one: the agreement comes out all zero
    orderOne[1] = 0x01;
    struct Case {
        const char* what;
        Bytes hello;
        BLEError error;
    };
    const Case cases[] = {
        {"32 bytes", Bytes(good.begin(), good.end() - 1), BLEError::invalid},
        {"34 bytes",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         BLEError::invalid},
        {"type 0x02", wrongType, BLEError::invalid},
        {"all-zero key", zeroKey, BLEError::keyAgreement},
        {"low-order key", orderOne, BLEError::keyAgreement},
    };
    BLESecureSession host(BLERole::host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFailure(c.error, [&] { host.acceptHello(c.hello); });
        EXPECT_FALSE(host.ready());
        EXPECT_EQ(host.code(), "");
        EXPECT_EQ(host.binding(), "");
    }
    host.acceptHello(good);
    ASSERT_TRUE(host.ready());
    const std::string code = host.code();
    // A second hello, even a valid one, is refused and changes nothing.
    expectFailure(BLEError::invalid, [&] { host.acceptHello(BLESecureSession(BLERole::controller).hello()); });
    EXPECT_EQ(host.code(), code);
}

TEST(BLESecureSessionTest, NothingIsSealedOrOpenedBeforeTheHandshake) {
    BLESecureSession host(BLERole::host);
    Pair p;
    const Bytes record = p.controller.seal({{"a", 1}});
    expectFailure(BLEError::invalid, [&] { host.seal({{"a", 1}}); });
    expectFailure(BLEError::invalid, [&] { host.open(record); });
    EXPECT_EQ(host.sent(), 0u);
}

TEST(BLESecureSessionTest, CounterMustRiseByExactlyOne) {
    Pair p;
    const Bytes first = p.controller.seal({{"n", 1}});
    const Bytes second = p.controller.seal({{"n", 2}});
    const Bytes third = p.controller.seal({{"n", 3}});
    EXPECT_EQ(p.host.open(first)["n"], 1);

    expectFailure(BLEError::invalid, [&] { p.host.open(first); });  // the same counter again
    expectFailure(BLEError::invalid, [&] { p.host.open(third); });  // one skipped
    EXPECT_EQ(p.host.received(), 1u);
    EXPECT_EQ(p.host.open(second)["n"], 2);
    EXPECT_EQ(p.host.open(third)["n"], 3);

    // A counter past the last one, sealed correctly, is refused too.
    const Bytes key = *p.controller.sendKey();
    expectFailure(BLEError::invalid, [&] { p.host.open(handRecord(key, 5, packedText("{}"))); });
    EXPECT_EQ(p.host.open(handRecord(key, 4, packedText("{}"))), Json::object());
}

TEST(BLESecureSessionTest, TamperedOrMalformedRecordsLeaveTheCounter) {
    Pair p;
    const Bytes key = *p.controller.sendKey();
    const Bytes good = p.controller.seal({{"ok", 1}});
    Bytes flippedCipher = good;
    flippedCipher[10] ^= 0x01;
    Bytes flippedTag = good;
    flippedTag.back() ^= 0x80;
    Bytes wrongType = good;
    wrongType[0] = 0x01;
    Bytes expands(1'000'001, '[');
    struct Case {
        const char* what;
        Bytes record;
        BLEError error;
    };
    const Case cases[] = {
        {"25 bytes", Bytes(good.begin(), good.begin() + 25), BLEError::invalid},
        {"type byte", wrongType, BLEError::invalid},
        {"flipped ciphertext bit", flippedCipher, BLEError::authentication},
        {"flipped tag bit", flippedTag, BLEError::authentication},
        {"array at the top", handRecord(key, 1, packedText("[1,2]")), BLEError::invalid},
        {"string at the top", handRecord(key, 1, packedText("\"x\"")), BLEError::invalid},
        {"not JSON", handRecord(key, 1, packedText("{\"a\":")), BLEError::decoding},
        {"invalid UTF-8", handRecord(key, 1, packedText("{\"a\":\"\xff\"}")), BLEError::decoding},
        {"packed text over a million bytes", handRecord(key, 1, lzfse::encode(expands)), BLEError::invalid},
        {"payload that is not LZFSE", handRecord(key, 1, {'{', '}'}), BLEError::invalid},
        {"empty payload", handRecord(key, 1, {}), BLEError::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFailure(c.error, [&] { p.host.open(c.record); });
        EXPECT_EQ(p.host.received(), 0u);
    }
    EXPECT_EQ(p.host.open(good), (Json{{"ok", 1}}));
    EXPECT_EQ(p.host.received(), 1u);
}

TEST(BLESecureSessionTest, SealRefusesWhatItCannotSendWithoutSpendingACounter) {
    Pair p;
    struct Case {
        const char* what;
        Json value;
        BLEError error;
    };
    const Case cases[] = {
        {"array", Json::array({1, 2}), BLEError::invalid},
        {"not a number", Json{{"x", std::nan("")}}, BLEError::encoding},
        {"infinity inside", Json{{"x", Json::array({1.0, std::numeric_limits<double>::infinity()})}},
         BLEError::encoding},
        {"invalid UTF-8", Json{{"x", std::string("\xc3\x28")}}, BLEError::encoding},
        {"text over a million bytes", Json{{"x", std::string(1'000'000, 'a')}}, BLEError::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFailure(c.error, [&] { p.host.seal(c.value); });
        EXPECT_EQ(p.host.sent(), 0u);
    }
    // An object's text written by the caller is sealed as it is; any other
    // text is refused the same way.
    for (const std::string_view text : {"", "{", "}", "[1,2]", "\"{}\"", "{\"a\":1"}) {
        SCOPED_TRACE(text);
        expectFailure(BLEError::invalid, [&] { p.host.sealText(text); });
        EXPECT_EQ(p.host.sent(), 0u);
    }
    const Json answer = {{"ok", true}, {"text", "Grüße"}};
    EXPECT_EQ(p.controller.open(p.host.sealText(json::dump(answer))), answer);
    EXPECT_EQ(p.host.sent(), 1u);
    // Text that packs past 131,008 bytes.
    Bytes noise = crypto::randomBytes(140'000);
    expectFailure(BLEError::invalid, [&] { p.host.seal({{"x", crypto::hexLower(noise)}}); });
    EXPECT_EQ(p.host.sent(), 1u);
}

TEST(BLESecureSessionTest, TheLargestRecordFitsOneFrame) {
    Pair p;
    // Random printable text shrinks only by what its alphabet leaves unused,
    // so it grows until its packed form is just under the packing limit.
    std::string text;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto packedSize = [](const std::string& plain) {
        const std::string dumped = Json{{"x", plain}}.dump();
        return BLEProtocol::compress(std::span(reinterpret_cast<const std::uint8_t*>(dumped.data()), dumped.size()))
            .size();
    };
    while (packedSize(text) < 130'000) {
        for (const std::uint8_t b : crypto::randomBytes(512)) text += alphabet[b % 64];
    }
    const Bytes record = p.host.seal({{"x", text}});
    EXPECT_GT(record.size(), 130'000u);
    BLEFrames frames;
    const std::vector<Bytes> got = frames.append(BLEProtocol::frame(record));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(p.controller.open(got[0])["x"], text);
}

TEST(BLESecureSessionTest, TheLastCounterIsUsedOnceThenSealingStops) {
    Pair p;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    p.host.setSentForFaultInjection(max - 1);
    const Bytes last = p.host.seal({{"a", 1}});
    EXPECT_EQ(Bytes(last.begin() + 1, last.begin() + 9), Bytes(8, 0xff));
    EXPECT_EQ(p.host.sent(), max);
    expectFailure(BLEError::invalid, [&] { p.host.seal({{"a", 2}}); });
    EXPECT_EQ(p.host.sent(), max);
}

TEST(BLEResumeTest, ProofsMatchKnownAnswers) {
    EXPECT_EQ(BLEResume::credentialHash(kat::kCredential), kat::kCredentialHash);
    EXPECT_EQ(BLEResume::message(kat::kBinding, BLERole::controller),
              std::string("Vellora resume-v1|controller|") + kat::kBinding);
    EXPECT_EQ(BLEResume::proof(kat::kCredentialHash, kat::kBinding, BLERole::controller), kat::kControllerProof);
    EXPECT_EQ(BLEResume::proof(kat::kCredentialHash, kat::kBinding, BLERole::host), kat::kHostProof);
    EXPECT_EQ(BLEResume::window, 30.0);
}

TEST(BLEResumeTest, VerifiesOnlyTheExactProof) {
    const std::string hash = kat::kCredentialHash;
    const std::string binding = kat::kBinding;
    const std::string proof = kat::kControllerProof;
    std::string upper = proof;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string otherBinding = binding;
    otherBinding[0] = otherBinding[0] == '0' ? '1' : '0';
    std::string nonHex = proof;
    nonHex[10] = 'g';
    std::string flipped = proof;
    flipped[63] = flipped[63] == '0' ? '1' : '0';

    struct Case {
        const char* what;
        std::string proof, hash, binding;
        BLERole role;
        bool valid;
    };
    const Case cases[] = {
        {"the proof", proof, hash, binding, BLERole::controller, true},
        {"upper-case hex", upper, hash, binding, BLERole::controller, true},
        {"the host's proof", kat::kHostProof, hash, binding, BLERole::host, true},
        {"role swapped", proof, hash, binding, BLERole::host, false},
        {"another binding", proof, hash, otherBinding, BLERole::controller, false},
        {"63 characters", proof.substr(0, 63), hash, binding, BLERole::controller, false},
        {"65 characters", proof + "0", hash, binding, BLERole::controller, false},
        {"a non-hex character", nonHex, hash, binding, BLERole::controller, false},
        {"one digit off", flipped, hash, binding, BLERole::controller, false},
        {"hash of 63 characters", proof, hash.substr(0, 63), binding, BLERole::controller, false},
        {"binding of 65 characters", proof, hash, binding + "0", BLERole::controller, false},
        {"another credential", proof, BLEResume::credentialHash("other"), binding, BLERole::controller, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BLEResume::verify(c.proof, c.hash, c.binding, c.role), c.valid) << c.what;
    }
}

}  // namespace
}  // namespace vel::test
