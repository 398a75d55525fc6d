#include "connections/lan/LANHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <vector>

#include "LANTestSupport.h"
#include "LANVectors.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANEnvelope.h"
#include "connections/lan/LANKeys.h"

namespace vel {
namespace {

using test::fromHex;
using test::outcomeOf;
namespace kat = test::lanvectors;
using Pairing = LANHost::PairingRequests;

constexpr std::uint64_t kMaxSequence = 9007199254740991ULL;

Bytes fingerprintBytes(const Bytes& key) {
    Bytes digest = crypto::sha256(key);
    return Bytes(digest.begin(), digest.begin() + 8);
}

// Retired fingerprints 0, 1, 2, ... in acceptance order, standing for keys
// accepted in earlier runs.
Bytes numbered(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(i >> shift));
    return out;
}

Bytes markRecord(const Bytes& key, std::uint64_t sequence) {
    Bytes out = fingerprintBytes(key);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sequence >> shift));
    return out;
}

class LANHostTest : public ::testing::Test {
protected:
    // What a request may change; a refused request must leave all of it alone.
    struct Snapshot {
        std::size_t peers;
        int writes;
        Bytes retired;
        Bytes resume;
        std::size_t handled;
        bool operator==(const Snapshot&) const = default;
    };

    MemoryLANHostStore store;
    std::unique_ptr<LANHost> host = std::make_unique<LANHost>(store);
    const std::string token = "0123456789abcdef0123456789abcdef";
    std::vector<Json> handled;
    Json answer = {{"status", 200}, {"body", {{"ok", true}}}};

    Snapshot snapshot() const {
        return {host->peerCount(), store.writes(), store.retiredClients(), store.resumeMarks(), handled.size()};
    }

    std::string respond(std::string_view body, Pairing pairing = Pairing::refused) {
        return host->respond(body, token, pairing, [this](Json request) {
            handled.push_back(request);
            return answer;
        });
    }
    std::string outcome(std::string_view body, Pairing pairing = Pairing::refused) {
        return outcomeOf([&] { respond(body, pairing); });
    }

    Json authorised(std::string path = "/api/events") const {
        return {{"method", "POST"}, {"path", path}, {"token", token}, {"body", {{"events", Json::array()}}}};
    }
    // An envelope for any sequence number, which LANClient itself never skips to.
    static std::string sealAs(const LANClient& client, const Json& request, std::uint64_t sequence) {
        return LANKeys::seal(request.dump(), client.keys().client, client.publicKey(), sequence, LANDirection::client);
    }
    LANClient newClient() const { return LANClient(host->publicKey()); }
    void restart() { host = std::make_unique<LANHost>(store); }
};

TEST_F(LANHostTest, DeliversTheRequestAndSealsTheAnswer) {
    LANClient client = newClient();
    Json request = authorised();
    request["pairingCode"] = "0000-0000-0000";  // the device may not choose its own code
    request["credential"] = std::string(64, 'a');
    const std::string reply = respond(client.seal(request));

    EXPECT_EQ(client.open(reply, 1), answer);
    const LANEnvelope envelope = LANEnvelope::decode(reply);
    EXPECT_EQ(envelope.publicKey, client.publicKey());
    EXPECT_EQ(envelope.sequence, 1u);

    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0]["pairingCode"], client.pairingCode());
    EXPECT_EQ(handled[0]["credential"], request["credential"]);
    EXPECT_EQ(handled[0]["body"], request["body"]);

    const Bytes deviceKey = *base64::decode(client.publicKey());
    EXPECT_EQ(store.retiredClients(), fingerprintBytes(deviceKey));
    const int writes = store.writes();

    EXPECT_EQ(client.open(respond(client.seal(authorised())), 2), answer);
    EXPECT_EQ(store.writes(), writes) << "a known device must not rewrite the retired list";
    EXPECT_EQ(host->peerCount(), 1u);
}

TEST_F(LANHostTest, SealsAnAnswerGivenAsText) {
    LANClient client = newClient();
    const std::string text = R"({"ack":7,"strokes":[{"id":"a"}]})";
    std::string seenPath;
    const std::string reply =
        host->respondText(client.seal(authorised("/api/state")), token, Pairing::refused, [&](Json request) {
            seenPath = request["path"].get<std::string>();
            return text;
        });
    EXPECT_EQ(seenPath, "/api/state");
    EXPECT_EQ(client.open(reply, 1), Json::parse(text));
    // The same checks guard the text form: a replay is refused before the handler.
    EXPECT_EQ(outcomeOf([&] {
                  host->respondText(sealAs(client, authorised(), 1), token, Pairing::refused, [](Json) -> std::string {
                      ADD_FAILURE() << "handler ran for a replay";
                      return "{}";
                  });
              }),
              "replay");
}

TEST_F(LANHostTest, SealsAnAnswerThatComesLaterForItsOwnRequest) {
    LANClient client = newClient();
    std::vector<LANHost::InnerReply> waiting;
    std::vector<std::optional<std::string>> sealed;
    auto ask = [&](const Json& request) {
        host->respondLater(
            client.seal(request), token, Pairing::refused,
            [&](Json, LANHost::InnerReply reply) { waiting.push_back(std::move(reply)); },
            [&](std::optional<std::string> envelope) { sealed.push_back(std::move(envelope)); });
    };
    ask(authorised("/api/events"));
    ask(authorised("/api/state"));
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_TRUE(sealed.empty());

    // Answered out of order: each reply is sealed for the request it answers.
    waiting[1](R"({"second":true})");
    waiting[0](R"({"first":true})");
    ASSERT_EQ(sealed.size(), 2u);
    ASSERT_TRUE(sealed[0] && sealed[1]);
    EXPECT_EQ(client.open(*sealed[0], 2), (Json{{"second", true}}));
    EXPECT_EQ(client.open(*sealed[1], 1), (Json{{"first", true}}));

    // A reply too large for the channel is told, not thrown.
    ask(authorised());
    waiting[2](std::string(LANKeys::maximum + 1, ' '));
    ASSERT_EQ(sealed.size(), 3u);
    EXPECT_FALSE(sealed[2]);
}

TEST_F(LANHostTest, AnswersAnEnvelopeMadeByAnIndependentImplementation) {
    store.setLanHostKey(fromHex(kat::kHostRawHex));
    restart();
    EXPECT_EQ(host->publicKey(), base64::encode(fromHex(kat::kHostPublicHex)));
    EXPECT_EQ(LANHost::comparisonCode(fromHex(kat::kHostPublicHex), fromHex(kat::kDevicePublicHex)),
              kat::kComparisonCode);

    EXPECT_EQ(outcome(kat::kRequestEnvelope, Pairing::refused), "invalid");
    const std::string reply = respond(kat::kRequestEnvelope, Pairing::allowed);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0]["pairingCode"], kat::kComparisonCode);
    EXPECT_EQ(handled[0]["body"]["client"], "kat-device");

    const LANEnvelope envelope = LANEnvelope::decode(reply);
    EXPECT_EQ(envelope.sequence, kat::kSequence);
    EXPECT_EQ(LANKeys::open(envelope, fromHex(kat::kHostKeyHex), LANDirection::host), answer.dump());
}

TEST_F(LANHostTest, AuthorisesByTokenOrByPairingWhileAllowed) {
    struct Case {
        const char* name;
        Json fields;
        Pairing pairing;
        const char* expected;
    };
    const Json pair = {{"method", "POST"}, {"path", "/api/pair"}};
    auto with = [](Json base, const char* key, Json value) {
        base[key] = std::move(value);
        return base;
    };
    const Case cases[] = {
        {"right token", {{"method", "GET"}, {"path", "/api/state"}, {"token", token}}, Pairing::refused, "ok"},
        {"right token, no method or path", {{"token", token}}, Pairing::refused, "ok"},
        {"wrong token", {{"token", "0123456789abcdef0123456789abcdeF"}}, Pairing::refused, "invalid"},
        {"token prefix", {{"token", token.substr(0, 31)}}, Pairing::refused, "invalid"},
        {"token with extra", {{"token", token + "0"}}, Pairing::refused, "invalid"},
        {"empty token", {{"token", ""}}, Pairing::allowed, "invalid"},
        {"token as number", {{"token", 123}}, Pairing::allowed, "invalid"},
        {"token as array", {{"token", Json::array({token})}}, Pairing::allowed, "invalid"},
        {"no token", {{"method", "GET"}, {"path", "/api/state"}}, Pairing::allowed, "invalid"},
        {"pairing allowed", pair, Pairing::allowed, "ok"},
        {"pairing allowed, wrong token", with(pair, "token", "nope"), Pairing::allowed, "ok"},
        {"pairing refused", pair, Pairing::refused, "invalid"},
        {"pairing with GET", with(pair, "method", "GET"), Pairing::allowed, "invalid"},
        {"pairing with lower-case post", with(pair, "method", "post"), Pairing::allowed, "invalid"},
        {"pairing path with slash", with(pair, "path", "/api/pair/"), Pairing::allowed, "invalid"},
        {"pairing path in capitals", with(pair, "path", "/API/PAIR"), Pairing::allowed, "invalid"},
        {"pairing path as array", with(pair, "path", Json::array({"/api/pair"})), Pairing::allowed, "invalid"},
        {"pairing without method", {{"path", "/api/pair"}}, Pairing::allowed, "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LANClient client = newClient();
        const Snapshot before = snapshot();
        EXPECT_EQ(outcome(sealAs(client, c.fields, 1), c.pairing), c.expected);
        if (std::string(c.expected) == "ok") {
            EXPECT_EQ(handled.size(), before.handled + 1);
        } else {
            EXPECT_EQ(snapshot(), before);
            // The refused envelope used up nothing: its number is still free.
            EXPECT_EQ(outcome(sealAs(client, authorised(), 1)), "ok");
        }
    }
}

TEST_F(LANHostTest, AnEmptyAccessTokenAuthorisesNothing) {
    LANClient client = newClient();
    const Json request = {{"method", "GET"}, {"path", "/api/state"}, {"token", ""}};
    EXPECT_EQ(outcomeOf([&] {
                  host->respond(client.seal(request), "", Pairing::refused, [](Json) { return Json::object(); });
              }),
              "invalid");
}

TEST_F(LANHostTest, InnerPlaintextMustBeAJsonObject) {
    struct Case {
        const char* name;
        std::string plaintext;
        const char* expected;
    };
    const Case cases[] = {
        {"array", "[1,2]", "invalid"},
        {"string", "\"token\"", "invalid"},
        {"null", "null", "invalid"},
        {"not JSON", "{\"token\":", "decoding"},
        {"empty", "", "decoding"},
        {"invalid UTF-8", "{\"token\":\"\xff\"}", "decoding"},
        // With the token, as a text this long must carry it to be parsed.
        {"deep nesting",
         "{\"token\":\"" + token + "\",\"a\":" + std::string(600'000, '[') + std::string(600'000, ']') + "}",
         "decoding"},
        {"deep nesting with an overflowing number",
         "{\"token\":\"" + token + "\",\"a\":" + std::string(600'000, '[') + "1e999" + std::string(600'000, ']') + "}",
         "decoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LANClient client = newClient();
        const Snapshot before = snapshot();
        EXPECT_EQ(
            outcome(LANKeys::seal(c.plaintext, client.keys().client, client.publicKey(), 1, LANDirection::client)),
            c.expected);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(LANHostTest, SequenceMustRisePerDeviceKey) {
    struct Step {
        std::uint64_t sequence;
        const char* expected;
    };
    const std::vector<std::vector<Step>> cases = {
        {{1, "ok"}, {1, "replay"}, {2, "ok"}},
        {{7, "ok"}, {7, "replay"}, {5, "replay"}, {8, "ok"}, {100, "ok"}, {99, "replay"}, {101, "ok"}},
        {{0, "replay"}, {1, "ok"}},
        {{kMaxSequence + 1, "invalid"}, {kMaxSequence, "ok"}, {kMaxSequence, "replay"}, {kMaxSequence + 1, "invalid"}},
        {{UINT64_MAX, "invalid"}, {1, "ok"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        LANClient client = newClient();
        for (const auto& step : cases[i]) {
            EXPECT_EQ(outcome(sealAs(client, authorised(), step.sequence)), step.expected)
                << "case " << i << ", sequence " << step.sequence;
        }
    }
}

TEST_F(LANHostTest, RequestIsRecordedBeforeTheHandlerRuns) {
    LANClient client = newClient();
    std::size_t peersSeenByHandler = 0;
    Bytes retiredSeenByHandler;
    host->respond(client.seal(authorised()), token, Pairing::refused, [&](Json) {
        peersSeenByHandler = host->peerCount();
        retiredSeenByHandler = store.retiredClients();
        return Json::object();
    });
    EXPECT_EQ(peersSeenByHandler, 1u);
    EXPECT_EQ(retiredSeenByHandler.size(), 8u);
}

TEST_F(LANHostTest, AFailedReplyStillUsesUpTheSequence) {
    struct Case {
        const char* name;
        Json answer;
        const char* expected;
    };
    const std::string atLimit(LANKeys::maximum - 8, 'x');  // {"a":"…"} is 8 bytes of frame
    const Case cases[] = {
        {"answer at the size limit", {{"a", atLimit}}, "ok"},
        {"answer one byte over", {{"a", atLimit + "x"}}, "invalid"},
        {"answer with a non-finite number", {{"a", std::numeric_limits<double>::quiet_NaN()}}, "encoding"},
        {"answer with invalid UTF-8", {{"a", "\xff"}}, "encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LANClient client = newClient();
        answer = c.answer;
        const std::size_t retired = store.retiredClients().size();
        std::string reply;
        EXPECT_EQ(outcomeOf([&] { reply = respond(client.seal(authorised())); }), c.expected);
        if (std::string(c.expected) == "ok") {
            EXPECT_EQ(client.open(reply, 1), c.answer);
        }
        EXPECT_EQ(store.retiredClients().size(), retired + 8);
        EXPECT_EQ(outcome(sealAs(client, authorised(), 1)), "replay");
        EXPECT_EQ(outcome(sealAs(client, authorised(), 2)), c.expected);
    }
}

TEST_F(LANHostTest, RefusesMalformedEnvelopesWithoutAnyTrace) {
    LANClient client = newClient();
    const std::string good = sealAs(client, authorised(), 1);
    const Bytes deviceKey = *base64::decode(client.publicKey());
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // The same envelope with its publicKey text replaced and the box sealed
    // for that text, so only the key rules can refuse it.
    auto withKeyText = [&](const std::string& text) {
        return LANKeys::seal(authorised().dump(), client.keys().client, text, 1, LANDirection::client);
    };
    // A key the host must refuse, with a box sealed under the keys a lax host
    // would derive for it.
    auto forKeyBytes = [&](const Bytes& key, const P256Key& own) {
        const Bytes hostKey = host->publicKeyBytes();
        LANKeys keys = LANKeys::agree(own, hostKey, hostKey, key);
        return LANKeys::seal(authorised().dump(), keys.client, base64::encode(key), 1, LANDirection::client);
    };
    std::string padBits = client.publicKey();
    padBits[86] = alphabet[alphabet.find(padBits[86]) | 1];
    const P256Key other = P256Key::generate();
    Bytes hybrid = other.publicKey();
    hybrid[0] = static_cast<std::uint8_t>(0x06 | (hybrid.back() & 1));
    Bytes offCurve = other.publicKey();
    offCurve.back() ^= 1;
    Bytes compressed(other.publicKey().begin(), other.publicKey().begin() + 33);
    compressed[0] = static_cast<std::uint8_t>(0x02 | (other.publicKey().back() & 1));

    LANEnvelope envelope = LANEnvelope::decode(good);
    auto withBox = [&](const Bytes& box) {
        LANEnvelope e = envelope;
        e.box = base64::encode(box);
        return e.encode();
    };
    Bytes badTag = *base64::decode(envelope.box);
    badTag.back() ^= 1;

    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    const Case cases[] = {
        {"not JSON", "hello", "decoding"},
        {"body over the limit", good + std::string(LANHost::maximumBody + 1 - good.size(), ' '), "tooLarge"},
        {"version 2",
         [&] {
             LANEnvelope e = envelope;
             e.version = 2;
             return e.encode();
         }(),
         "invalid"},
        {"key without its padding", withKeyText(client.publicKey().substr(0, 87)), "invalid"},
        {"key in the URL-safe alphabet",
         [&] {
             std::string t = client.publicKey();
             for (char& ch : t) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
             // The text must differ from the original for the case to mean anything.
             if (t == client.publicKey()) t[1] = '-';
             return withKeyText(t);
         }(),
         "invalid"},
        {"key with non-zero pad bits", withKeyText(padBits), "invalid"},
        {"key with a line break", withKeyText(client.publicKey().substr(0, 44) + "\n" + client.publicKey().substr(44)),
         "invalid"},
        {"compressed key", forKeyBytes(compressed, other), "invalid"},
        {"64-byte key", withKeyText(base64::encode(Bytes(deviceKey.begin(), deviceKey.end() - 1))), "invalid"},
        {"66-byte key", withKeyText(base64::encode([&] {
             Bytes b = deviceKey;
             b.push_back(1);
             return b;
         }())),
         "invalid"},
        {"empty key", withKeyText(""), "invalid"},
        {"hybrid key", forKeyBytes(hybrid, other), "keyAgreement"},
        {"key off the curve", forKeyBytes(offCurve, other), "keyAgreement"},
        {"box too short", withBox(Bytes(27, 1)), "authentication"},
        {"box with a bad tag", withBox(badTag), "authentication"},
        {"box sealed as a reply",
         LANKeys::seal(authorised().dump(), client.keys().host, client.publicKey(), 1, LANDirection::host),
         "authentication"},
        {"box sealed for another sequence",
         [&] {
             LANEnvelope e = LANEnvelope::decode(sealAs(client, authorised(), 2));
             e.sequence = 1;
             return e.encode();
         }(),
         "authentication"},
        {"box sealed with the host key and client direction",
         LANKeys::seal(authorised().dump(), client.keys().host, client.publicKey(), 1, LANDirection::client),
         "authentication"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        EXPECT_EQ(outcome(c.body), c.expected);
        EXPECT_EQ(snapshot(), before);
    }
    // None of them used up the device's first number.
    EXPECT_EQ(outcome(good), "ok");
}

// A sealed text longer than any request without the token can be must name
// the token before it is parsed: anyone can seal to the host key, and a
// parse of millions of small values costs the main loop a good part of a
// second each time the same bytes come again.
TEST_F(LANHostTest, ALargeSealedTextMustNameTheTokenBeforeItIsParsed) {
    const std::size_t limit = LANHost::tokenlessTextLimit;
    // A request padded with empty objects to `size` bytes of text.
    const auto padded = [](Json request, std::size_t size) {
        std::string text = request.dump();
        text.pop_back();
        text += R"(,"pad":[{})";
        while (text.size() + 3 + 2 <= size) text += ",{}";
        while (text.size() + 2 < size) text += ' ';
        return text + "]}";
    };
    const Json pair = {{"method", "POST"}, {"path", "/api/pair"}};
    Json wrongToken = authorised();
    wrongToken["token"] = std::string(32, '0');
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"a pairing request at the limit", padded(pair, limit), "ok"},
        {"a pairing request a byte over", padded(pair, limit + 1), "invalid"},
        {"the text of 1.8 million empty objects", padded(pair, LANKeys::maximum), "invalid"},
        {"the same with the token", padded(authorised(), LANKeys::maximum), "ok"},
        {"with a wrong token", padded(wrongToken, limit + 1), "invalid"},
        {"with the token only inside the body",
         padded({{"method", "POST"}, {"path", "/api/pair"}, {"body", {{"token", token}}}}, limit + 1), "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.text.size() == limit || c.text.size() == limit + 1 || c.text.size() == LANKeys::maximum, true)
            << c.text.size();
        LANClient client = newClient();
        const std::string envelope =
            LANKeys::seal(c.text, client.keys().client, client.publicKey(), 1, LANDirection::client);
        const Snapshot before = snapshot();
        EXPECT_EQ(outcome(envelope, Pairing::allowed), c.expected);
        if (std::string(c.expected) != "ok") {
            EXPECT_EQ(snapshot(), before);
        }
        // Nothing was used up: the very same bytes are refused the same way.
        if (std::string(c.expected) != "ok") {
            EXPECT_EQ(outcome(envelope, Pairing::allowed), c.expected);
        }
    }
}

TEST_F(LANHostTest, BodySizeLimitIsInclusive) {
    // White space up to the limit beside a box near the largest, and beside
    // a small one; a byte more is too large, never out of date.
    std::string text = authorised().dump();
    text.insert(text.size() - 1, std::string(5'490'000 - text.size(), ' '));
    for (const std::string& inner : {text, authorised().dump()}) {
        SCOPED_TRACE(inner.size());
        LANClient client = newClient();
        const std::string good =
            LANKeys::seal(inner, client.keys().client, client.publicKey(), 1, LANDirection::client);
        const Snapshot before = snapshot();
        EXPECT_EQ(outcome(good + std::string(LANHost::maximumBody + 1 - good.size(), ' ')), "tooLarge");
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(outcome(good + std::string(LANHost::maximumBody - good.size(), ' ')), "ok");
    }
}

TEST_F(LANHostTest, At128DevicesLetInNewKeysAreRefusedButKnownOnesWork) {
    host->approvalCheck.listen([](std::string_view) { return true; });
    std::vector<LANClient> clients;
    for (std::size_t i = 0; i < LANHost::peerLimit; ++i) {
        clients.push_back(newClient());
        ASSERT_EQ(outcome(clients.back().seal(authorised())), "ok") << i;
    }
    EXPECT_EQ(store.retiredClients().size(), LANHost::peerLimit * 8);

    LANClient late = newClient();
    const Snapshot before = snapshot();
    EXPECT_EQ(outcome(late.seal(authorised())), "capacity");
    EXPECT_EQ(outcome(sealAs(late, authorised(), 2), Pairing::allowed), "capacity");
    EXPECT_EQ(snapshot(), before);

    EXPECT_EQ(outcome(clients.front().seal(authorised())), "ok");
    EXPECT_EQ(outcome(clients.back().seal(authorised())), "ok");

    // The refused key was never retired, so it gets in after a relaunch.
    restart();
    EXPECT_EQ(outcome(sealAs(late, authorised(), 3)), "ok");
}

// Once the table is full, a new key takes the place of the key heard from
// longest ago among those that serve no device the presenter let in, with
// the token or without: the token is in every code scanned once, so holding
// it earns no place for the run.
TEST_F(LANHostTest, KeysOfNoDeviceLetInMakeRoomWhenTheTableIsFull) {
    const Json pair = {{"method", "POST"}, {"path", "/api/pair"}};
    std::set<std::string> approvedCodes;
    host->approvalCheck.listen([&](std::string_view code) { return approvedCodes.contains(std::string(code)); });

    // Half the table presents the token, half only pairs, in turns; the
    // first key then speaks again, so the second is the one heard from
    // longest ago.
    std::vector<LANClient> keys;
    for (std::size_t i = 0; i < LANHost::peerLimit; ++i) {
        keys.push_back(newClient());
        ASSERT_EQ(outcome(keys.back().seal(i % 2 ? pair : authorised()), Pairing::allowed), "ok");
    }
    ASSERT_EQ(host->peerCount(), LANHost::peerLimit);
    ASSERT_EQ(outcome(keys[0].seal(authorised())), "ok");
    // Devices the presenter let in: one that paired, one that came with the
    // token.
    approvedCodes.insert(keys[1].pairingCode());
    approvedCodes.insert(keys[2].pairingCode());

    struct Case {
        const char* name;
        Json request;
        LANClient* pushedOut;
    };
    const Case cases[] = {
        {"a key with the token", authorised(), &keys[3]},
        {"a key that only pairs", pair, &keys[4]},
    };
    std::vector<LANClient> late;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        late.push_back(newClient());
        EXPECT_EQ(outcome(late.back().seal(c.request), Pairing::allowed), "ok");
        EXPECT_EQ(host->peerCount(), LANHost::peerLimit);
        // The key that gave way stays used up: its envelopes cannot come
        // back in as those of a new device.
        EXPECT_EQ(outcome(sealAs(*c.pushedOut, pair, 1), Pairing::allowed), "replay");
        EXPECT_EQ(outcome(c.pushedOut->seal(pair), Pairing::allowed), "replay");
    }
    for (LANClient* kept : {&keys[0], &keys[1], &keys[2], &keys[5], &keys.back(), &late[0], &late[1]})
        EXPECT_EQ(outcome(kept->seal(pair), Pairing::allowed), "ok");

    // A device the presenter let in no longer holds its place once the
    // check says so (it moved on to a new key, or was removed): heard from
    // longest ago now, it makes way.
    approvedCodes.erase(keys[1].pairingCode());
    for (std::size_t i = 5; i < keys.size(); ++i) ASSERT_EQ(outcome(keys[i].seal(authorised())), "ok");
    ASSERT_EQ(outcome(keys[0].seal(authorised())), "ok");
    EXPECT_EQ(outcome(newClient().seal(authorised())), "ok");
    EXPECT_EQ(outcome(keys[1].seal(pair), Pairing::allowed), "replay");

    // Once every key serves a device let in, the table refuses as before.
    for (const LANClient& key : keys) approvedCodes.insert(key.pairingCode());
    host->approvalCheck.listen([](std::string_view) { return true; });
    const Snapshot before = snapshot();
    EXPECT_EQ(outcome(newClient().seal(authorised())), "capacity");
    EXPECT_EQ(outcome(newClient().seal(pair), Pairing::allowed), "capacity");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(LANHostTest, AKeyThatResumedAndMadeRoomCannotResumeAgain) {
    const Json pair = {{"method", "POST"}, {"path", "/api/pair"}};
    LANClient resumed = newClient();
    ASSERT_EQ(outcome(resumed.seal(pair), Pairing::allowed), "ok");
    host->prepareForQuit();
    restart();
    ASSERT_EQ(outcome(resumed.seal(pair), Pairing::allowed), "ok");
    for (std::size_t i = 1; i < LANHost::peerLimit; ++i) ASSERT_EQ(outcome(newClient().seal(authorised())), "ok");

    ASSERT_EQ(outcome(newClient().seal(authorised())), "ok");
    // Its old mark was dropped with it and no new one is written.
    host->prepareForQuit();
    restart();
    EXPECT_EQ(outcome(resumed.seal(pair), Pairing::allowed), "replay");
}

TEST_F(LANHostTest, OneAddressBringsInOnlySoManyNewKeys) {
    const Json pair = {{"method", "POST"}, {"path", "/api/pair"}};
    double now = 500;
    auto from = [&](const std::string& address, const Json& request, LANClient& client) {
        return outcomeOf([&] {
            host->respond(
                client.seal(request), token, Pairing::allowed, [](Json) { return Json::object(); },
                LANHost::Source{address, now});
        });
    };
    auto fresh = [&](const std::string& address, const Json& request) {
        LANClient client = newClient();
        return from(address, request, client);
    };
    LANClient known = newClient();
    const int burst = static_cast<int>(LANHost::newKeyBurst);
    ASSERT_EQ(from("192.168.1.50", authorised(), known), "ok");
    for (int i = 1; i < burst; ++i) ASSERT_EQ(fresh("192.168.1.50", i % 2 ? pair : authorised()), "ok") << i;

    struct Case {
        const char* name;
        std::string address;
        Json request;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the same address again", "192.168.1.50", pair, "newKeysTooFast"},
        {"the same address with the token", "192.168.1.50", authorised(), "newKeysTooFast"},
        {"another address", "192.168.1.51", pair, "ok"},
        {"another address with the token", "192.168.1.52", authorised(), "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        EXPECT_EQ(fresh(c.address, c.request), c.expected);
        if (std::string(c.expected) != "ok") {
            EXPECT_EQ(snapshot(), before);
        }
    }
    // A key already in goes on as before.
    EXPECT_EQ(from("192.168.1.50", authorised(), known), "ok");

    // The allowance grows back one key per interval, and never beyond a burst.
    now += LANHost::newKeyInterval;
    EXPECT_EQ(fresh("192.168.1.50", pair), "ok");
    EXPECT_EQ(fresh("192.168.1.50", authorised()), "newKeysTooFast");
    now += LANHost::newKeyInterval * 100;
    for (int i = 0; i < burst; ++i) ASSERT_EQ(fresh("192.168.1.50", authorised()), "ok") << i;
    EXPECT_EQ(fresh("192.168.1.50", pair), "newKeysTooFast");

    // One host on an IPv6 link can take any address of its /64.
    for (int i = 0; i < burst; ++i) ASSERT_EQ(fresh("fd00:1:2:3::" + std::to_string(i + 1), pair), "ok") << i;
    EXPECT_EQ(fresh("fd00:1:2:3:ffff::9", authorised()), "newKeysTooFast");
    EXPECT_EQ(fresh("fd00:1:2:4::1", pair), "ok");
}

TEST_F(LANHostTest, OrderlyQuitLetsDevicesResumeAboveTheirMark) {
    LANClient a = newClient();
    LANClient b = newClient();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(outcome(a.seal(authorised())), "ok");
    ASSERT_EQ(outcome(b.seal(authorised())), "ok");
    const Bytes keyA = *base64::decode(a.publicKey());

    host->prepareForQuit();
    EXPECT_TRUE(host->closed());
    EXPECT_EQ(store.resumeMarks().size(), 32u);
    const Bytes markA = markRecord(keyA, 3);
    EXPECT_NE(std::search(store.resumeMarks().begin(), store.resumeMarks().end(), markA.begin(), markA.end()),
              store.resumeMarks().end());
    EXPECT_EQ(outcome(sealAs(a, authorised(), 4)), "invalid") << "a closed host answers nothing";
    const Bytes marks = store.resumeMarks();
    host->prepareForQuit();
    EXPECT_EQ(store.resumeMarks(), marks);

    const std::string hostKey = host->publicKey();
    const Bytes retired = store.retiredClients();
    restart();
    EXPECT_EQ(host->publicKey(), hostKey);
    EXPECT_TRUE(store.resumeMarks().empty()) << "marks are read once and erased at start";

    EXPECT_EQ(outcome(sealAs(a, authorised(), 3)), "replay");
    EXPECT_EQ(outcome(sealAs(a, authorised(), 4)), "ok");
    EXPECT_EQ(outcome(sealAs(a, authorised(), 4)), "replay");
    EXPECT_EQ(outcome(sealAs(b, authorised(), 1)), "replay");
    EXPECT_EQ(outcome(sealAs(b, authorised(), 2)), "ok");
    EXPECT_EQ(store.retiredClients(), retired) << "a resumed device is not retired twice";
}

TEST_F(LANHostTest, RelaunchWithoutQuitRefusesEarlierKeys) {
    LANClient a = newClient();
    ASSERT_EQ(outcome(a.seal(authorised())), "ok");
    ASSERT_EQ(outcome(a.seal(authorised())), "ok");

    restart();
    EXPECT_EQ(outcome(sealAs(a, authorised(), 3)), "replay");
    EXPECT_EQ(outcome(sealAs(a, authorised(), 1000), Pairing::allowed), "replay");

    // Marks are good for one start only: quit, start (reads them), crash.
    restart();
    LANClient b = newClient();
    ASSERT_EQ(outcome(b.seal(authorised())), "ok");
    host->prepareForQuit();
    restart();
    restart();
    EXPECT_EQ(outcome(sealAs(b, authorised(), 2)), "replay");
}

TEST_F(LANHostTest, MarksOfIdleDevicesCarryOverOneMoreRun) {
    LANClient a = newClient();
    ASSERT_EQ(outcome(a.seal(authorised())), "ok");
    host->prepareForQuit();
    restart();
    host->prepareForQuit();  // a run in which the device never spoke
    restart();
    EXPECT_EQ(outcome(sealAs(a, authorised(), 2)), "ok");
}

TEST_F(LANHostTest, LoadsOnlyUsableResumeMarks) {
    LANClient a = newClient();
    ASSERT_EQ(outcome(a.seal(authorised())), "ok");
    const Bytes keyA = *base64::decode(a.publicKey());
    const Bytes keyB = P256Key::generate().publicKey();
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes marks;
        std::uint64_t sequence;
        const char* expected;
    };
    const Case cases[] = {
        {"mark 5, sequence 6", markRecord(keyA, 5), 6, "ok"},
        {"mark 5, sequence 5", markRecord(keyA, 5), 5, "replay"},
        {"mark among others", join({markRecord(keyB, 9), markRecord(keyA, 5)}), 6, "ok"},
        {"mark 0", markRecord(keyA, 0), 6, "replay"},
        {"damaged length", join({markRecord(keyA, 5), Bytes{0}}), 6, "replay"},
        {"mark for a key never retired", markRecord(keyB, 5), 6, "replay"},
        {"largest mark", markRecord(keyA, UINT64_MAX), kMaxSequence, "replay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setLanResumeMarks(c.marks);
        restart();
        EXPECT_TRUE(store.resumeMarks().empty());
        EXPECT_EQ(outcome(sealAs(a, authorised(), c.sequence)), c.expected);
    }
}

TEST_F(LANHostTest, QuitKeepsAtMost256Marks) {
    // 300 retired keys with marks from an earlier quit, plus one device now.
    Bytes retired;
    Bytes marks;
    for (int i = 0; i < 300; ++i) {
        const Bytes key = P256Key::generate().publicKey();
        const Bytes print = fingerprintBytes(key);
        retired.insert(retired.end(), print.begin(), print.end());
        const Bytes mark = markRecord(key, 10 + i);
        marks.insert(marks.end(), mark.begin(), mark.end());
    }
    store.setLanRetiredClients(retired);
    store.setLanResumeMarks(marks);
    restart();
    LANClient now = newClient();
    ASSERT_EQ(outcome(now.seal(authorised())), "ok");
    host->prepareForQuit();
    ASSERT_EQ(store.resumeMarks().size(), 256u * 16);
    const Bytes own = markRecord(*base64::decode(now.publicKey()), 1);
    EXPECT_NE(std::search(store.resumeMarks().begin(), store.resumeMarks().end(), own.begin(), own.end()),
              store.resumeMarks().end())
        << "a device seen in this run keeps its mark";
}

TEST_F(LANHostTest, DamagedStoredStateReplacesTheKey) {
    const std::string order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
    const Bytes goodKey = fromHex(kat::kHostRawHex);
    const std::string goodPublic = base64::encode(fromHex(kat::kHostPublicHex));
    using Replaced = std::optional<LANHost::KeyReplaced>;
    constexpr Replaced kept = std::nullopt;
    constexpr Replaced unreadable = LANHost::KeyReplaced::unreadableKey;
    constexpr Replaced damaged = LANHost::KeyReplaced::damagedRetiredList;
    const Bytes full = numbered(LANHost::retiredLimit);
    const Bytes overfull = numbered(LANHost::retiredLimit + 3);
    struct Case {
        const char* name;
        std::optional<Bytes> key;
        Bytes retired;
        Replaced replaced;
        // The retired list the store holds afterwards, when the key stays.
        Bytes retiredAfter;
        // Whether the store held a key to replace at all.
        bool firstStart = false;
    };
    const Case cases[] = {
        {"valid key, no devices", goodKey, {}, kept, {}},
        {"valid key, full retired list", goodKey, full, kept, full},
        // Left by a run before the list was bounded: the newest are kept.
        {"valid key, retired list over the limit", goodKey, overfull, kept,
         Bytes(overfull.end() - static_cast<std::ptrdiff_t>(full.size()), overfull.end())},
        {"no key", std::nullopt, {}, kept, {}, true},
        {"short key", Bytes(goodKey.begin(), goodKey.end() - 1), {}, unreadable, {}},
        {"long key",
         [&] {
             Bytes b = goodKey;
             b.push_back(0);
             return b;
         }(),
         {},
         unreadable,
         {}},
        {"zero scalar", Bytes(32, 0), {}, unreadable, {}},
        {"scalar equal to the group order", fromHex(order), {}, unreadable, {}},
        {"retired list of 7 bytes", goodKey, Bytes(7, 1), damaged, {}},
        {"retired list of 17 bytes", goodKey, Bytes(17, 1), damaged, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setLanHostKey(c.key);
        store.setLanRetiredClients(c.retired);
        store.setLanResumeMarks(Bytes(16, 9));
        restart();
        EXPECT_TRUE(store.resumeMarks().empty());
        EXPECT_EQ(host->keyReplaced(), c.replaced);
        if (c.firstStart) {
            EXPECT_NE(host->publicKey(), goodPublic);
        } else if (!c.replaced) {
            EXPECT_EQ(host->publicKey(), goodPublic);
            EXPECT_EQ(store.retiredClients(), c.retiredAfter);
            EXPECT_EQ(host->retiredCount(), c.retiredAfter.size() / 8);
        } else {
            EXPECT_NE(host->publicKey(), goodPublic);
            EXPECT_TRUE(store.retiredClients().empty());
            ASSERT_TRUE(store.hostKey());
            EXPECT_EQ(base64::encode(P256Key::fromRaw(*store.hostKey())->publicKey()), host->publicKey());
        }
        // Whatever was loaded, the host answers a new device.
        LANClient client = newClient();
        EXPECT_EQ(outcome(client.seal(authorised())), "ok");
    }
}

TEST_F(LANHostTest, ResetForgetsDevicesAndTheOldKey) {
    LANClient a = newClient();
    ASSERT_EQ(outcome(a.seal(authorised())), "ok");
    const std::string oldKey = host->publicKey();
    host->reset();
    EXPECT_NE(host->publicKey(), oldKey);
    EXPECT_EQ(host->peerCount(), 0u);
    EXPECT_TRUE(store.retiredClients().empty());
    EXPECT_EQ(base64::encode(P256Key::fromRaw(*store.hostKey())->publicKey()), host->publicKey());
    // The device still holds keys agreed with the old host key.
    EXPECT_EQ(outcome(a.seal(authorised())), "authentication");
    EXPECT_EQ(outcome(newClient().seal(authorised())), "ok");
}

TEST_F(LANHostTest, HandlerMayResetTheHostMidRequest) {
    // Forgetting every device is itself an inner request; its answer must
    // still reach the device under the keys it sent with.
    LANClient client = newClient();
    const std::string oldKey = host->publicKey();
    const std::string reply = host->respond(client.seal(authorised()), token, Pairing::refused, [&](Json) {
        host->reset();
        return Json{{"status", 200}};
    });
    EXPECT_EQ(client.open(reply, 1), (Json{{"status", 200}}));
    EXPECT_NE(host->publicKey(), oldKey);
    EXPECT_EQ(host->peerCount(), 0u);
    EXPECT_TRUE(store.retiredClients().empty());
}

// Every page load makes a fresh key, so over a long run the list of retired
// keys reaches its bound: the oldest fingerprints then make way, except those
// of keys still in use, and the host key stays across restarts.
TEST_F(LANHostTest, RetiredListIsBoundedAsItGrowsAndTheHostKeyStays) {
    const Json pair = {{"method", "POST"}, {"path", "/api/pair"}};
    // A device of the last run that comes back above its mark, and filler
    // fingerprints up to one place short of the bound; the device's is the
    // oldest of all.
    LANClient resumed = newClient();
    ASSERT_EQ(outcome(resumed.seal(pair), Pairing::allowed), "ok");
    host->prepareForQuit();
    const Bytes resumedPrint = fingerprintBytes(*base64::decode(resumed.publicKey()));
    ASSERT_EQ(store.retiredClients(), resumedPrint);
    const Bytes fillers = numbered(LANHost::retiredLimit - 2);
    Bytes grown = store.retiredClients();
    grown.insert(grown.end(), fillers.begin(), fillers.end());
    store.setLanRetiredClients(grown);
    restart();
    const std::string key = host->publicKey();
    const Bytes firstFiller(fillers.begin(), fillers.begin() + 8);
    const Bytes secondFiller(fillers.begin() + 8, fillers.begin() + 16);
    ASSERT_EQ(outcome(resumed.seal(pair), Pairing::allowed), "ok");

    LANClient last = newClient();
    ASSERT_EQ(outcome(last.seal(authorised())), "ok");
    EXPECT_EQ(store.retiredClients().size(), LANHost::retiredLimit * 8) << "the list is full now";
    LANClient beyond = newClient();
    ASSERT_EQ(outcome(beyond.seal(authorised())), "ok");
    LANClient further = newClient();
    ASSERT_EQ(outcome(further.seal(authorised())), "ok");

    EXPECT_EQ(store.retiredClients().size(), LANHost::retiredLimit * 8);
    EXPECT_EQ(host->retiredCount(), LANHost::retiredLimit);
    const auto holds = [&](const Bytes& print) {
        for (std::size_t i = 0; i < store.retiredClients().size(); i += 8)
            if (std::equal(print.begin(), print.end(), store.retiredClients().begin() + static_cast<std::ptrdiff_t>(i)))
                return true;
        return false;
    };
    EXPECT_TRUE(holds(resumedPrint)) << "a key in use keeps its place";
    EXPECT_FALSE(holds(firstFiller));
    EXPECT_FALSE(holds(secondFiller));
    EXPECT_EQ(Bytes(store.retiredClients().end() - 8, store.retiredClients().end()),
              fingerprintBytes(*base64::decode(further.publicKey())));

    // The key stays across a restart, and the keys of this run stay refused.
    restart();
    EXPECT_EQ(host->publicKey(), key);
    EXPECT_EQ(host->keyReplaced(), std::nullopt);
    EXPECT_EQ(outcome(sealAs(further, authorised(), 5)), "replay");
    EXPECT_EQ(outcome(sealAs(resumed, pair, 9), Pairing::allowed), "replay");
}

TEST_F(LANHostTest, HostWithoutStoreKeepsNothing) {
    LANHost bare;
    LANClient client(bare.publicKey());
    auto handler = [](Json) { return Json::object(); };
    EXPECT_EQ(outcomeOf([&] { bare.respond(client.seal(authorised()), token, Pairing::refused, handler); }), "ok");
    EXPECT_EQ(outcomeOf([&] { bare.respond(sealAs(client, authorised(), 1), token, Pairing::refused, handler); }),
              "replay");
    bare.prepareForQuit();
    EXPECT_FALSE(bare.closed());
    EXPECT_EQ(outcomeOf([&] { bare.respond(client.seal(authorised()), token, Pairing::refused, handler); }), "ok");
}

TEST_F(LANHostTest, ClientAcceptsOnlyTheReplyToItsOwnRequest) {
    LANClient a = newClient();
    LANClient b = newClient();
    const std::string replyA = respond(a.seal(authorised()));
    const std::string replyB = respond(b.seal(authorised()));
    EXPECT_EQ(outcomeOf([&] { a.open(replyA, 1); }), "ok");
    EXPECT_EQ(outcomeOf([&] { a.open(replyA, 2); }), "invalid");
    EXPECT_EQ(outcomeOf([&] { a.open(replyB, 1); }), "invalid");
    LANEnvelope forged = LANEnvelope::decode(replyB);
    forged.publicKey = a.publicKey();
    EXPECT_EQ(outcomeOf([&] { a.open(forged.encode(), 1); }), "authentication");
    EXPECT_EQ(outcomeOf([&] { a.open(std::string(LANHost::maximumBody + 1, ' '), 1); }), "invalid");
    // A request echoed back is not a reply: direction words differ.
    LANEnvelope echoed = LANEnvelope::decode(sealAs(a, authorised(), 1));
    EXPECT_EQ(outcomeOf([&] { a.open(echoed.encode(), 1); }), "authentication");
}

TEST(LANClient, RefusesUnusableHostKeys) {
    const Bytes good = P256Key::generate().publicKey();
    Bytes offCurve = good;
    offCurve.back() ^= 1;
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"valid", base64::encode(good), "ok"},
        {"not base64", "not a key", "invalid"},
        {"64 bytes", base64::encode(Bytes(good.begin(), good.end() - 1)), "invalid"},
        {"off the curve", base64::encode(offCurve), "keyAgreement"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeOf([&] { LANClient client(c.text); }), c.expected) << c.name;
    }
}

TEST(LANClient, SequenceStartsAtOneAndRises) {
    LANClient client(LANHost().publicKey());
    EXPECT_EQ(client.sequence(), 0u);
    EXPECT_EQ(LANEnvelope::decode(client.seal(Json::object())).sequence, 1u);
    EXPECT_EQ(outcomeOf([&] { client.seal({{"a", std::string(LANKeys::maximum, 'x')}}); }), "invalid");
    EXPECT_EQ(client.sequence(), 2u) << "a refused seal still uses up its number";
    EXPECT_EQ(LANEnvelope::decode(client.seal(Json::object())).sequence, 3u);
}

TEST(LANHostComparisonCode, HasThreeGroupsOfFourUpperCaseHexDigits) {
    const std::regex form("[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}");
    for (int i = 0; i < 16; ++i) {
        const Bytes host = P256Key::generate().publicKey();
        const Bytes device = P256Key::generate().publicKey();
        const std::string code = LANHost::comparisonCode(host, device);
        EXPECT_TRUE(std::regex_match(code, form)) << code;
        Bytes both = host;
        both.insert(both.end(), device.begin(), device.end());
        const std::string hex = crypto::hexUpper(crypto::sha256(both)).substr(0, 12);
        EXPECT_EQ(code, hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4));
        EXPECT_NE(code, LANHost::comparisonCode(device, host)) << "the order of the keys matters";
    }
}

}  // namespace
}  // namespace vel
