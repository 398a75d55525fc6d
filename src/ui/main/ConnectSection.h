#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/main/AnyBrowserBlock.h"
#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/SectionCard.h"
#include "ui/main/UsbBluetoothBlocks.h"

namespace vel::ui {

// The Connect card's own view state; it lives as long as the main window.
// Tab and method are kept as the strings the segmented controls bind to, and
// any value they do not know reads as the first tab / Wi-Fi.
struct ConnectState {
    // Empty until the presenter picks a tab: the card then opens on the one
    // whose first code works here (see makeConnectSection).
    std::string connectTab;
    std::string deviceMethod = "wifi";
    bool showTroubleshooting = false;
    // Shared by the Wi-Fi block's and the Browser tab's link blocks.
    bool showLink = false;
    bool copiedLink = false;
    // The any-browser block's copy button, apart from the link's.
    bool copiedPlainLink = false;
    bool reduceMotion = false;

    bool operator==(const ConnectState&) const = default;
};

enum class ConnectTab { device, browser, computer };
enum class DeviceMethod { wifi, usb, bluetooth };

ConnectTab connectTabOf(const ConnectState& state);
DeviceMethod deviceMethodOf(const ConnectState& state);

struct Segment {
    std::string title;
    std::string value;

    bool operator==(const Segment&) const = default;
};

// A segmented control bound to one of the state's strings.
struct SegmentedControl {
    // Hidden from view; kept as the accessible label.
    std::string title;
    std::vector<Segment> segments;
    // The segment whose value is the bound string; none for a value no
    // segment has.
    std::optional<std::size_t> selected;

    bool operator==(const SegmentedControl&) const = default;
};

// The card that explains local-network discovery, or says it failed.
struct NoticeCard {
    Token fill;
    std::string text;
    std::optional<Button> button;

    bool operator==(const NoticeCard&) const = default;
};

// The encrypted connection link with its QR code, or what to do without one.
struct LinkBlock {
    // No usable address: the sentence and the refresh button, nothing else.
    bool hasLink = false;
    std::string noLinkText;
    Button refresh;

    // With a link. No tile when no QR code can be made of it.
    std::optional<QrTile> qr;
    std::string caption;
    CopyButton copy;
    Button showLink;
    // The link as selectable text, while shown.
    std::optional<std::string> linkText;
    // The network the link is on, and for Ethernet why phones may miss it.
    std::vector<std::string> networkNote;
    std::optional<Label> firewallWarning;
    std::optional<Button> openNetworkSettings;

    bool operator==(const LinkBlock&) const = default;
};

struct WifiBlock {
    std::string intro;
    std::optional<NoticeCard> notice;
    // Shown apart from the notice, so both can be up at once.
    std::optional<std::string> nearbyOffWarning;
    LinkBlock link;
    std::string nameLine;

    bool operator==(const WifiBlock&) const = default;
};

struct BrowserTab {
    std::string intro;
    std::string detail;
    LinkBlock link;
    AnyBrowserBlock anyBrowser;
    // Which block comes first: the any-browser one while the encrypted link
    // cannot open anything.
    enum class Lead { encryptedLink, anyBrowser };
    Lead lead = Lead::encryptedLink;

    bool operator==(const BrowserTab&) const = default;
};

struct ThisComputerTab {
    std::string text;
    Button drawWithMouse;

    bool operator==(const ThisComputerTab&) const = default;
};

// "Won't connect?" and its numbered hints.
struct Troubleshooting {
    Button toggle;
    bool open = false;
    // The chevron turns over while open.
    double chevronRotation = 0;
    std::string accessibleValue;
    // 0 with reduce motion: the hints appear at once.
    int animationMs = 0;
    // Empty while closed.
    std::vector<StepRow> hints;

    bool operator==(const Troubleshooting&) const = default;
};

struct ConnectSection {
    SectionCard card;
    SegmentedControl tabs;
    ConnectTab tab = ConnectTab::device;

    // The iPhone or iPad tab: the method row and one of the three blocks.
    std::string methodCaption;
    SegmentedControl methods;
    DeviceMethod method = DeviceMethod::wifi;
    std::optional<WifiBlock> wifi;
    std::optional<UsbBlock> usb;
    std::optional<BluetoothBlock> bluetooth;

    std::optional<BrowserTab> browser;
    std::optional<ThisComputerTab> thisComputer;

    // Not on the This computer tab.
    std::optional<Troubleshooting> troubleshooting;

    bool operator==(const ConnectSection&) const = default;
};

ConnectSection makeConnectSection(const HubSnapshot& hub, const ConnectState& state);
// The one sentence the presenter reads about the firewall, naming the step
// that opens the way on this computer; "" when nothing blocks devices.
std::string firewallWarning(const FirewallFindings& findings);

// Parts the card is built from, each usable alone.
WifiBlock makeWifiBlock(const HubSnapshot& hub, const ConnectState& state);
LinkBlock makeLinkBlock(const HubSnapshot& hub, const ConnectState& state, const std::string& caption);

// ---- View-state changes ----------------------------------------------------

// Each time the card comes on screen: a running USB bridge brings its block
// up; the tab stays as it was.
ConnectState connectAppeared(ConnectState state, const HubSnapshot& hub);
ConnectState chooseConnectTab(ConnectState state, std::string value);
ConnectState chooseDeviceMethod(ConnectState state, std::string value);
ConnectState toggleTroubleshooting(ConnectState state);
ConnectState toggleShowLink(ConnectState state);

// How long a copy button says "Copied". Every press schedules its own reset
// and none is cancelled, so quick repeated presses end 2 s after the first.
inline constexpr int copyFeedbackMs = 2000;
// A copy button was pressed (its intent goes to dispatch()); schedule
// copyFeedbackEnded() for the same target after copyFeedbackMs.
ConnectState copyPressed(ConnectState state, CopyTarget target);
ConnectState copyFeedbackEnded(ConnectState state, CopyTarget target);

}  // namespace vel::ui
