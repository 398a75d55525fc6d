#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The Connect card as its QML reads it: one value type per block of the
// card, filled field by field, so a misspelled field fails to build and a
// misspelled name in QML reads undefined, which the typed bindings report.
// A block that may be missing has a `has…` flag, and is empty meanwhile.

namespace vel::ui {

// A button whose intent the window model keeps under `key`.
struct ConnectButtonView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool primary MEMBER primary)
    Q_PROPERTY(bool link MEMBER link)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel)
    Q_PROPERTY(QString tooltip MEMBER tooltip)

public:
    QString key;
    QString title;
    QString symbol;
    bool primary = false;
    bool link = false;
    bool enabled = true;
    QString accessibleLabel;
    QString tooltip;
    bool operator==(const ConnectButtonView&) const = default;
};

struct SegmentView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(bool selected MEMBER selected)

public:
    QString title;
    QString value;
    QString key;
    bool selected = false;
    bool operator==(const SegmentView&) const = default;
};

struct SegmentedView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    // SegmentView rows.
    Q_PROPERTY(QVariantList segments MEMBER segments)

public:
    QString title;
    QVariantList segments;
    bool operator==(const SegmentedView&) const = default;
};

// "1." and its text.
struct StepView {
    Q_GADGET
    Q_PROPERTY(QString number MEMBER number)
    Q_PROPERTY(QString text MEMBER text)

public:
    QString number;
    QString text;
    bool operator==(const StepView&) const = default;
};

// A line with a symbol, in a colour of the token sheet.
struct SymbolLineView {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString colour MEMBER colour)

public:
    QString text;
    QString symbol;
    QString colour = QStringLiteral("ink");
    bool operator==(const SymbolLineView&) const = default;
};

// A switch: its key with "/on" or "/off" turns it.
struct SwitchView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(bool on MEMBER on)
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    QString key;
    QString title;
    QString subtitle;
    bool on = false;
    bool enabled = true;
    bool operator==(const SwitchView&) const = default;
};

// A QR code; no source when none could be made.
struct QrTileView {
    Q_GADGET
    Q_PROPERTY(QString source MEMBER source)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel)

public:
    QString source;
    QString accessibleLabel;
    bool operator==(const QrTileView&) const = default;
};

// The encrypted link with its code, or what to do without one.
struct LinkBlockView {
    Q_GADGET
    Q_PROPERTY(bool hasLink MEMBER hasLink)
    Q_PROPERTY(QString noLinkText MEMBER noLinkText)
    Q_PROPERTY(vel::ui::ConnectButtonView refresh MEMBER refresh)
    Q_PROPERTY(vel::ui::QrTileView qr MEMBER qr)
    Q_PROPERTY(QString caption MEMBER caption)
    Q_PROPERTY(vel::ui::ConnectButtonView copy MEMBER copy)
    Q_PROPERTY(vel::ui::ConnectButtonView showLink MEMBER showLink)
    // Empty while the link is not shown as text.
    Q_PROPERTY(QString linkText MEMBER linkText)
    Q_PROPERTY(QStringList networkNote MEMBER networkNote)
    Q_PROPERTY(bool hasFirewallWarning MEMBER hasFirewallWarning)
    Q_PROPERTY(vel::ui::SymbolLineView firewallWarning MEMBER firewallWarning)
    Q_PROPERTY(bool hasNetworkSettings MEMBER hasNetworkSettings)
    Q_PROPERTY(vel::ui::ConnectButtonView networkSettings MEMBER networkSettings)

public:
    bool hasLink = false;
    QString noLinkText;
    ConnectButtonView refresh;
    QrTileView qr;
    QString caption;
    ConnectButtonView copy;
    ConnectButtonView showLink;
    QString linkText;
    QStringList networkNote;
    bool hasFirewallWarning = false;
    SymbolLineView firewallWarning;
    bool hasNetworkSettings = false;
    ConnectButtonView networkSettings;
    bool operator==(const LinkBlockView&) const = default;
};

struct WifiView {
    Q_GADGET
    Q_PROPERTY(QString intro MEMBER intro)
    Q_PROPERTY(bool hasNotice MEMBER hasNotice)
    Q_PROPERTY(QString noticeFill MEMBER noticeFill)
    Q_PROPERTY(QString noticeText MEMBER noticeText)
    Q_PROPERTY(bool hasNoticeButton MEMBER hasNoticeButton)
    Q_PROPERTY(vel::ui::ConnectButtonView noticeButton MEMBER noticeButton)
    // Empty when there is nothing to warn of.
    Q_PROPERTY(QString nearbyOffWarning MEMBER nearbyOffWarning)
    Q_PROPERTY(vel::ui::LinkBlockView link MEMBER link)
    Q_PROPERTY(QString nameLine MEMBER nameLine)

public:
    QString intro;
    bool hasNotice = false;
    QString noticeFill;
    QString noticeText;
    bool hasNoticeButton = false;
    ConnectButtonView noticeButton;
    QString nearbyOffWarning;
    LinkBlockView link;
    QString nameLine;
    bool operator==(const WifiView&) const = default;
};

struct UsbView {
    Q_GADGET
    Q_PROPERTY(QString intro MEMBER intro)
    // StepView rows.
    Q_PROPERTY(QVariantList steps MEMBER steps)
    Q_PROPERTY(QString fieldText MEMBER fieldText)
    Q_PROPERTY(QString placeholder MEMBER placeholder)
    Q_PROPERTY(QString fieldLabel MEMBER fieldLabel)
    // Empty while Return in the field does nothing.
    Q_PROPERTY(QString submitKey MEMBER submitKey)
    Q_PROPERTY(vel::ui::ConnectButtonView connect MEMBER connect)
    Q_PROPERTY(bool hasTurnOff MEMBER hasTurnOff)
    Q_PROPERTY(vel::ui::ConnectButtonView turnOff MEMBER turnOff)
    Q_PROPERTY(bool hasStatus MEMBER hasStatus)
    Q_PROPERTY(vel::ui::SymbolLineView status MEMBER status)

public:
    QString intro;
    QVariantList steps;
    QString fieldText;
    QString placeholder;
    QString fieldLabel;
    QString submitKey;
    ConnectButtonView connect;
    bool hasTurnOff = false;
    ConnectButtonView turnOff;
    bool hasStatus = false;
    SymbolLineView status;
    bool operator==(const UsbView&) const = default;
};

struct BluetoothView {
    Q_GADGET
    Q_PROPERTY(QString intro MEMBER intro)
    Q_PROPERTY(vel::ui::SwitchView connections MEMBER connections)
    // StepView rows.
    Q_PROPERTY(QVariantList steps MEMBER steps)
    Q_PROPERTY(bool showsStatus MEMBER showsStatus)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(bool hasSettings MEMBER hasSettings)
    Q_PROPERTY(vel::ui::ConnectButtonView settings MEMBER settings)
    // Empty when there is nothing to add.
    Q_PROPERTY(QString settingsNote MEMBER settingsNote)

public:
    QString intro;
    SwitchView connections;
    QVariantList steps;
    bool showsStatus = false;
    QString status;
    bool hasSettings = false;
    ConnectButtonView settings;
    QString settingsNote;
    bool operator==(const BluetoothView&) const = default;
};

// Drawing from any browser, not encrypted: the switch and, while on, the link.
struct AnyBrowserView {
    Q_GADGET
    Q_PROPERTY(vel::ui::SwitchView toggle MEMBER toggle)
    Q_PROPERTY(QString warning MEMBER warning)
    Q_PROPERTY(bool showsLink MEMBER showsLink)
    Q_PROPERTY(QString noAddressText MEMBER noAddressText)
    Q_PROPERTY(vel::ui::QrTileView qr MEMBER qr)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString scanText MEMBER scanText)
    Q_PROPERTY(bool hasCopy MEMBER hasCopy)
    Q_PROPERTY(vel::ui::ConnectButtonView copy MEMBER copy)
    Q_PROPERTY(QStringList networkNote MEMBER networkNote)
    Q_PROPERTY(bool hasFirewallWarning MEMBER hasFirewallWarning)
    Q_PROPERTY(vel::ui::SymbolLineView firewallWarning MEMBER firewallWarning)
    Q_PROPERTY(bool hasNetworkSettings MEMBER hasNetworkSettings)
    Q_PROPERTY(vel::ui::ConnectButtonView networkSettings MEMBER networkSettings)

public:
    SwitchView toggle;
    QString warning;
    bool showsLink = false;
    QString noAddressText;
    QrTileView qr;
    QString title;
    QString scanText;
    bool hasCopy = false;
    ConnectButtonView copy;
    QStringList networkNote;
    bool hasFirewallWarning = false;
    SymbolLineView firewallWarning;
    bool hasNetworkSettings = false;
    ConnectButtonView networkSettings;
    bool operator==(const AnyBrowserView&) const = default;
};

struct BrowserView {
    Q_GADGET
    Q_PROPERTY(QString intro MEMBER intro)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(vel::ui::LinkBlockView link MEMBER link)
    Q_PROPERTY(vel::ui::AnyBrowserView anyBrowser MEMBER anyBrowser)
    Q_PROPERTY(bool anyBrowserFirst MEMBER anyBrowserFirst)

public:
    QString intro;
    QString detail;
    LinkBlockView link;
    AnyBrowserView anyBrowser;
    bool anyBrowserFirst = false;
    bool operator==(const BrowserView&) const = default;
};

struct ThisComputerView {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(vel::ui::ConnectButtonView drawWithMouse MEMBER drawWithMouse)

public:
    QString text;
    ConnectButtonView drawWithMouse;
    bool operator==(const ThisComputerView&) const = default;
};

// "Won't connect?" and its numbered hints.
struct TroubleshootingView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool open MEMBER open)
    Q_PROPERTY(qreal rotation MEMBER rotation)
    Q_PROPERTY(QString accessibleValue MEMBER accessibleValue)
    Q_PROPERTY(int animationMs MEMBER animationMs)
    // StepView rows; none while closed.
    Q_PROPERTY(QVariantList hints MEMBER hints)

public:
    QString key;
    QString title;
    QString symbol;
    bool open = false;
    qreal rotation = 0;
    QString accessibleValue;
    int animationMs = 0;
    QVariantList hints;
    bool operator==(const TroubleshootingView&) const = default;
};

struct ConnectView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString colour MEMBER colour)
    Q_PROPERTY(vel::ui::SegmentedView tabs MEMBER tabs)
    // "device", "browser" or "computer".
    Q_PROPERTY(QString tab MEMBER tab)
    Q_PROPERTY(QString methodCaption MEMBER methodCaption)
    Q_PROPERTY(vel::ui::SegmentedView methods MEMBER methods)
    // "wifi", "usb" or "bluetooth".
    Q_PROPERTY(QString method MEMBER method)
    Q_PROPERTY(bool hasWifi MEMBER hasWifi)
    Q_PROPERTY(vel::ui::WifiView wifi MEMBER wifi)
    Q_PROPERTY(bool hasUsb MEMBER hasUsb)
    Q_PROPERTY(vel::ui::UsbView usb MEMBER usb)
    Q_PROPERTY(bool hasBluetooth MEMBER hasBluetooth)
    Q_PROPERTY(vel::ui::BluetoothView bluetooth MEMBER bluetooth)
    Q_PROPERTY(bool hasBrowser MEMBER hasBrowser)
    Q_PROPERTY(vel::ui::BrowserView browser MEMBER browser)
    Q_PROPERTY(bool hasThisComputer MEMBER hasThisComputer)
    Q_PROPERTY(vel::ui::ThisComputerView thisComputer MEMBER thisComputer)
    Q_PROPERTY(bool hasTroubleshooting MEMBER hasTroubleshooting)
    Q_PROPERTY(vel::ui::TroubleshootingView troubleshooting MEMBER troubleshooting)

public:
    QString title;
    QString subtitle;
    QString symbol;
    QString colour;
    SegmentedView tabs;
    QString tab;
    QString methodCaption;
    SegmentedView methods;
    QString method;
    bool hasWifi = false;
    WifiView wifi;
    bool hasUsb = false;
    UsbView usb;
    bool hasBluetooth = false;
    BluetoothView bluetooth;
    bool hasBrowser = false;
    BrowserView browser;
    bool hasThisComputer = false;
    ThisComputerView thisComputer;
    bool hasTroubleshooting = false;
    TroubleshootingView troubleshooting;
    bool operator==(const ConnectView&) const = default;
};

}  // namespace vel::ui
