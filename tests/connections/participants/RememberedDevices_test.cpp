#include "connections/participants/RememberedDevices.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connections/lan/LANClient.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/Credential.h"
#include "connections/participants/UnicodeText.h"
#include "support/FakeSecretStore.h"
#include "support/HostileText.h"

namespace vel {
namespace {

const std::string kService = "vellora.mac.connections";
const std::string kRememberedCredential(64, 'c');
constexpr double kRememberedAt = 1700000000.0;

std::string hashOf(const std::string& credential) {
    return credential::hash(credential);
}

// A store over a fault-injecting secret store, with its log lines kept.
class RememberedDevicesTest : public ::testing::Test {
protected:
    std::unique_ptr<RememberedDevices> open() {
        return std::make_unique<RememberedDevices>(secrets, clock, kService,
                                                   [this](std::string_view line) { log.emplace_back(line); });
    }
    void storeDevices(const std::string& json) { secrets->items.write(kService, "devices", toBytes(json)); }
    std::string deviceJson(const std::string& id, double lastSeenSince2001) {
        return Json{{"id", id},
                    {"credentialHash", hashOf(kRememberedCredential)},
                    {"name", "N"},
                    {"device", "D"},
                    {"lastSeen", lastSeenSince2001}}
            .dump();
    }
    std::vector<std::string> ids(const std::vector<RememberedDevice>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d.id);
        return out;
    }

    ManualClock clock{kRememberedAt};
    std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
    std::vector<std::string> log;
};

TEST_F(RememberedDevicesTest, RemembersAcrossARelaunch) {
    auto store = open();
    store->remember("phone", hashOf(kRememberedCredential), "  Ann's   phone ", "iPhone\t15", kRememberedAt);
    auto again = open();
    ASSERT_EQ(again->all().size(), 1u);
    RememberedDevice d = again->all()[0];
    EXPECT_EQ(d, (RememberedDevice{"phone", hashOf(kRememberedCredential), "Ann's phone", "iPhone15", kRememberedAt}));
    EXPECT_TRUE(again->isRemembered("phone", kRememberedCredential));
    // The stored date counts from 2001-01-01, as stores written before hold it.
    auto stored = json::parse(*secrets->text(kService, "devices"));
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ((*stored)[0]["lastSeen"].get<double>(), kRememberedAt - 978307200.0);
    EXPECT_TRUE(log.empty());
}

TEST_F(RememberedDevicesTest, RecognisesOnlyTheRightIdAndCredential) {
    auto store = open();
    store->remember("phone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    struct Case {
        std::string id;
        std::string credential;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"phone", kRememberedCredential, true},       {"phone", std::string(64, 'd'), false},
        {"phone", std::string(64, 'C'), false},       {"phone", std::string(63, 'c'), false},
        {"phone", std::string(63, 'c') + "x", false}, {"other", kRememberedCredential, false},
        {"", kRememberedCredential, false},
    };
    for (const auto& c : cases) EXPECT_EQ(store->isRemembered(c.id, c.credential), c.expected) << c.id;
}

TEST_F(RememberedDevicesTest, RememberCleansAndValidates) {
    auto store = open();
    store->remember("upper", std::string(64, 'A'), "   ", "\u202E", kRememberedAt);
    ASSERT_EQ(store->all().size(), 1u);
    EXPECT_EQ(store->all()[0].credentialHash, std::string(64, 'a'));
    EXPECT_EQ(store->all()[0].name, "Device");
    EXPECT_EQ(store->all()[0].device, "");

    int writes = secrets->changes();
    store->remember(std::string(81, 'x'), hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    store->remember("", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    store->remember("ph\xffone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    store->remember("short-hash", std::string(63, 'a'), "Ann", "", kRememberedAt);
    store->remember("bad-hash", std::string(63, 'a') + "g", "Ann", "", kRememberedAt);
    store->rememberCredential("bad-credential", std::string(65, 'a'), "Ann", "");
    EXPECT_EQ(secrets->changes(), writes);
    EXPECT_EQ(store->all().size(), 1u);

    store->remember(std::string(80, 'x'), hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    store->rememberCredential("raw", kRememberedCredential, "Ann", "");
    EXPECT_EQ(store->all().size(), 3u);
    EXPECT_TRUE(store->isRemembered("raw", kRememberedCredential));
}

// The settings list shows remembered names: a tower of marks, sent now or
// kept from a run that let it through, is shown with a few marks a character.
TEST_F(RememberedDevicesTest, NamesKeepAFewMarksOnEachCharacter) {
    using namespace test::hostile;
    auto codePoints = [](const std::string& text) {
        std::size_t n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        return n;
    };
    auto heldToMarks = [&](const std::string& text) {
        const std::size_t characters = unicode::characterCount(text);
        return characters > 0 && codePoints(text) <= characters * (unicode::nameMarksPerCharacter + 1);
    };
    const std::string tower = stackedMarks(2040, 'A');
    const std::string letters = markedLetters(4096, 50);

    storeDevices(Json::array({Json{{"id", "kept"},
                                   {"credentialHash", hashOf(kRememberedCredential)},
                                   {"name", letters},
                                   {"device", tower},
                                   {"lastSeen", 100.0}}})
                     .dump());
    auto store = open();
    ASSERT_EQ(store->all().size(), 1u);
    EXPECT_TRUE(heldToMarks(store->all()[0].name));
    EXPECT_TRUE(heldToMarks(store->all()[0].device));
    EXPECT_TRUE(store->isRemembered("kept", kRememberedCredential));

    store->remember("sent", hashOf(kRememberedCredential), tower, letters, kRememberedAt);
    ASSERT_EQ(store->all().size(), 2u);
    EXPECT_EQ(store->all()[0].id, "sent");
    EXPECT_TRUE(heldToMarks(store->all()[0].name));
    EXPECT_TRUE(heldToMarks(store->all()[0].device));
}

TEST_F(RememberedDevicesTest, UnchangedDeviceIsWrittenAtMostOnceAnHour) {
    struct Case {
        const char* what;
        double after;
        std::string name;
        int expectedWrites;
    };
    const std::vector<Case> cases = {
        {"same within the hour", 3599, "Ann", 1},
        {"same an hour later", 3600, "Ann", 2},
        {"clock moved back an hour", -3600, "Ann", 2},
        {"changed name", 1, "Bob", 2},
    };
    for (const auto& c : cases) {
        secrets = std::make_shared<test::FakeSecretStore>();
        auto store = open();
        store->remember("phone", hashOf(kRememberedCredential), "Ann", "iPhone", kRememberedAt);
        store->remember("phone", hashOf(kRememberedCredential), c.name, "iPhone", kRememberedAt + c.after);
        EXPECT_EQ(secrets->writes["devices"], c.expectedWrites) << c.what;
        EXPECT_EQ(store->all()[0].lastSeen, c.expectedWrites == 2 ? kRememberedAt + c.after : kRememberedAt) << c.what;
    }
}

TEST_F(RememberedDevicesTest, SixtyFifthDeviceDropsTheOldest) {
    auto store = open();
    // Remembered in an order unlike their dates, so the drop must go by date.
    for (int i = 0; i < 64; ++i) {
        double seen = kRememberedAt + ((i * 37) % 64);
        store->remember("d" + std::to_string(i), hashOf(kRememberedCredential), "N", "", seen);
    }
    std::string oldest;
    for (const auto& d : store->all()) oldest = d.id;
    store->remember("newest", hashOf(kRememberedCredential), "N", "", kRememberedAt - 100);
    auto all = store->all();
    ASSERT_EQ(all.size(), 64u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& d) { return d.id == oldest; }), 0);
    // The new device heads the stored list even though its date is older.
    auto stored = json::parse(*secrets->text(kService, "devices"));
    EXPECT_EQ((*stored)[0]["id"], "newest");
}

TEST_F(RememberedDevicesTest, LoadsAtMost64AndListsLatestFirst) {
    std::string json = "[";
    for (int i = 0; i < 65; ++i) json += (i ? "," : "") + deviceJson("d" + std::to_string(i), i == 1 ? 500 : 100);
    json += "]";
    storeDevices(json);
    auto store = open();
    auto all = store->all();
    ASSERT_EQ(all.size(), 64u);
    EXPECT_EQ(all[0].id, "d1");
    // Equal dates keep their stored order; the 65th record was not loaded.
    EXPECT_EQ(all[1].id, "d0");
    EXPECT_EQ(all[2].id, "d2");
    EXPECT_EQ(all.back().id, "d63");
    EXPECT_FALSE(store->isRemembered("d64", kRememberedCredential));
}

TEST_F(RememberedDevicesTest, UndecodableListStartsEmptyAndIsKeptUntilTheNextSave) {
    const std::vector<std::string> stored = {
        "not json",
        "{\"id\":\"a\"}",
        "[" + deviceJson("a", 1) + ",{\"id\":\"b\",\"credentialHash\":\"h\",\"name\":\"N\",\"device\":\"D\"}]",
        "[{\"id\":\"a\",\"credentialHash\":\"h\",\"name\":\"N\",\"device\":\"D\",\"lastSeen\":\"yesterday\"}]",
        "[{\"id\":\"a\",\"credentialHash\":\"h\",\"name\":null,\"device\":\"D\",\"lastSeen\":1}]",
        "[{\"id\":\"a\",\"credentialHash\":\"h\",\"name\":\"N\",\"device\":\"D\",\"lastSeen\":1e999}]",
        "[{\"id\":7,\"credentialHash\":\"h\",\"name\":\"N\",\"device\":\"D\",\"lastSeen\":1}]",
        "[\"\xff\"]",
        "",
    };
    for (const auto& text : stored) {
        secrets = std::make_shared<test::FakeSecretStore>();
        log.clear();
        storeDevices(text);
        auto store = open();
        EXPECT_TRUE(store->all().empty()) << text;
        EXPECT_EQ(log, std::vector<std::string>{"Remembered devices could not be decoded"}) << text;
        EXPECT_FALSE(store->unavailable()) << text;
        EXPECT_EQ(secrets->text(kService, "devices"), text) << text;
        store->remember("phone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
        EXPECT_EQ(open()->all().size(), 1u) << text;
    }
}

TEST_F(RememberedDevicesTest, ForgettingTheLastDeviceDeletesTheItem) {
    auto store = open();
    store->remember("a", hashOf(kRememberedCredential), "A", "", kRememberedAt);
    store->remember("b", hashOf(kRememberedCredential), "B", "", kRememberedAt + 1);
    store->forget("nobody");
    EXPECT_EQ(secrets->changes(), 2);
    store->forget("a");
    EXPECT_EQ(ids(open()->all()), std::vector<std::string>{"b"});
    store->forget("b");
    EXPECT_EQ(secrets->removes["devices"], 1);
    EXPECT_EQ(secrets->text(kService, "devices"), std::nullopt);
    store->remember("c", hashOf(kRememberedCredential), "C", "", kRememberedAt);
    store->forgetAll();
    EXPECT_EQ(secrets->text(kService, "devices"), std::nullopt);
    EXPECT_TRUE(store->all().empty());
}

TEST_F(RememberedDevicesTest, Token) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"upper-case digits are kept", std::string(32, 'A'), true},
        {"lower-case digits are kept", "0123456789abcdef0123456789abcdef", true},
        {"absent", std::nullopt, false},
        {"31 digits", std::string(31, 'a'), false},
        {"33 digits", std::string(33, 'a'), false},
        {"not hexadecimal", std::string(31, 'a') + "z", false},
        {"32 bytes of a multi-byte text", std::string(30, 'a') + "\u00e9", false},
    };
    for (const auto& c : cases) {
        secrets = std::make_shared<test::FakeSecretStore>();
        if (c.stored) secrets->items.write(kService, "token", toBytes(*c.stored));
        auto store = open();
        std::string token = store->loadOrCreateToken();
        if (c.kept) {
            EXPECT_EQ(token, *c.stored) << c.what;
            EXPECT_EQ(secrets->changes(), 0) << c.what;
        } else {
            EXPECT_EQ(token.size(), 32u) << c.what;
            EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << c.what;
            EXPECT_EQ(secrets->text(kService, "token"), token) << c.what;
            EXPECT_EQ(open()->loadOrCreateToken(), token) << c.what;
        }
    }
    auto store = open();
    std::string first = store->resetToken();
    EXPECT_NE(store->resetToken(), first);
}

TEST_F(RememberedDevicesTest, AFailedReadLeavesTheStoreUntouchedForTheRun) {
    storeDevices("[" + deviceJson("kept", 1) + "]");
    secrets->items.write(kService, "token", toBytes(std::string(32, 'b')));
    secrets->items.write(kService, "lan-host-key", Bytes(32, 7));
    secrets->failReads = {"devices"};
    auto store = open();
    EXPECT_TRUE(store->unavailable());
    EXPECT_TRUE(store->all().empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Secret store read failed for devices: locked (test)");

    // Reads still reach the store; the key is reported absent all the same.
    EXPECT_EQ(store->lanHostKey(), std::nullopt);
    EXPECT_EQ(secrets->reads["lan-host-key"], 1);
    EXPECT_EQ(store->loadOrCreateToken(), std::string(32, 'b'));

    // Everything still works in memory, and nothing is written or deleted.
    store->remember("phone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    EXPECT_TRUE(store->isRemembered("phone", kRememberedCredential));
    store->forget("phone");
    auto host = store->makeLANHost();
    std::string key = host->publicKey();
    std::string token = store->resetAll(*host);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(host->publicKey(), key);
    store->setLanRetiredClients(Bytes(8, 1));
    store->setLanResumeMarks({});
    EXPECT_EQ(secrets->changes(), 0);
    EXPECT_EQ(secrets->text(kService, "token"), std::string(32, 'b'));
    EXPECT_EQ(secrets->items.read(kService, "lan-host-key").bytes, Bytes(32, 7));
    secrets->failReads.clear();
    EXPECT_EQ(ids(open()->all()), std::vector<std::string>{"kept"});
}

TEST_F(RememberedDevicesTest, AFailedWriteIsLoggedAndRetried) {
    auto store = open();
    secrets->failWrites = true;
    store->remember("phone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    std::string token = store->resetToken();
    EXPECT_FALSE(store->unavailable());
    EXPECT_TRUE(store->isRemembered("phone", kRememberedCredential));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Secret store write failed for devices: read-only (test)");
    EXPECT_EQ(log[1], "Secret store write failed for token: read-only (test)");
    // Nothing secret reaches the log.
    for (const auto& line : log) {
        EXPECT_EQ(line.find(token), std::string::npos);
        EXPECT_EQ(line.find(hashOf(kRememberedCredential)), std::string::npos);
    }
    secrets->failWrites = false;
    store->remember("tablet", hashOf(kRememberedCredential), "Bob", "", kRememberedAt);
    EXPECT_EQ(ids(open()->all()), (std::vector<std::string>{"tablet", "phone"}));
}

TEST_F(RememberedDevicesTest, ChannelItems) {
    auto store = open();
    EXPECT_EQ(store->lanHostKey(), std::nullopt);
    EXPECT_TRUE(store->lanRetiredClients().empty());
    EXPECT_TRUE(store->lanResumeMarks().empty());

    store->setLanHostKey(Bytes(32, 1));
    store->setLanRetiredClients(Bytes(16, 2));
    store->setLanResumeMarks(Bytes(16, 3));
    auto again = open();
    EXPECT_EQ(again->lanHostKey(), Bytes(32, 1));
    EXPECT_EQ(again->lanRetiredClients(), Bytes(16, 2));
    EXPECT_EQ(again->lanResumeMarks(), Bytes(16, 3));

    // Empty values delete rather than store nothing.
    store->setLanRetiredClients({});
    store->setLanResumeMarks({});
    store->setLanHostKey(std::nullopt);
    EXPECT_EQ(secrets->removes["lan-retired"], 1);
    EXPECT_EQ(secrets->removes["lan-resume"], 1);
    EXPECT_EQ(secrets->removes["lan-host-key"], 1);
    EXPECT_EQ(secrets->items.size(), 0u);
    EXPECT_TRUE(store->lanRetiredClients().empty());
    EXPECT_EQ(store->lanHostKey(), std::nullopt);
}

TEST_F(RememberedDevicesTest, ChannelHostKeepsItsKeyAcrossARelaunch) {
    auto store = open();
    std::string key = store->makeLANHost()->publicKey();
    ASSERT_EQ(key.size(), 88u);
    EXPECT_EQ(secrets->items.read(kService, "lan-host-key").bytes.size(), 32u);
    auto relaunched = open();
    EXPECT_EQ(relaunched->makeLANHost()->publicKey(), key);
}

// The channel's replay protection across a restart rests on what the store
// really holds; each write that fails must leave it refusing, never open.
class ChannelOverFailingStore : public RememberedDevicesTest {
protected:
    void SetUp() override { relaunch(); }
    void relaunch() {
        if (host) host->prepareForQuit();
        store = open();
        store->onSaveFailure.listen([this] { ++saveFailures; });
        host = store->makeLANHost();
    }
    void crash() {
        host.reset();
        store = open();
        store->onSaveFailure.listen([this] { ++saveFailures; });
        host = store->makeLANHost();
    }
    Json authorised() const { return {{"method", "GET"}, {"path", "/api/state"}, {"token", token}}; }
    std::string outcome(const std::string& envelope) {
        try {
            host->respond(envelope, token, LANHost::PairingRequests::refused, [this](Json) {
                ++handled;
                return Json::object();
            });
            return "ok";
        } catch (const LANFailure& failure) {
            if (failure.error() == LANError::replay) return "replay";
            if (failure.error() == LANError::capacity) return "capacity";
            return "refused";
        }
    }

    const std::string token = std::string(32, 'a');
    std::unique_ptr<RememberedDevices> store;
    std::unique_ptr<LANHost> host;
    int saveFailures = 0;
    int handled = 0;
};

TEST_F(ChannelOverFailingStore, ANewKeyWhoseRecordCannotBeSavedIsRefused) {
    LANClient known(host->publicKey());
    ASSERT_EQ(outcome(known.seal(authorised())), "ok");

    secrets->failWritesTo = {"lan-retired"};
    LANClient fresh(host->publicKey());
    const std::string captured = fresh.seal(authorised());
    EXPECT_EQ(outcome(captured), "capacity");
    EXPECT_EQ(handled, 1) << "the refused request never reached the hub";
    EXPECT_GE(saveFailures, 1);
    EXPECT_EQ(outcome(known.seal(authorised())), "ok") << "known keys are not written again";

    // Once the store takes writes again the key is accepted, once.
    secrets->failWritesTo.clear();
    EXPECT_EQ(outcome(captured), "ok");
    crash();
    EXPECT_EQ(outcome(captured), "replay");
}

TEST_F(ChannelOverFailingStore, MarksThatCannotBeErasedAtStartAreNotUsed) {
    LANClient device(host->publicKey());
    ASSERT_EQ(outcome(device.seal(authorised())), "ok");
    host->prepareForQuit();
    ASSERT_FALSE(secrets->items.read(kService, "lan-resume").bytes.empty());

    // The erase at start fails: a crash would leave these marks for the next
    // start too, so they are not honoured in this one either.
    secrets->failWritesTo = {"lan-resume"};
    crash();
    secrets->failWritesTo.clear();
    EXPECT_EQ(outcome(device.seal(authorised())), "replay");
}

TEST_F(ChannelOverFailingStore, AResetWhoseKeyCannotBeSavedKeepsTheOldRetiredList) {
    LANClient device(host->publicKey());
    const std::string captured = device.seal(authorised());
    ASSERT_EQ(outcome(captured), "ok");

    secrets->failWritesTo = {"lan-host-key"};
    host->reset();
    EXPECT_GE(saveFailures, 1);
    secrets->failWritesTo.clear();
    // The store still holds the old key, and with it the list that refuses
    // the old key's devices.
    crash();
    EXPECT_EQ(outcome(captured), "replay");
}

TEST_F(ChannelOverFailingStore, AKeyThatIsNotSavedItselfStillTakesNewDevices) {
    // A store that could not be read at start keeps nothing for this run, the
    // host key included, so no envelope of this run can be replayed later.
    secrets->failReads = {"devices"};
    crash();
    ASSERT_TRUE(store->unavailable());
    EXPECT_GE(saveFailures, 1) << "the skipped writes are not silent";
    LANClient device(host->publicKey());
    EXPECT_EQ(outcome(device.seal(authorised())), "ok");
}

TEST_F(RememberedDevicesTest, ResetAllStartsOver) {
    auto store = open();
    store->remember("phone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    std::string token = store->loadOrCreateToken();
    auto host = store->makeLANHost();
    std::string key = host->publicKey();
    secrets->items.write(kService, "lan-retired", Bytes(8, 1));
    secrets->items.write(kService, "lan-resume", Bytes(16, 1));

    std::string fresh = store->resetAll(*host);
    EXPECT_NE(fresh, token);
    EXPECT_EQ(secrets->text(kService, "token"), fresh);
    EXPECT_EQ(secrets->text(kService, "devices"), std::nullopt);
    EXPECT_EQ(secrets->text(kService, "lan-retired"), std::nullopt);
    EXPECT_EQ(secrets->text(kService, "lan-resume"), std::nullopt);
    EXPECT_NE(host->publicKey(), key);
    EXPECT_EQ(open()->makeLANHost()->publicKey(), host->publicKey());
    EXPECT_TRUE(store->all().empty());
}

TEST_F(RememberedDevicesTest, InMemoryStoreReadsBackWhatWasWritten) {
    auto memory = std::make_shared<MemorySecretStore>();
    RememberedDevices store(memory, clock);
    store.remember("phone", hashOf(kRememberedCredential), "Ann", "", kRememberedAt);
    std::string token = store.loadOrCreateToken();
    EXPECT_EQ(store.loadOrCreateToken(), token);
    EXPECT_TRUE(RememberedDevices(memory, clock).isRemembered("phone", kRememberedCredential));
    EXPECT_EQ(memory->size(), 2u);
}

}  // namespace
}  // namespace vel
