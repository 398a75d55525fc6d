#include "ui/main/ConnectSection.h"

#include <utility>

#include "app/NetworkAddresses.h"
#include "app/StatusTexts.h"
#include "app/Toolbar.h"

namespace vel::ui {

namespace {

constexpr std::string_view kLinkMissing = "Connect this computer to Wi-Fi or Ethernet to get a connection link.";
constexpr std::string_view kWifiCaption =
    "Scan with Vellora on your iPhone or iPad (Connect → Scan QR code), or copy the link and send it by email or in "
    "a chat, then Paste a connection link on the device.";
constexpr std::string_view kBrowserCaption =
    "Scan with the Camera on any phone or tablet, or open the link on a computer";

std::optional<std::size_t> indexOf(const std::vector<Segment>& segments, const std::string& value) {
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].value == value) return i;
    return std::nullopt;
}

SegmentedControl segmented(std::string title, std::vector<Segment> segments, const std::string& value) {
    SegmentedControl control{std::move(title), std::move(segments), std::nullopt};
    control.selected = indexOf(control.segments, value);
    return control;
}

std::optional<NoticeCard> wifiNotice(const HubSnapshot& hub) {
    if (!hub.localNetworkExplained) {
        // Nothing on this desktop asks for local-network access: Continue is
        // what lets Vellora announce itself.
        return NoticeCard{
            "blue",
            "To show this computer under Computers on this Wi-Fi, Vellora needs to announce itself on the "
            "local network. Continue to allow it.",
            Button{.title = "Continue", .style = ButtonStyle::primary, .intent = intent::ExplainLocalNetwork{}}};
    }
    if (hub.discoveryFailed && hub.nearbyEnabled) {
        // The announcement goes through the Avahi daemon; there is no
        // settings page that turns it on, so the card says what to check.
        return NoticeCard{"coral",
                          "Devices can't find this computer on Wi-Fi. Check that the Avahi service (avahi-daemon) is "
                          "running, or scan the code below, or use a USB cable.",
                          std::nullopt};
    }
    return std::nullopt;
}

// The host of an http(s) link: the text between "//" and the port or path,
// an IPv6 address without its brackets.
std::string hostOf(std::string_view link) {
    const std::size_t start = link.find("://");
    if (start == std::string_view::npos) return {};
    link.remove_prefix(start + 3);
    if (link.starts_with('[')) {
        const std::size_t end = link.find(']');
        return end == std::string_view::npos ? std::string() : std::string(link.substr(1, end - 1));
    }
    return std::string(link.substr(0, link.find_first_of(":/?#")));
}

std::vector<std::string> networkNote(const HubSnapshot& hub, const std::string& host) {
    if (host.empty()) return {};
    const auto kind = hub.networkKinds.find(host);
    if (kind == hub.networkKinds.end()) return {};
    std::vector<std::string> note{"Devices must be on the same network as this computer: " +
                                  std::string(kindName(kind->second)) + ", " + host + "."};
    if (kind->second == InterfaceKind::ethernet) {
        note.emplace_back(
            "This computer is connected by cable (Ethernet). Phones on Wi-Fi may be on a different network and can't "
            "reach it. Join the computer to Wi-Fi too, or use a USB cable.");
    }
    return note;
}

Troubleshooting makeTroubleshooting(const ConnectState& state) {
    Troubleshooting t;
    t.toggle = Button{.title = "Won't connect?", .symbol = "chevron.down", .intent = std::nullopt};
    t.open = state.showTroubleshooting;
    t.chevronRotation = t.open ? 180 : 0;
    t.accessibleValue = t.open ? "Expanded" : "Collapsed";
    t.animationMs = state.reduceMotion ? 0 : 200;
    if (t.open) t.hints = stepRows(toolbar::troubleshootingSteps());
    return t;
}

std::optional<Label> firewallLabel(const HubSnapshot& hub) {
    std::string warning = firewallWarning(hub.firewall);
    if (warning.empty()) return std::nullopt;
    return Label{std::move(warning), "exclamationmark.triangle", "coral-ink"};
}

Button networkSettingsButton() {
    return Button{.title = "Open Network Settings…", .intent = intent::OpenSystemSettings{SystemPage::network}};
}

// The any-browser code under a block that shows no encrypted code says for
// itself what may keep guests from reaching it.
AnyBrowserBlock withReach(AnyBrowserBlock block, const HubSnapshot& hub, const LinkBlock& above) {
    if (block.shows != AnyBrowserBlock::Shows::link || above.hasLink) return block;
    block.networkNote = networkNote(hub, hostOf(hub.plainURL));
    block.firewallWarning = firewallLabel(hub);
    if (block.firewallWarning) block.openNetworkSettings = networkSettingsButton();
    return block;
}

// A browser would find only an error page on the built-in origin: the
// presenter is told what makes the encrypted page work instead.
LinkBlock ownOriginNeededBlock() {
    LinkBlock block;
    block.noLinkText = ownOriginNeededText;
    block.refresh = Button{.title = "Open Settings…",
                           .accessibleLabel = "Open Settings to add your own https address",
                           .intent = intent::ShowSettings{"connections"}};
    return block;
}

}  // namespace

std::string firewallWarning(const FirewallFindings& findings) {
    if (!findings.blocks()) return {};
    const std::string lead = "This computer's firewall (a security setting) is blocking ";
    const std::string port = std::to_string(findings.port) + "/tcp";
    if (findings.blocksEverything)
        return lead +
               "every connection, so phones and browsers can't reach it over Wi-Fi. Turn off the firewall's panic "
               "mode (sudo firewall-cmd --panic-off), or use a USB cable.";
    if (findings.firewall == FirewallFindings::Firewall::ufw)
        return lead +
               "Vellora, so phones and browsers can't reach it over Wi-Fi. Allow Vellora's port in a terminal "
               "(sudo ufw allow " +
               port + "), or use a USB cable.";
    return lead +
           "Vellora, so phones and browsers can't reach it over Wi-Fi. Open Vellora's port in the Firewall "
           "settings (sudo firewall-cmd --permanent --add-port=" +
           port + " && sudo firewall-cmd --reload), or use a USB cable.";
}

ConnectTab connectTabOf(const ConnectState& state) {
    if (state.connectTab == "browser") return ConnectTab::browser;
    if (state.connectTab == "computer") return ConnectTab::computer;
    return ConnectTab::device;
}

DeviceMethod deviceMethodOf(const ConnectState& state) {
    if (state.deviceMethod == "usb") return DeviceMethod::usb;
    if (state.deviceMethod == "bluetooth") return DeviceMethod::bluetooth;
    return DeviceMethod::wifi;
}

LinkBlock makeLinkBlock(const HubSnapshot& hub, const ConnectState& state, const std::string& caption) {
    LinkBlock block;
    block.hasLink = !hub.pairingURL.empty();
    if (!block.hasLink) {
        block.noLinkText = kLinkMissing;
        block.refresh = Button{.title = "Refresh",
                               .symbol = "arrow.clockwise",
                               .accessibleLabel = "Refresh the connection link and QR code",
                               .tooltip =
                                   "Check network addresses and update the link and QR code. Connected "
                                   "devices stay connected.",
                               .intent = intent::RefreshLinks{}};
        return block;
    }
    if (hub.pairingQR) block.qr = QrTile{hub.pairingURL, "QR code for the connection link"};
    block.caption = caption;
    block.copy = CopyButton{CopyTarget::connectionLink, state.copiedLink ? "Copied" : "Copy connection link",
                            state.copiedLink ? "checkmark" : "doc.on.doc", intent::CopyText{hub.pairingURL, true}};
    block.showLink =
        Button{.title = state.showLink ? "Hide link" : "Show link", .style = ButtonStyle::link, .intent = std::nullopt};
    if (state.showLink) block.linkText = hub.pairingURL;
    block.networkNote = networkNote(hub, hub.pairingHost);
    block.firewallWarning = firewallLabel(hub);
    if (block.firewallWarning) block.openNetworkSettings = networkSettingsButton();
    return block;
}

WifiBlock makeWifiBlock(const HubSnapshot& hub, const ConnectState& state) {
    WifiBlock block;
    block.intro =
        "In Vellora on your iPhone or iPad, tap Connect and choose this computer under Computers on this Wi-Fi, or tap "
        "Scan QR code.";
    block.notice = wifiNotice(hub);
    if (!hub.nearbyEnabled) {
        block.nearbyOffWarning =
            "Allow new Wi-Fi connections is off, so new devices can't find or connect to this computer over Wi-Fi. "
            "Turn it on in Settings → Connections.";
    }
    block.link = makeLinkBlock(hub, state, std::string(kWifiCaption));
    block.nameLine = "This computer is called " + hub.nearbyName + ".";
    return block;
}

// The tab the card opens on. While the encrypted link would open an error page
// in a phone's camera or browser, the card leads with the code for any
// browser, as the codes card does; a running USB bridge keeps the iPhone or
// iPad tab, where its block is.
std::string defaultConnectTab(const HubSnapshot& hub) {
    return hub.encryptedPageNeedsOrigin && !hub.usbBridgeRunning ? "browser" : "device";
}

ConnectSection makeConnectSection(const HubSnapshot& hub, const ConnectState& chosen) {
    ConnectState state = chosen;
    if (state.connectTab.empty()) state.connectTab = defaultConnectTab(hub);
    ConnectSection section;
    section.card = SectionCard{"Connections", "Connect a device", "cable.connector", "accent"};
    section.tabs =
        segmented("Connect", {{"iPhone or iPad", "device"}, {"Browser", "browser"}, {"This computer", "computer"}},
                  state.connectTab);
    section.tab = connectTabOf(state);
    switch (section.tab) {
        case ConnectTab::device:
            section.methodCaption = "Connect with";
            section.methods =
                segmented("Connect with", {{"Wi-Fi", "wifi"}, {"USB cable", "usb"}, {"Bluetooth", "bluetooth"}},
                          state.deviceMethod);
            section.method = deviceMethodOf(state);
            switch (section.method) {
                case DeviceMethod::wifi:
                    section.wifi = makeWifiBlock(hub, state);
                    break;
                case DeviceMethod::usb:
                    section.usb = makeUsbBlock(hub);
                    break;
                case DeviceMethod::bluetooth:
                    section.bluetooth = makeBluetoothBlock(hub);
                    break;
            }
            break;
        case ConnectTab::browser:
            if (hub.encryptedPageNeedsOrigin) {
                section.browser = BrowserTab{
                    "Let anyone on the same Wi-Fi draw from their own device. They scan this code, enter their name, "
                    "and you allow them here.",
                    "School, office or café Wi-Fi can block this; a phone hotspot or a USB cable fixes it.",
                    ownOriginNeededBlock(),
                    withReach(makeAnyBrowserBlock(hub, state.copiedPlainLink), hub, ownOriginNeededBlock()),
                    BrowserTab::Lead::anyBrowser};
                break;
            }
            section.browser = BrowserTab{
                "Let anyone on the same Wi-Fi draw from their own device. They scan this code, enter their name, and "
                "you "
                "allow them here.",
                "iPhone or iPad: the code opens the Vellora app. Computer or Android: it opens in Chrome or Edge, no "
                "app "
                "needed. Any other browser: use the code for any browser below. School, office or café Wi-Fi can block "
                "this; a phone hotspot or a USB cable fixes it.",
                makeLinkBlock(hub, state, std::string(kBrowserCaption)),
                withReach(makeAnyBrowserBlock(hub, state.copiedPlainLink), hub,
                          makeLinkBlock(hub, state, std::string(kBrowserCaption)))};
            break;
        case ConnectTab::computer:
            section.thisComputer = ThisComputerTab{
                "Draw on this screen with your mouse or trackpad.",
                Button{.title = "Draw with mouse", .symbol = "computermouse", .intent = intent::OpenController{}}};
            break;
    }
    if (section.tab != ConnectTab::computer) section.troubleshooting = makeTroubleshooting(state);
    return section;
}

ConnectState connectAppeared(ConnectState state, const HubSnapshot& hub) {
    if (hub.usbBridgeRunning) state.deviceMethod = "usb";
    return state;
}

ConnectState chooseConnectTab(ConnectState state, std::string value) {
    state.connectTab = std::move(value);
    return state;
}

ConnectState chooseDeviceMethod(ConnectState state, std::string value) {
    state.deviceMethod = std::move(value);
    return state;
}

ConnectState toggleTroubleshooting(ConnectState state) {
    state.showTroubleshooting = !state.showTroubleshooting;
    return state;
}

ConnectState toggleShowLink(ConnectState state) {
    state.showLink = !state.showLink;
    return state;
}

ConnectState copyPressed(ConnectState state, CopyTarget target) {
    (target == CopyTarget::connectionLink ? state.copiedLink : state.copiedPlainLink) = true;
    return state;
}

ConnectState copyFeedbackEnded(ConnectState state, CopyTarget target) {
    (target == CopyTarget::connectionLink ? state.copiedLink : state.copiedPlainLink) = false;
    return state;
}

}  // namespace vel::ui
