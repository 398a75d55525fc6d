#include "ui/main/ConnectSection.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SampleLinks.h"

namespace vel::ui {
namespace {

// A computer on Wi-Fi whose explanation was already given.
HubSnapshot online() {
    HubSnapshot hub;
    hub.nearbyName = "Studio Desk";
    hub.localNetworkExplained = true;
    hub.urls = {kLink};
    hub.pairingURL = kLink;
    hub.pairingHost = "192.168.1.20";
    hub.networkKinds = {{"192.168.1.20", InterfaceKind::wifi}};
    return hub;
}

TEST(ConnectSectionTest, FirstLaunchShowsTheWifiBlockWithTheExplanationAndTheCode) {
    HubSnapshot hub = online();
    hub.localNetworkExplained = false;
    const ConnectSection section = makeConnectSection(hub, ConnectState{});

    EXPECT_EQ(section.card, (SectionCard{"Connections", "Connect a device", "cable.connector", "accent"}));
    EXPECT_EQ(section.tab, ConnectTab::device);
    EXPECT_EQ(section.tabs.selected, 0u);
    EXPECT_EQ(section.tabs.segments[2].title, "This computer");
    EXPECT_EQ(section.methodCaption, "Connect with");
    EXPECT_EQ(section.methods.selected, 0u);
    ASSERT_TRUE(section.wifi);
    EXPECT_FALSE(section.usb || section.bluetooth || section.browser || section.thisComputer);

    const WifiBlock& wifi = *section.wifi;
    ASSERT_TRUE(wifi.notice);
    EXPECT_EQ(wifi.notice->fill, "blue");
    ASSERT_TRUE(wifi.notice->button);
    EXPECT_EQ(wifi.notice->button->title, "Continue");
    EXPECT_EQ(wifi.notice->button->style, ButtonStyle::primary);
    EXPECT_EQ(wifi.notice->button->intent, Intent{intent::ExplainLocalNetwork{}});
    EXPECT_FALSE(wifi.nearbyOffWarning);

    ASSERT_TRUE(wifi.link.hasLink);
    EXPECT_EQ(wifi.link.qr, (QrTile{kLink, "QR code for the connection link"}));
    EXPECT_EQ(wifi.link.copy.title, "Copy connection link");
    EXPECT_EQ(wifi.link.copy.symbol, "doc.on.doc");
    EXPECT_EQ(wifi.link.showLink.title, "Show link");
    EXPECT_FALSE(wifi.link.linkText);
    EXPECT_EQ(wifi.nameLine, "This computer is called Studio Desk.");

    ASSERT_TRUE(section.troubleshooting);
    EXPECT_FALSE(section.troubleshooting->open);
    EXPECT_TRUE(section.troubleshooting->hints.empty());
}

struct NoticeCase {
    const char* name;
    bool explained;
    bool discoveryFailed;
    bool nearbyEnabled;
    // "" for no card, else its fill.
    std::string card;
    bool offWarning;
};

class WifiNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(WifiNoticeTest, AtMostOneCardAndTheOffWarningApart) {
    const NoticeCase& c = GetParam();
    HubSnapshot hub = online();
    hub.localNetworkExplained = c.explained;
    hub.discoveryFailed = c.discoveryFailed;
    hub.nearbyEnabled = c.nearbyEnabled;
    const WifiBlock wifi = makeWifiBlock(hub, ConnectState{});

    EXPECT_EQ(wifi.notice ? std::string(wifi.notice->fill) : "", c.card);
    EXPECT_EQ(wifi.nearbyOffWarning.has_value(), c.offWarning);
    // The code stays whatever the notices say.
    EXPECT_TRUE(wifi.link.qr);
}

INSTANTIATE_TEST_SUITE_P(Cards, WifiNoticeTest,
                         ::testing::Values(NoticeCase{"NotExplained", false, false, true, "blue", false},
                                           NoticeCase{"NotExplainedAndOff", false, true, false, "blue", true},
                                           NoticeCase{"DiscoveryFailed", true, true, true, "coral", false},
                                           NoticeCase{"FailedButOff", true, true, false, "", true},
                                           NoticeCase{"AllWell", true, false, true, "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The device lists this computer among computers, not Macs: a presenter
// told to look under "Macs" looks for a heading that is not there.
TEST(ConnectSectionTest, TheWifiSentencesNameTheListTheDeviceShowsForThisComputer) {
    for (const bool explained : {false, true}) {
        SCOPED_TRACE(explained ? "explained" : "first launch");
        HubSnapshot hub = online();
        hub.localNetworkExplained = explained;
        const ConnectSection section = makeConnectSection(hub, ConnectState{});
        ASSERT_TRUE(section.wifi);
        std::vector<std::string> sentences{section.wifi->intro};
        if (section.wifi->notice) sentences.push_back(section.wifi->notice->text);
        for (const std::string& sentence : sentences) {
            EXPECT_EQ(sentence.find("Mac"), std::string::npos) << sentence;
            EXPECT_NE(sentence.find("under Computers on this Wi-Fi"), std::string::npos) << sentence;
        }
    }
}

TEST(ConnectSectionTest, DiscoveryFailureSaysWhatToCheckOnThisDesktop) {
    HubSnapshot hub = online();
    hub.discoveryFailed = true;
    const WifiBlock wifi = makeWifiBlock(hub, ConnectState{});
    ASSERT_TRUE(wifi.notice);
    EXPECT_EQ(wifi.notice->text,
              "Devices can't find this computer on Wi-Fi. Check that the Avahi service (avahi-daemon) is running, or "
              "scan the code below, or use a USB cable.");
    // No desktop page turns local-network announcements on.
    EXPECT_FALSE(wifi.notice->button);
}

struct TabCase {
    const char* name;
    std::string tab;
    std::string method;
    std::optional<std::size_t> tabSegment;
    std::optional<std::size_t> methodSegment;
    // Which one of wifi / usb / bluetooth / browser / computer is shown.
    std::string shown;
    bool troubleshooting;
};

class ConnectTabTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(ConnectTabTest, TabAndMethodChooseOneBlock) {
    const TabCase& c = GetParam();
    ConnectState state;
    state.connectTab = c.tab;
    state.deviceMethod = c.method;
    const ConnectSection section = makeConnectSection(online(), state);

    EXPECT_EQ(section.tabs.selected, c.tabSegment);
    std::vector<std::string> shown;
    if (section.wifi) shown.push_back("wifi");
    if (section.usb) shown.push_back("usb");
    if (section.bluetooth) shown.push_back("bluetooth");
    if (section.browser) shown.push_back("browser");
    if (section.thisComputer) shown.push_back("computer");
    EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    if (c.shown == "wifi" || c.shown == "usb" || c.shown == "bluetooth") {
        EXPECT_EQ(section.methods.selected, c.methodSegment);
    }
    EXPECT_EQ(section.troubleshooting.has_value(), c.troubleshooting);
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, ConnectTabTest,
    ::testing::Values(TabCase{"DeviceWifi", "device", "wifi", 0, 0, "wifi", true},
                      TabCase{"DeviceUsb", "device", "usb", 0, 1, "usb", true},
                      TabCase{"DeviceBluetooth", "device", "bluetooth", 0, 2, "bluetooth", true},
                      // Values no control offers read as the first tab and Wi-Fi.
                      TabCase{"UnknownMethod", "device", "carrier-pigeon", 0, std::nullopt, "wifi", true},
                      TabCase{"UnknownTab", "Browser", "usb", std::nullopt, 1, "usb", true},
                      TabCase{"Browser", "browser", "usb", 1, std::nullopt, "browser", true},
                      TabCase{"ThisComputer", "computer", "wifi", 2, std::nullopt, "computer", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The card's first code must lead somewhere: until the presenter picks a
// tab, the any-browser code comes first while the encrypted link could only
// open an error page.
TEST(ConnectSectionTest, UntilATabIsChosenTheCardOpensWhereItsFirstCodeWorks) {
    struct Case {
        const char* name;
        bool needsOrigin;
        bool usbBridge;
        ConnectTab opens;
    };
    const Case cases[] = {
        {"the presenter's own https origin", false, false, ConnectTab::device},
        {"the built-in origin", true, false, ConnectTab::browser},
        {"the built-in origin with the USB cable in use", true, true, ConnectTab::device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubSnapshot hub = online();
        hub.encryptedPageNeedsOrigin = c.needsOrigin;
        hub.usbBridgeRunning = c.usbBridge;
        const ConnectSection section = makeConnectSection(hub, connectAppeared(ConnectState{}, hub));
        EXPECT_EQ(section.tab, c.opens);
        EXPECT_EQ(section.tabs.selected, c.opens == ConnectTab::browser ? 1u : 0u);
        if (c.opens == ConnectTab::browser) {
            EXPECT_EQ(section.browser->lead, BrowserTab::Lead::anyBrowser);
        }
        // A tab the presenter picked stays, whatever the origin.
        EXPECT_EQ(makeConnectSection(hub, chooseConnectTab(ConnectState{}, "device")).tab, ConnectTab::device);
    }
}

TEST(ConnectSectionTest, ThisComputerTabOpensTheLocalController) {
    ConnectState state;
    state.connectTab = "computer";
    const ConnectSection section = makeConnectSection(online(), state);
    ASSERT_TRUE(section.thisComputer);
    EXPECT_EQ(section.thisComputer->text, "Draw on this screen with your mouse or trackpad.");
    EXPECT_EQ(section.thisComputer->drawWithMouse.title, "Draw with mouse");
    EXPECT_EQ(section.thisComputer->drawWithMouse.symbol, "computermouse");
    EXPECT_EQ(section.thisComputer->drawWithMouse.intent, Intent{intent::OpenController{}});
}

TEST(ConnectSectionTest, ARunningUsbBridgeBringsUpItsBlockWhenTheCardAppears) {
    ConnectState state;
    state.connectTab = "browser";
    state.deviceMethod = "bluetooth";
    HubSnapshot hub = online();

    EXPECT_EQ(connectAppeared(state, hub), state);
    hub.usbBridgeRunning = true;
    const ConnectState appeared = connectAppeared(state, hub);
    EXPECT_EQ(appeared.deviceMethod, "usb");
    EXPECT_EQ(appeared.connectTab, "browser");
}

// On the built-in origin the encrypted link would open an error page in a
// browser: the Browser tab leads with the any-browser code, says what makes
// the encrypted page work and opens Settings for it. The iPhone tab keeps its
// link, which the app reads without opening it.
TEST(ConnectSectionTest, OnTheBuiltInOriginTheBrowserTabLeadsWithTheAnyBrowserCode) {
    HubSnapshot hub = online();
    hub.encryptedPageNeedsOrigin = true;
    hub.plainGuestsEnabled = true;
    hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
    ConnectState state;
    state.connectTab = "browser";
    const ConnectSection section = makeConnectSection(hub, state);
    ASSERT_TRUE(section.browser);
    EXPECT_EQ(section.browser->lead, BrowserTab::Lead::anyBrowser);
    EXPECT_EQ(section.browser->anyBrowser.shows, AnyBrowserBlock::Shows::link);
    EXPECT_EQ(section.browser->anyBrowser.qr->text, hub.plainURL);
    EXPECT_EQ(section.browser->anyBrowser.warning.find("the code above"), std::string::npos);
    const LinkBlock& link = section.browser->link;
    EXPECT_FALSE(link.hasLink);
    EXPECT_FALSE(link.qr);
    EXPECT_EQ(link.noLinkText,
              "The encrypted browser page needs an https address of your own: add it in Settings → Connections, or "
              "use the link for any browser.");
    EXPECT_EQ(link.refresh.intent, Intent{intent::ShowSettings{"connections"}});
    EXPECT_EQ(section.browser->detail.find("Chrome or Edge"), std::string::npos);

    const ConnectSection device = makeConnectSection(hub, chooseConnectTab(ConnectState{}, "device"));
    ASSERT_TRUE(device.wifi);
    EXPECT_TRUE(device.wifi->link.hasLink);

    hub.encryptedPageNeedsOrigin = false;
    const ConnectSection own = makeConnectSection(hub, state);
    EXPECT_EQ(own.browser->lead, BrowserTab::Lead::encryptedLink);
    EXPECT_TRUE(own.browser->link.hasLink);
    EXPECT_EQ(own.browser->link.qr->text, kLink);
}

TEST(LinkBlockTest, WithoutAnAddressOnlyTheSentenceAndRefresh) {
    HubSnapshot hub = online();
    hub.urls.clear();
    hub.pairingURL.clear();
    hub.pairingHost.clear();
    hub.firewall = FirewallFindings{FirewallFindings::Firewall::ufw, false, true};
    const LinkBlock block = makeLinkBlock(hub, ConnectState{}, "caption");

    EXPECT_FALSE(block.hasLink);
    EXPECT_EQ(block.noLinkText, "Connect this computer to Wi-Fi or Ethernet to get a connection link.");
    EXPECT_EQ(block.refresh.title, "Refresh");
    EXPECT_EQ(block.refresh.symbol, "arrow.clockwise");
    EXPECT_EQ(block.refresh.accessibleLabel, "Refresh the connection link and QR code");
    EXPECT_EQ(block.refresh.tooltip,
              "Check network addresses and update the link and QR code. Connected devices stay connected.");
    EXPECT_EQ(block.refresh.intent, Intent{intent::RefreshLinks{}});
    EXPECT_FALSE(block.qr);
    EXPECT_TRUE(block.networkNote.empty());
    EXPECT_FALSE(block.firewallWarning);
}

struct NoteCase {
    const char* name;
    std::string host;
    std::map<std::string, InterfaceKind> kinds;
    std::vector<std::string> note;
};

class NetworkNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NetworkNoteTest, NamesTheLinksNetwork) {
    HubSnapshot hub = online();
    hub.pairingHost = GetParam().host;
    hub.networkKinds = GetParam().kinds;
    EXPECT_EQ(makeLinkBlock(hub, ConnectState{}, "caption").networkNote, GetParam().note);
}

const std::string kCable =
    "This computer is connected by cable (Ethernet). Phones on Wi-Fi may be on a different network and can't reach "
    "it. Join the computer to Wi-Fi too, or use a USB cable.";

INSTANTIATE_TEST_SUITE_P(
    Notes, NetworkNoteTest,
    ::testing::Values(NoteCase{"Wifi",
                               "192.168.1.20",
                               {{"192.168.1.20", InterfaceKind::wifi}},
                               {"Devices must be on the same network as this computer: Wi-Fi, 192.168.1.20."}},
                      NoteCase{"Ethernet",
                               "10.0.0.5",
                               {{"10.0.0.5", InterfaceKind::ethernet}},
                               {"Devices must be on the same network as this computer: Ethernet, 10.0.0.5.", kCable}},
                      // The cable sentence goes only with a wired interface.
                      NoteCase{"OtherNetwork",
                               "10.0.0.5",
                               {{"10.0.0.5", InterfaceKind::other}},
                               {"Devices must be on the same network as this computer: Network, 10.0.0.5."}},
                      NoteCase{"NoLabelForTheHost", "10.0.0.5", {{"192.168.1.20", InterfaceKind::wifi}}, {}},
                      // A link that does not parse has no host to look up.
                      NoteCase{"NoHost", "", {{"", InterfaceKind::wifi}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkBlockTest, FirewallWarningAndNetworkSettingsOnBothLinkBlocks) {
    HubSnapshot hub = online();
    hub.firewall = FirewallFindings{FirewallFindings::Firewall::firewalld, true, true};
    for (const char* tab : {"device", "browser"}) {
        ConnectState state;
        state.connectTab = tab;
        const ConnectSection section = makeConnectSection(hub, state);
        const LinkBlock& block = section.wifi ? section.wifi->link : section.browser->link;
        ASSERT_TRUE(block.firewallWarning) << tab;
        EXPECT_EQ(*block.firewallWarning,
                  (Label{firewallWarning(hub.firewall), "exclamationmark.triangle", "coral-ink"}));
        ASSERT_TRUE(block.openNetworkSettings);
        EXPECT_EQ(block.openNetworkSettings->title, "Open Network Settings…");
        EXPECT_EQ(block.openNetworkSettings->intent, Intent{intent::OpenSystemSettings{SystemPage::network}});
    }
}

// Guests of the any-browser code reach the same address and port as the
// encrypted link: the network note and the firewall warning are on the Browser
// tab wherever a code is, once.
struct ReachCase {
    const char* name;
    bool needsOrigin;
    bool plainOn;
    std::string plainURL;
    std::map<std::string, InterfaceKind> kinds;
    // Where the note and the warning show; none while the tab shows no code.
    enum class Where { linkBlock, anyBrowser, none } where;
    std::vector<std::string> note;
};

class BrowserReachTest : public ::testing::TestWithParam<ReachCase> {};

TEST_P(BrowserReachTest, TheNoteAndTheWarningGoWithTheCodes) {
    const ReachCase& c = GetParam();
    HubSnapshot hub = online();
    hub.encryptedPageNeedsOrigin = c.needsOrigin;
    hub.plainGuestsEnabled = c.plainOn;
    hub.plainURL = c.plainURL;
    hub.networkKinds.insert(c.kinds.begin(), c.kinds.end());
    hub.firewall = FirewallFindings{FirewallFindings::Firewall::ufw, false, true};
    const ConnectSection section = makeConnectSection(hub, chooseConnectTab(ConnectState{}, "browser"));
    ASSERT_TRUE(section.browser);
    const LinkBlock& link = section.browser->link;
    const AnyBrowserBlock& plain = section.browser->anyBrowser;
    const Label warning{firewallWarning(hub.firewall), "exclamationmark.triangle", "coral-ink"};
    using Where = ReachCase::Where;
    EXPECT_EQ(link.networkNote, c.where == Where::linkBlock ? c.note : std::vector<std::string>{});
    EXPECT_EQ(plain.networkNote, c.where == Where::anyBrowser ? c.note : std::vector<std::string>{});
    EXPECT_EQ(link.firewallWarning, c.where == Where::linkBlock ? std::optional(warning) : std::nullopt);
    EXPECT_EQ(plain.firewallWarning, c.where == Where::anyBrowser ? std::optional(warning) : std::nullopt);
    EXPECT_EQ(plain.openNetworkSettings.has_value(), c.where == Where::anyBrowser);
    if (plain.openNetworkSettings)
        EXPECT_EQ(plain.openNetworkSettings->intent, Intent{intent::OpenSystemSettings{SystemPage::network}});
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, BrowserReachTest,
    ::testing::Values(ReachCase{"OnlyTheAnyBrowserCode",
                                true,
                                true,
                                "http://10.0.0.5:49217/plain/?t=0123456789abcdef0123456789abcdef",
                                {{"10.0.0.5", InterfaceKind::ethernet}},
                                ReachCase::Where::anyBrowser,
                                {"Devices must be on the same network as this computer: Ethernet, 10.0.0.5.", kCable}},
                      ReachCase{"AnIPv6Address",
                                true,
                                true,
                                "http://[fd00::5]:49217/plain/?t=0123456789abcdef0123456789abcdef",
                                {{"fd00::5", InterfaceKind::wifi}},
                                ReachCase::Where::anyBrowser,
                                {"Devices must be on the same network as this computer: Wi-Fi, fd00::5."}},
                      // The encrypted code above says it for both.
                      ReachCase{"BothCodes",
                                false,
                                true,
                                "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef",
                                {},
                                ReachCase::Where::linkBlock,
                                {"Devices must be on the same network as this computer: Wi-Fi, 192.168.1.20."}},
                      ReachCase{"NoCodeYet", true, false, "", {}, ReachCase::Where::none, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkBlockTest, AFailedQrCodeLeavesTheRestOfTheBlock) {
    HubSnapshot hub = online();
    hub.pairingQR = false;
    const LinkBlock block = makeLinkBlock(hub, ConnectState{}, "the caption");
    EXPECT_TRUE(block.hasLink);
    EXPECT_FALSE(block.qr);
    EXPECT_EQ(block.caption, "the caption");
    EXPECT_EQ(block.copy.intent, Intent{(intent::CopyText{kLink, true})});
    EXPECT_EQ(block.networkNote.size(), 1u);
}

TEST(LinkBlockTest, ShowLinkRevealsTheLinkOnBothTabs) {
    ConnectState state = toggleShowLink(ConnectState{});
    EXPECT_EQ(makeWifiBlock(online(), state).link.linkText, kLink);
    state.connectTab = "browser";
    const ConnectSection browser = makeConnectSection(online(), state);
    EXPECT_EQ(browser.browser->link.showLink.title, "Hide link");
    EXPECT_EQ(browser.browser->link.showLink.style, ButtonStyle::link);
    EXPECT_EQ(browser.browser->link.linkText, kLink);
    EXPECT_FALSE(toggleShowLink(state).showLink);
}

TEST(CopyFeedbackTest, TheConnectionLinksFeedbackIsSharedAndApartFromThePlainLinks) {
    HubSnapshot hub = online();
    hub.plainGuestsEnabled = true;
    hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
    ConnectState state;
    state.connectTab = "browser";
    state = copyPressed(state, CopyTarget::connectionLink);

    const ConnectSection browser = makeConnectSection(hub, state);
    EXPECT_EQ(browser.browser->link.copy.title, "Copied");
    EXPECT_EQ(browser.browser->link.copy.symbol, "checkmark");
    ASSERT_TRUE(browser.browser->anyBrowser.copy);
    EXPECT_EQ(browser.browser->anyBrowser.copy->title, "Copy link");
    state.connectTab = "device";
    EXPECT_EQ(makeConnectSection(hub, state).wifi->link.copy.title, "Copied");

    state = copyFeedbackEnded(state, CopyTarget::connectionLink);
    EXPECT_EQ(makeConnectSection(hub, state).wifi->link.copy.title, "Copy connection link");
}

TEST(CopyFeedbackTest, RepeatedPressesEndWithTheFirstReset) {
    ConnectState state;
    state = copyPressed(state, CopyTarget::plainLink);
    state = copyPressed(state, CopyTarget::plainLink);
    // The first press's reset lands; nothing cancelled it.
    state = copyFeedbackEnded(state, CopyTarget::plainLink);
    EXPECT_FALSE(state.copiedPlainLink);
    state = copyFeedbackEnded(state, CopyTarget::plainLink);
    EXPECT_FALSE(state.copiedPlainLink);
    EXPECT_EQ(copyFeedbackMs, 2000);
}

TEST(TroubleshootingTest, OpensSevenNumberedHints) {
    ConnectState state = toggleTroubleshooting(ConnectState{});
    const Troubleshooting open = *makeConnectSection(online(), state).troubleshooting;
    EXPECT_EQ(open.toggle.title, "Won't connect?");
    EXPECT_EQ(open.toggle.symbol, "chevron.down");
    EXPECT_EQ(open.chevronRotation, 180);
    EXPECT_EQ(open.accessibleValue, "Expanded");
    EXPECT_EQ(open.animationMs, 200);
    ASSERT_EQ(open.hints.size(), 7u);
    EXPECT_EQ(open.hints.front().number, "1.");
    EXPECT_EQ(open.hints.back().number, "7.");
    EXPECT_EQ(open.hints[1].text, "Check both devices show the same Wi-Fi name.");

    state.reduceMotion = true;
    EXPECT_EQ(makeConnectSection(online(), state).troubleshooting->animationMs, 0);
    const Troubleshooting closed = *makeConnectSection(online(), toggleTroubleshooting(state)).troubleshooting;
    EXPECT_EQ(closed.accessibleValue, "Collapsed");
    EXPECT_EQ(closed.chevronRotation, 0);
    EXPECT_TRUE(closed.hints.empty());
}

TEST(FirewallWarningTest, EachFindingNamesTheStepThatOpensTheWay) {
    using F = FirewallFindings::Firewall;
    struct Case {
        const char* name;
        FirewallFindings findings;
        const char* contains;  // nullptr: no warning
    };
    const Case cases[] = {
        {"no firewall runs", {F::none, true, true}, nullptr},
        {"firewalld, port open", {F::firewalld, false, false}, nullptr},
        {"firewalld panic mode wins over the port", {F::firewalld, true, true}, "panic-off"},
        {"firewalld port closed", {F::firewalld, false, true}, "--add-port=49217/tcp"},
        {"ufw port closed", {F::ufw, false, true}, "ufw allow 49217/tcp"},
        {"ufw port open", {F::ufw, false, false}, nullptr},
        {"another port", {F::ufw, false, true, 50001}, "ufw allow 50001/tcp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string warning = firewallWarning(c.findings);
        if (!c.contains) {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_TRUE(warning.starts_with("This computer's firewall (a security setting) is blocking ")) << warning;
        EXPECT_NE(warning.find(c.contains), std::string::npos) << warning;
        EXPECT_TRUE(warning.ends_with(", or use a USB cable.")) << warning;
    }
}

}  // namespace
}  // namespace vel::ui
