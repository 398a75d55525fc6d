#include "platform/linux/secrets/SecretStoreFactory.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/linux/secrets/FileSecretStore.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace vel {
namespace {

// Without a Secret Service the factory must fall back to the file store in
// XDG_DATA_HOME, whatever is wrong with the bus.
TEST(SecretStoreFactory, FallsBackToFilesWhenNoSecretServiceAnswers) {
    test::PrivateBus bus;
    std::string liveBusWithoutService = test::PrivateBus::available() ? bus.start() : std::string();
    struct Case {
        const char* what;
        std::optional<std::string> address;
    };
    std::vector<Case> cases = {
        {"no session bus address and no runtime bus", std::nullopt},
        {"an address nothing listens on", "unix:path=/nonexistent/vellora-test-bus"},
        {"an address that is not one", "bogus"},
    };
    if (!liveBusWithoutService.empty()) cases.push_back({"a bus without the service", liveBusWithoutService});

    for (const auto& c : cases) {
        test::TempDir temp;
        test::ScopedEnvironment env;
        env.set("DBUS_SESSION_BUS_ADDRESS", c.address);
        env.set("XDG_RUNTIME_DIR", temp.path().string());
        env.set("DISPLAY", std::nullopt);
        env.set("XDG_DATA_HOME", temp.path().string());
        EXPECT_FALSE(secretServiceAnswers(2)) << c.what;
        auto chosen = openPlatformSecretStore();
        EXPECT_EQ(chosen.backend, SecretBackend::files) << c.what;
        ASSERT_NE(chosen.store, nullptr);
        ASSERT_TRUE(chosen.store->write("vellora.mac.connections", "token", toBytes("t")).ok()) << c.what;
        EXPECT_EQ(test::readFile(temp.path() / "vellora" / "secrets" / "vellora.mac.connections.token"), "t") << c.what;
    }
}

// A keyring that would have to ask the person at the screen (no login keyring
// yet, or a locked one) must not be chosen: its calls block until a dialog is
// answered, and with nobody there the program hangs at start.
TEST(SecretStoreFactory, UsesTheKeyringOnlyWhenItCanBeUsedWithoutAPrompt) {
    if (!test::PrivateBus::keyringAvailable()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is missing";
    struct Case {
        const char* what;
        test::PrivateBus::Keyring keyring;
        SecretBackend expected;
    };
    const Case cases[] = {
        {"an unlocked login keyring", test::PrivateBus::Keyring::unlocked, SecretBackend::secretService},
        {"no login keyring yet", test::PrivateBus::Keyring::withoutLoginKeyring, SecretBackend::files},
    };
    for (const auto& c : cases) {
        test::PrivateBus bus;
        const std::string address = bus.start();
        ASSERT_FALSE(address.empty()) << c.what;
        test::ScopedEnvironment env;
        env.set("DBUS_SESSION_BUS_ADDRESS", address);
        env.set("XDG_DATA_HOME", bus.dataHome().string());
        env.set("DISPLAY", std::nullopt);
        ASSERT_TRUE(bus.startKeyring(c.keyring)) << c.what;
        EXPECT_TRUE(secretServiceAnswers(5)) << c.what;
        EXPECT_EQ(openPlatformSecretStore().backend, c.expected) << c.what;
    }
}

TEST(SecretStoreFactory, NeverLaunchesASessionBusOfItsOwn) {
    // With only $DISPLAY, GLib would autolaunch a bus through X11, and with it
    // a keyring daemon that puts a prompt on the screen.
    test::TempDir temp;
    test::ScopedEnvironment env;
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env.set("XDG_RUNTIME_DIR", temp.path().string());
    env.set("DISPLAY", ":4711");
    env.set("XDG_DATA_HOME", temp.path().string());
    EXPECT_FALSE(secretServiceAnswers(2));
    EXPECT_EQ(openPlatformSecretStore().backend, SecretBackend::files);
}

}  // namespace
}  // namespace vel
