#include "ui/main/UsbBluetoothBlocks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace vel::ui {
namespace {

TEST(UsbBlockTest, AtLaunchAnEmptyFieldAndNothingToTurnOff) {
    const UsbBlock block = makeUsbBlock(HubSnapshot{});
    EXPECT_EQ(block.intro, "Works on any network, even without Wi-Fi. iPhone and iPad both work.");
    ASSERT_EQ(block.steps.size(), 3u);
    EXPECT_EQ(block.steps[0],
              (StepRow{"1.",
                       "Plug your iPhone or iPad into this computer with a cable that carries data (not a "
                       "charge-only cable)."}));
    EXPECT_EQ(block.steps[1], (StepRow{"2.", "Unlock it. If it asks “Trust This Computer?”, tap Trust."}));
    EXPECT_EQ(block.field.text, "");
    EXPECT_EQ(block.field.placeholder, "123 456");
    EXPECT_EQ(block.field.accessibleLabel, "6-digit code from your iPhone or iPad");
    EXPECT_FALSE(block.field.submit);
    EXPECT_EQ(block.connect.title, "Connect");
    EXPECT_EQ(block.connect.style, ButtonStyle::primary);
    EXPECT_FALSE(block.connect.enabled);
    EXPECT_FALSE(block.turnOff);
    EXPECT_FALSE(block.status);
}

struct FieldCase {
    const char* name;
    std::string typed;
    bool ready;
};

class UsbFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(UsbFieldTest, ConnectAndReturnOnlyForAValidCode) {
    HubSnapshot hub;
    hub.usbPIN = GetParam().typed;
    const UsbBlock block = makeUsbBlock(hub);
    EXPECT_EQ(block.field.text, GetParam().typed);
    EXPECT_EQ(block.connect.enabled, GetParam().ready);
    EXPECT_EQ(block.field.submit.has_value(), GetParam().ready);
    if (GetParam().ready) {
        EXPECT_EQ(*block.field.submit, Intent{intent::ConnectUsb{}});
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, UsbFieldTest,
                         ::testing::Values(FieldCase{"SpaceAfterTheThird", "123 456", true},
                                           FieldCase{"Hyphen", "123-456", false}, FieldCase{"Five", "12345", false},
                                           FieldCase{"Seven", "1234567", false},
                                           FieldCase{"ArabicIndic", "\u0661\u0662\u0663\u0664\u0665\u0666", false},
                                           FieldCase{"Circled", "\u2460\u2461\u2462\u2463\u2464\u2465", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsbBlockTest, TypingEditsTheHubsCode) {
    EXPECT_EQ(usbCodeEdited("12 3"), Intent{intent::SetUsbCode{"12 3"}});
}

struct StatusCase {
    const char* name;
    UsbStatus status;
    bool bridge;
    bool connected;
    std::optional<Label> line;
};

class UsbStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UsbStatusTest, StatusLineAndTurnOff) {
    const StatusCase& c = GetParam();
    HubSnapshot hub;
    hub.usbStatus = c.status;
    hub.usbBridgeRunning = c.bridge;
    hub.usbConnected = c.connected;
    const UsbBlock block = makeUsbBlock(hub);
    EXPECT_EQ(block.status, c.line);
    ASSERT_EQ(block.turnOff.has_value(), c.bridge);
    if (c.bridge) {
        EXPECT_EQ(block.turnOff->title, "Turn Off USB");
        EXPECT_EQ(block.turnOff->intent, Intent{intent::DisconnectUsb{}});
    }
}

const std::string kWaiting = "Waiting for your iPhone or iPad. Open Vellora on it and keep the cable plugged in.";
const std::string kStopped = "USB stopped. Unplug the cable, plug it in again, then click Connect.";
const std::string kOff = "USB is off. Other connections stay connected.";
const std::string kConnected = "Connected with a USB cable. Ready to draw.";

INSTANTIATE_TEST_SUITE_P(
    States, UsbStatusTest,
    ::testing::Values(StatusCase{"Launch", UsbStatus::off, false, false, std::nullopt},
                      StatusCase{"Waiting", UsbStatus::waiting, true, false, Label{kWaiting, "info.circle", "ink"}},
                      StatusCase{"Connected", UsbStatus::connected, true, true,
                                 Label{kConnected, "checkmark.circle.fill", "success"}},
                      // A bridge that ended by itself is still the hub's until turned off.
                      StatusCase{"Stopped", UsbStatus::bridgeEnded, true, false, Label{kStopped, "info.circle", "ink"}},
                      StatusCase{"TurnedOff", UsbStatus::stopped, false, false, Label{kOff, "info.circle", "ink"}},
                      // A device still on the cable after the bridge is gone keeps the connected look.
                      StatusCase{"OffButStillListed", UsbStatus::stopped, false, true,
                                 Label{kOff, "checkmark.circle.fill", "success"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BluetoothBlockTest, SwitchStepsAndStatusWhileOn) {
    HubSnapshot hub;
    hub.bluetoothStatus = BLEStatus::starting;
    BluetoothBlock block = makeBluetoothBlock(hub);
    EXPECT_EQ(block.intro,
              "No Wi-Fi needed. Bluetooth carries drawing and controls; Live view and images need USB or Wi-Fi.");
    EXPECT_EQ(block.connections.title, "Bluetooth connections");
    EXPECT_FALSE(block.connections.on);
    EXPECT_EQ(block.connections.flipped(true), Intent{intent::SetBluetooth{true}});
    EXPECT_EQ(block.connections.flipped(false), Intent{intent::SetBluetooth{false}});
    ASSERT_EQ(block.steps.size(), 3u);
    EXPECT_EQ(block.steps[2], (StepRow{"3.", "Check both screens show the same code, then click Allow here."}));
    EXPECT_FALSE(block.status);

    hub.bluetoothEnabled = true;
    block = makeBluetoothBlock(hub);
    EXPECT_TRUE(block.connections.on);
    EXPECT_EQ(block.status, "Starting Bluetooth…");
}

class BluetoothAuthorizationTest
    : public ::testing::TestWithParam<std::tuple<BluetoothAuthorization, bool /*switch*/, bool /*button*/>> {};

TEST_P(BluetoothAuthorizationTest, SettingsButtonOnlyWhenRefusedWhateverTheSwitch) {
    const auto [authorization, on, button] = GetParam();
    HubSnapshot hub;
    hub.bluetoothAuthorization = authorization;
    hub.bluetoothEnabled = on;
    const BluetoothBlock block = makeBluetoothBlock(hub);
    ASSERT_EQ(block.openSettings.has_value(), button);
    if (button) {
        EXPECT_EQ(block.openSettings->title, "Open Bluetooth Settings");
        EXPECT_EQ(block.openSettings->intent, Intent{intent::OpenSystemSettings{SystemPage::bluetooth}});
    }
}

INSTANTIATE_TEST_SUITE_P(Authorizations, BluetoothAuthorizationTest,
                         ::testing::Values(std::tuple{BluetoothAuthorization::denied, false, true},
                                           std::tuple{BluetoothAuthorization::denied, true, true},
                                           std::tuple{BluetoothAuthorization::restricted, false, false},
                                           std::tuple{BluetoothAuthorization::notDetermined, false, false},
                                           std::tuple{BluetoothAuthorization::allowed, true, false}));

// Without an adapter no setting helps: the switch stays off and greyed, and
// the block says the computer can't take Bluetooth devices instead of telling
// the presenter to power a radio that is not there.
TEST(BluetoothBlockTest, WithoutAnAdapterTheSwitchIsOffAndGreyedAndSaysWhy) {
    const std::string unsupported = "This computer doesn't support Bluetooth connections.";
    struct Case {
        const char* name;
        BluetoothAuthorization authorization;
        BLEStatus status;
    };
    for (const Case& c :
         {Case{"no adapter", BluetoothAuthorization::restricted, BLEStatus::starting},
          Case{"an adapter that cannot advertise", BluetoothAuthorization::allowed, BLEStatus::unsupported}}) {
        SCOPED_TRACE(c.name);
        HubSnapshot hub;
        hub.bluetoothAuthorization = c.authorization;
        hub.bluetoothStatus = c.status;
        hub.bluetoothEnabled = true;
        const BluetoothBlock block = makeBluetoothBlock(hub);
        EXPECT_FALSE(block.connections.on);
        EXPECT_FALSE(block.connections.enabled);
        EXPECT_EQ(block.status, unsupported);
        EXPECT_FALSE(block.openSettings);
        EXPECT_FALSE(block.settingsNote);
    }
    HubSnapshot off;
    off.bluetoothAuthorization = BluetoothAuthorization::denied;
    EXPECT_TRUE(makeBluetoothBlock(off).connections.enabled) << "a radio that is off can be turned on";
}

}  // namespace
}  // namespace vel::ui
