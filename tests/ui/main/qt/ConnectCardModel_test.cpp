// The Connect card as the window model hands it to QML: each control's key
// does what the card shows it doing, and only while the control is there;
// the tabs, the method, the hints and the copy feedback are the window's own
// state; typing in the USB field edits the hub's code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../RecordingHubActions.h"
#include "PressedInTheView.h"
#include "support/QtTestLoop.h"
#include "ui/main/qt/MainWindowModel.h"

namespace vel::ui {
namespace {

using test::press;
using test::RecordingHubActions;
using test::typeUsbCode;

const std::string kLink = "https://controller.vellora.example/#e=http%3A%2F%2F192.168.1.20%3A49217%2Fapi%2Fsecure";
const std::string kPlain = "http://192.168.1.20:49217/plain/?t=abc";

HubSnapshot online() {
    HubSnapshot hub;
    hub.nearbyName = "Desk";
    hub.localNetworkExplained = true;
    hub.urls = {kLink};
    hub.pairingURL = kLink;
    hub.pairingHost = "192.168.1.20";
    return hub;
}

// The hub calls made, without the change announcements.
std::vector<std::string> hubCalls(const RecordingHubActions& actions) {
    std::vector<std::string> out;
    for (const std::string& call : actions.calls)
        if (call != "announceChange()") out.push_back(call);
    return out;
}

SegmentView segment(const SegmentedView& control, int index) {
    return control.segments.at(index).value<SegmentView>();
}

struct Press {
    const char* key;
    // Whether a control with this key is on the card at that moment.
    bool there;
};

struct KeyCase {
    const char* name;
    HubSnapshot hub;
    std::vector<Press> presses;
    std::vector<std::string> calls;
};

TEST(ConnectCardModelTest, EachKeyDoesItsControlsIntentOnlyWhileTheControlIsShown) {
    vel::test::qtApp();
    HubSnapshot noLink = online();
    noLink.pairingURL.clear();
    noLink.pairingHost.clear();
    HubSnapshot firstRun = online();
    firstRun.localNetworkExplained = false;
    HubSnapshot badCode = online();
    badCode.usbPIN = "12-34-56";
    HubSnapshot goodCode = online();
    goodCode.usbPIN = "123 456";
    HubSnapshot bridge = goodCode;
    bridge.usbBridgeRunning = true;
    HubSnapshot refused = online();
    refused.bluetoothAuthorization = BluetoothAuthorization::denied;
    HubSnapshot plainOn = online();
    plainOn.plainGuestsEnabled = true;
    plainOn.plainURL = kPlain;
    HubSnapshot firewall = online();
    firewall.firewall = FirewallFindings{FirewallFindings::Firewall::ufw, false, true};

    const std::vector<KeyCase> cases = {
        {"continue on the explanation", firstRun, {{"connect/notice", true}}, {"explainLocalNetwork()"}},
        {"no explanation once given", online(), {{"connect/notice", false}}, {}},
        {"refresh only without a link",
         noLink,
         {{"connect/refresh", true}, {"connect/copy", false}},
         {"refreshPairingURLs()"}},
        {"copying the link announces it",
         online(),
         {{"connect/copy", true}},
         {"copyText(" + kLink + ")", "announce(Copied)"}},
        {"network settings only with a firewall warning",
         firewall,
         {{"connect/networkSettings", true}},
         {"openSystemSettings(network)"}},
        {"no network settings without one", online(), {{"connect/networkSettings", false}}, {}},
        {"USB keys wait for the USB block", goodCode, {{"connect/usb/connect", false}}, {}},
        {"a code that is not six digits cannot connect",
         badCode,
         {{"connect/method/usb", true}, {"connect/usb/connect", false}, {"connect/usb/submit", false}},
         {}},
        {"a valid code connects by button and by Return",
         goodCode,
         {{"connect/method/usb", true}, {"connect/usb/connect", true}, {"connect/usb/submit", true}},
         {"connectUSB()", "connectUSB()"}},
        {"turn off only while the bridge is held",
         goodCode,
         {{"connect/method/usb", true}, {"connect/usb/turnOff", false}},
         {}},
        {"turn off", bridge, {{"connect/method/usb", true}, {"connect/usb/turnOff", true}}, {"disconnectUSB()"}},
        {"the Bluetooth switch",
         online(),
         {{"connect/method/bluetooth", true}, {"connect/bluetooth/on", true}, {"connect/bluetooth/settings", false}},
         {"setBluetooth(true)"}},
        {"Bluetooth settings when refused",
         refused,
         {{"connect/method/bluetooth", true}, {"connect/bluetooth/settings", true}},
         {"openSystemSettings(bluetooth)"}},
        {"the any-browser switch is on the Browser tab only",
         online(),
         {{"connect/plain/on", false}, {"connect/tab/browser", true}, {"connect/plain/on", true}},
         {"setPlainGuests(true)"}},
        {"copying the any-browser link announces nothing",
         plainOn,
         {{"connect/tab/browser", true}, {"connect/copyPlain", true}, {"connect/plain/off", true}},
         {"copyText(" + kPlain + ")", "setPlainGuests(false)"}},
        {"no any-browser copy while off", online(), {{"connect/tab/browser", true}, {"connect/copyPlain", false}}, {}},
        {"methods belong to the first tab",
         online(),
         {{"connect/tab/browser", true}, {"connect/method/usb", false}, {"connect/tab/unknown", false}},
         {}},
        {"draw with mouse on This computer",
         online(),
         {{"connect/drawWithMouse", false}, {"connect/tab/computer", true}, {"connect/drawWithMouse", true}},
         {"openController()"}},
        {"no hints on This computer",
         online(),
         {{"connect/tab/computer", true}, {"connect/troubleshooting", false}},
         {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHubActions actions;
        const HubSnapshot hub = c.hub;
        MainWindowModel model([hub] { return hub; }, actions);
        for (const Press& pressed : c.presses) EXPECT_EQ(press(model, pressed.key), pressed.there) << pressed.key;
        EXPECT_EQ(hubCalls(actions), c.calls);
    }
}

TEST(ConnectCardModelTest, TabsMethodHintsAndShowLinkChangeOnlyTheCard) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub = online();
    MainWindowModel model([&] { return hub; }, actions);

    ConnectView c = model.connect();
    EXPECT_EQ(c.tab, "device");
    EXPECT_EQ(c.method, "wifi");
    EXPECT_TRUE(c.hasWifi);
    ASSERT_EQ(c.tabs.segments.size(), 3);
    EXPECT_EQ(segment(c.tabs, 0).title, "iPhone or iPad");
    EXPECT_TRUE(segment(c.tabs, 0).selected);
    EXPECT_EQ(segment(c.tabs, 2).title, "This computer");
    EXPECT_FALSE(c.troubleshooting.open);
    EXPECT_EQ(c.troubleshooting.accessibleValue, "Collapsed");

    ASSERT_TRUE(press(model, "connect/troubleshooting"));
    ASSERT_TRUE(press(model, "connect/showLink"));
    c = model.connect();
    EXPECT_EQ(c.troubleshooting.accessibleValue, "Expanded");
    EXPECT_EQ(c.troubleshooting.hints.size(), 7);
    EXPECT_EQ(c.wifi.link.linkText.toStdString(), kLink);
    EXPECT_EQ(c.wifi.link.showLink.title, "Hide link");

    // The Browser tab keeps the revealed link and the open hints.
    ASSERT_TRUE(press(model, "connect/tab/browser"));
    c = model.connect();
    EXPECT_EQ(c.tab, "browser");
    EXPECT_FALSE(c.hasWifi);
    EXPECT_TRUE(c.methods.segments.isEmpty());
    EXPECT_EQ(c.browser.link.linkText.toStdString(), kLink);
    EXPECT_TRUE(c.troubleshooting.open);
    EXPECT_FALSE(c.browser.anyBrowser.toggle.on);
    EXPECT_FALSE(c.browser.anyBrowser.showsLink);

    ASSERT_TRUE(press(model, "connect/tab/device"));
    ASSERT_TRUE(press(model, "connect/method/bluetooth"));
    c = model.connect();
    EXPECT_EQ(c.method, "bluetooth");
    EXPECT_EQ(c.bluetooth.connections.title, "Bluetooth connections");
    EXPECT_FALSE(c.bluetooth.showsStatus);
    EXPECT_TRUE(hubCalls(actions).empty());
}

TEST(ConnectCardModelTest, TypingTheCodeEditsTheHubAndAHeldBridgeBringsUpUsb) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub = online();
    MainWindowModel model([&] { return hub; }, actions);

    // The field is not on screen yet: typing reaches nothing.
    typeUsbCode(model, "1");
    EXPECT_TRUE(hubCalls(actions).empty());

    hub.usbBridgeRunning = true;
    model.connectShown();
    ConnectView c = model.connect();
    ASSERT_EQ(c.method, "usb");
    EXPECT_FALSE(c.usb.connect.enabled);
    EXPECT_EQ(c.usb.placeholder, "123 456");
    EXPECT_EQ(c.usb.fieldLabel, "6-digit code from your iPhone or iPad");

    typeUsbCode(model, "123 456");
    EXPECT_EQ(hubCalls(actions), std::vector<std::string>{"setUsbPIN(123 456)"});
    hub.usbPIN = "123 456";
    model.rebuild();
    c = model.connect();
    EXPECT_TRUE(c.usb.connect.enabled);
    EXPECT_EQ(c.usb.submitKey, "connect/usb/submit");
    ASSERT_TRUE(c.usb.hasTurnOff);
    EXPECT_EQ(c.usb.turnOff.title, "Turn Off USB");
    EXPECT_FALSE(c.usb.hasStatus) << "the hub's first sentence shows no status line";
}

TEST(ConnectCardModelTest, EachCopyButtonSaysCopiedOnItsOwnThenFallsBack) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub = online();
    hub.plainGuestsEnabled = true;
    hub.plainURL = kPlain;
    MainWindowModel model([&] { return hub; }, actions);
    ASSERT_TRUE(press(model, "connect/tab/browser"));

    ASSERT_TRUE(press(model, "connect/copyPlain"));
    ASSERT_TRUE(vel::test::runLoopUntil([&] { return model.connect().browser.anyBrowser.copy.title == "Copied"; }, 30));
    const ConnectView c = model.connect();
    EXPECT_EQ(c.browser.anyBrowser.copy.symbol, "checkmark");
    EXPECT_EQ(c.browser.link.copy.title, "Copy connection link");

    // The feedback ends by itself.
    ASSERT_TRUE(
        vel::test::runLoopUntil([&] { return model.connect().browser.anyBrowser.copy.title == "Copy link"; }, 30));
    EXPECT_EQ(model.connect().browser.anyBrowser.copy.symbol, "doc.on.doc");
}

}  // namespace
}  // namespace vel::ui
