#include "platform/linux/secrets/LibsecretSecretStore.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "connections/participants/RememberedDevices.h"
#include "platform/linux/secrets/SecretStoreFactory.h"
#include "support/PrivateBus.h"

namespace vel {
namespace {

const std::string kKeyringService = "vellora.mac.connections";

// One bus with an unlocked GNOME Keyring for the whole suite: libsecret keeps
// one connection to the session bus for the life of the process, so the bus
// must not change under it between tests.
class LibsecretSecretStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::PrivateBus::keyringAvailable()) {
            skipReason = "dbus-daemon, gnome-keyring-daemon or gdbus is not installed";
            return;
        }
        bus = new test::PrivateBus;
        env = new test::ScopedEnvironment;
        if (bus->start().empty()) {
            failure = "the private session bus did not start";
            return;
        }
        env->set("DBUS_SESSION_BUS_ADDRESS", bus->address());
        env->set("XDG_DATA_HOME", bus->dataHome().string());
        if (!bus->startKeyring()) failure = "GNOME Keyring did not start on the private bus";
    }
    static void TearDownTestSuite() {
        delete bus;
        delete env;
        bus = nullptr;
        env = nullptr;
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        ASSERT_TRUE(failure.empty()) << failure;
    }

    static inline test::PrivateBus* bus = nullptr;
    static inline test::ScopedEnvironment* env = nullptr;
    static inline std::string skipReason;
    static inline std::string failure;
};

TEST_F(LibsecretSecretStoreTest, StoresReplacesAndDeletesBinaryItems) {
    LibsecretSecretStore store;
    EXPECT_EQ(store.read(kKeyringService, "lan-host-key").status, SecretStore::ReadStatus::notFound);
    const Bytes key = {0x00, 0x01, 0xfe, 0xff, 0x00, 'k'};
    auto written = store.write(kKeyringService, "lan-host-key", key);
    ASSERT_TRUE(written.ok()) << written.error;
    auto read = store.read(kKeyringService, "lan-host-key");
    ASSERT_EQ(read.status, SecretStore::ReadStatus::found) << read.error;
    EXPECT_EQ(read.bytes, key);

    // The largest item the channel keeps: 16,384 fingerprints.
    Bytes retired(131072);
    for (std::size_t i = 0; i < retired.size(); ++i) retired[i] = static_cast<std::uint8_t>(i * 31);
    ASSERT_TRUE(store.write(kKeyringService, "lan-host-key", retired).ok());
    EXPECT_EQ(LibsecretSecretStore().read(kKeyringService, "lan-host-key").bytes, retired);

    ASSERT_TRUE(store.remove(kKeyringService, "lan-host-key").ok());
    EXPECT_EQ(store.read(kKeyringService, "lan-host-key").status, SecretStore::ReadStatus::notFound);
    EXPECT_TRUE(store.remove(kKeyringService, "lan-host-key").ok());
}

TEST_F(LibsecretSecretStoreTest, ItemsAreKeptApartByServiceAndAccount) {
    LibsecretSecretStore store;
    ASSERT_TRUE(store.write(kKeyringService, "token", toBytes("ours")).ok());
    ASSERT_TRUE(store.write("other.service", "token", toBytes("theirs")).ok());
    ASSERT_TRUE(store.write(kKeyringService, "devices", toBytes("[]")).ok());
    EXPECT_EQ(toString(store.read(kKeyringService, "token").bytes), "ours");
    EXPECT_EQ(toString(store.read("other.service", "token").bytes), "theirs");
    ASSERT_TRUE(store.remove(kKeyringService, "token").ok());
    EXPECT_EQ(toString(store.read("other.service", "token").bytes), "theirs");
    EXPECT_EQ(toString(store.read(kKeyringService, "devices").bytes), "[]");
    store.remove("other.service", "token");
    store.remove(kKeyringService, "devices");
}

TEST_F(LibsecretSecretStoreTest, FactoryPicksTheSecretServiceAndDevicesSurviveARelaunch) {
    auto chosen = openPlatformSecretStore();
    ASSERT_EQ(chosen.backend, SecretBackend::secretService);
    ManualClock clock;
    std::string token, hostKey;
    {
        RememberedDevices store(chosen.store, clock);
        store.rememberCredential("phone", std::string(64, 'a'), "Ann", "iPhone");
        token = store.loadOrCreateToken();
        hostKey = store.makeLANHost()->publicKey();
    }
    RememberedDevices relaunched(openPlatformSecretStore().store, clock);
    EXPECT_FALSE(relaunched.unavailable());
    EXPECT_TRUE(relaunched.isRemembered("phone", std::string(64, 'a')));
    EXPECT_EQ(relaunched.loadOrCreateToken(), token);
    EXPECT_EQ(relaunched.makeLANHost()->publicKey(), hostKey);
    // Nothing went to the file store.
    EXPECT_FALSE(std::filesystem::exists(bus->dataHome() / "vellora"));
    relaunched.forgetAll();
}

// Must stay the last test of the suite: it stops the keyring.
TEST_F(LibsecretSecretStoreTest, AServiceThatWentAwayIsAnErrorNotAMissingItem) {
    LibsecretSecretStore store;
    ASSERT_TRUE(store.write(kKeyringService, "token", toBytes(std::string(32, 'a'))).ok());
    bus->stopKeyring();
    auto read = store.read(kKeyringService, "token");
    EXPECT_EQ(read.status, SecretStore::ReadStatus::error);
    EXPECT_FALSE(read.error.empty());
    EXPECT_FALSE(store.write(kKeyringService, "token", toBytes("x")).ok());

    ManualClock clock;
    std::vector<std::string> log;
    RememberedDevices devices(std::make_shared<LibsecretSecretStore>(), clock, kKeyringService,
                              [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_TRUE(devices.unavailable());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("Secret store read failed for devices: ", 0), 0u) << log[0];
}

}  // namespace
}  // namespace vel
