// The Bluetooth block of the main window's Connect card, driven as a screen
// reader drives it, against the system's Bluetooth as the program reads it
// over the system bus: a bluetoothd stand-in on a private system bus whose
// adapter the test switches off, or no Bluetooth service at all. While the
// adapter is off the block offers "Open Bluetooth Settings", which starts the
// desktop's Bluetooth settings program where one is on the search path;
// without any adapter the switch is greyed and the block says why; so does
// the settings window's Bluetooth card.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "AccessibleVellora.h"
#include "support/AtSpi.h"
#include "support/FakeBluez.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"
#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::AtSpiNode;

constexpr const char* noSettingsApp =
    "No Bluetooth settings app is installed. Turn Bluetooth on with \"bluetoothctl power on\" in a terminal, or "
    "install Blueman to get one.";

class VelloraBluetoothBlockTest : public test::AccessibleVelloraTest {
protected:
    enum class Bluetooth { poweredAdapter, noService };

    // The program with the system's Bluetooth as given, and with a Blueman
    // stand-in on its search path when asked, which writes down that it ran.
    void start(Bluetooth bluetooth, bool blueman) {
        test::qtApp();
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        bluetooth_ = bluetooth;
        if (blueman) {
            const std::filesystem::path bin = home_.path() / "bin";
            std::filesystem::create_directories(bin);
            test::writeFile(bin / "blueman-manager", "#!/bin/sh\necho ran > \"" + ran().string() + "\"\n");
            ::chmod((bin / "blueman-manager").c_str(), 0755);
            environment_ = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
        }
        launch();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(pressTab("iPhone or iPad")) << vellora_.output();
        ASSERT_TRUE(pressTab("Bluetooth")) << vellora_.output();
    }

    // The program ends before the bus and bluetoothd's stand-in it talks to.
    void TearDown() override { vellora_.stop(SIGTERM, 20); }

    void beforeLaunch() override {
        if (bluetooth_ != Bluetooth::poweredAdapter) return;
        systemAddress_ = QString::fromStdString(systemBus_.start());
        ASSERT_FALSE(systemAddress_.isEmpty());
        bluez_ = std::make_unique<test::FakeBluez>(systemAddress_);
        ASSERT_TRUE(bluez_->start());
        vellora_.systemBus = systemAddress_.toStdString();
    }

    std::filesystem::path ran() const { return home_.path() / "blueman-ran"; }

    bool pressTab(const QString& name) {
        const auto tab = atspi_.find(app_, ATSPI_ROLE_PAGE_TAB, name);
        if (!tab || !atspi_.press(*tab)) return false;
        return AtSpi::waitFor([&] { return atspi_.hasState(*tab, ATSPI_STATE_CHECKED); }, 20);
    }

    std::optional<AtSpiNode> settingsButton(double limitSeconds) {
        return atspi_.find(app_, ATSPI_ROLE_PUSH_BUTTON, "Open Bluetooth Settings", limitSeconds);
    }

    Bluetooth bluetooth_ = Bluetooth::noService;
    test::PrivateBus systemBus_{test::PrivateBus::Type::system};
    QString systemAddress_;
    std::unique_ptr<test::FakeBluez> bluez_;
};

TEST_F(VelloraBluetoothBlockTest, AnAdapterSwitchedOffBringsTheButtonThatOpensTheDesktopsBluetoothSettings) {
    start(Bluetooth::poweredAdapter, true);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Bluetooth connections")) << vellora_.output();
    // The program has read the adapter: on, so nothing to open.
    ASSERT_TRUE(AtSpi::waitFor(
        [&] {
            for (const QDBusMessage& call : bluez_->calls)
                if (call.member() == "GetManagedObjects") return true;
            return false;
        },
        20))
        << vellora_.output();
    EXPECT_FALSE(settingsButton(1)) << "the adapter is on";

    bluez_->setPowered(false);
    const auto button = settingsButton(20);
    ASSERT_TRUE(button) << "switched off, and no way to the settings\n" << vellora_.output();
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_LABEL, noSettingsApp, 0.5)) << "a settings app is installed";
    ASSERT_TRUE(atspi_.press(*button));
    EXPECT_TRUE(AtSpi::waitFor([&] { return std::filesystem::exists(ran()); }, 20))
        << "the desktop's Bluetooth settings did not open\n"
        << vellora_.output();

    bluez_->setPowered(true);
    EXPECT_TRUE(AtSpi::waitFor([&] { return !settingsButton(0); }, 20)) << "switched on again";
}

// Without any adapter (no Bluetooth service answers) there is nothing to turn
// on and no setting that helps: both switches stay off and greyed, and both
// windows say so instead of advising to power a radio that is not there.
TEST_F(VelloraBluetoothBlockTest, WithoutAnAdapterTheSwitchIsGreyedAndSaysWhy) {
    start(Bluetooth::noService, false);
    if (IsSkipped() || HasFatalFailure()) return;
    const QString unsupported = "This computer doesn't support Bluetooth connections.";
    const auto toggle = atspi_.find(app_, ATSPI_ROLE_CHECK_BOX, "Bluetooth connections");
    ASSERT_TRUE(toggle) << vellora_.output();
    EXPECT_TRUE(atspi_.find(app_, ATSPI_ROLE_LABEL, unsupported)) << vellora_.output();
    EXPECT_FALSE(settingsButton(0.5));
    EXPECT_FALSE(atspi_.find(app_, ATSPI_ROLE_LABEL, noSettingsApp, 0));
    // Qt 6.4 tells assistive tools nothing of a greyed control, so the test
    // toggles it as one would: it stays off.
    atspi_.toggle(*toggle);
    EXPECT_FALSE(AtSpi::waitFor([&] { return atspi_.hasState(*toggle, ATSPI_STATE_CHECKED); }, 2));

    // The settings window's Bluetooth card says the same.
    const auto window = openSettingsFromMenu();
    ASSERT_TRUE(window) << vellora_.output();
    const auto tab = atspi_.find(*window, ATSPI_ROLE_PAGE_TAB, "Connections");
    ASSERT_TRUE(tab && atspi_.press(*tab));
    const auto radio = atspi_.find(*window, ATSPI_ROLE_CHECK_BOX, "Bluetooth connections");
    ASSERT_TRUE(radio);
    atspi_.toggle(*radio);
    EXPECT_FALSE(AtSpi::waitFor([&] { return atspi_.hasState(*radio, ATSPI_STATE_CHECKED); }, 2));
    EXPECT_TRUE(atspi_.find(*window, ATSPI_ROLE_LABEL, unsupported));
    EXPECT_FALSE(atspi_.find(*window, ATSPI_ROLE_PUSH_BUTTON, "Open Bluetooth Settings", 0));
}

}  // namespace
}  // namespace vel
