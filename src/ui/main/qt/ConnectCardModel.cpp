#include "ui/main/qt/ConnectCardModel.h"

#include <QUrl>

#include "ui/kit/qml/QtText.h"

namespace vel::ui {

namespace {

using Remember = std::function<void(QString, Intent)>;

// A button under `key`; the key does something only when the button has an
// intent and is enabled.
ConnectButtonView button(const Button& b, const QString& key, const Remember& remember) {
    if (b.intent && b.enabled) remember(key, *b.intent);
    ConnectButtonView out;
    out.key = key;
    out.title = q(b.title);
    out.symbol = q(b.symbol);
    out.primary = b.style == ButtonStyle::primary;
    out.link = b.style == ButtonStyle::link;
    out.enabled = b.enabled;
    out.accessibleLabel = q(b.accessibleLabel.empty() ? b.title : b.accessibleLabel);
    out.tooltip = q(b.tooltip);
    return out;
}

SegmentedView segmented(const SegmentedControl& control, const QString& prefix) {
    SegmentedView out;
    out.title = q(control.title);
    for (std::size_t i = 0; i < control.segments.size(); ++i) {
        const Segment& s = control.segments[i];
        out.segments << QVariant::fromValue(
            SegmentView{q(s.title), q(s.value), prefix + q(s.value), control.selected == i});
    }
    return out;
}

QVariantList steps(const std::vector<StepRow>& rows) {
    QVariantList out;
    for (const StepRow& row : rows) out << QVariant::fromValue(StepView{q(row.number), q(row.text)});
    return out;
}

SymbolLineView symbolLine(const Label& l) {
    return {q(l.text), q(l.symbol), q(l.colour)};
}

SwitchView toggle(const Toggle& t, const QString& key, const Remember& remember) {
    remember(key + QStringLiteral("/on"), t.turnOn);
    remember(key + QStringLiteral("/off"), t.turnOff);
    return {key, q(t.title), q(t.subtitle), t.on, t.enabled};
}

QrTileView qrTile(const std::optional<QrTile>& tile) {
    if (!tile) return {};
    return {qrSource(tile->text), q(tile->accessibleLabel)};
}

ConnectButtonView copyButton(const CopyButton& c, const QString& key, const Remember& remember) {
    remember(key, c.intent);
    ConnectButtonView out;
    out.key = key;
    out.title = q(c.title);
    out.symbol = q(c.symbol);
    out.accessibleLabel = out.title;
    return out;
}

LinkBlockView linkBlock(const LinkBlock& link, const Remember& remember) {
    LinkBlockView out;
    out.hasLink = link.hasLink;
    if (!link.hasLink) {
        out.noLinkText = q(link.noLinkText);
        out.refresh = button(link.refresh, QStringLiteral("connect/refresh"), remember);
        return out;
    }
    out.qr = qrTile(link.qr);
    out.caption = q(link.caption);
    out.copy = copyButton(link.copy, connect_keys::copyLink, remember);
    out.showLink.key = connect_keys::showLink;
    out.showLink.title = q(link.showLink.title);
    out.showLink.accessibleLabel = out.showLink.title;
    out.linkText = link.linkText ? q(*link.linkText) : QString();
    for (const std::string& line : link.networkNote) out.networkNote << q(line);
    out.hasFirewallWarning = link.firewallWarning.has_value();
    if (link.firewallWarning) out.firewallWarning = symbolLine(*link.firewallWarning);
    out.hasNetworkSettings = link.openNetworkSettings.has_value();
    if (link.openNetworkSettings)
        out.networkSettings = button(*link.openNetworkSettings, QStringLiteral("connect/networkSettings"), remember);
    return out;
}

WifiView wifiBlock(const WifiBlock& wifi, const Remember& remember) {
    WifiView out;
    out.intro = q(wifi.intro);
    out.link = linkBlock(wifi.link, remember);
    out.nameLine = q(wifi.nameLine);
    out.nearbyOffWarning = wifi.nearbyOffWarning ? q(*wifi.nearbyOffWarning) : QString();
    out.hasNotice = wifi.notice.has_value();
    if (wifi.notice) {
        out.noticeFill = q(wifi.notice->fill);
        out.noticeText = q(wifi.notice->text);
        out.hasNoticeButton = wifi.notice->button.has_value();
        if (wifi.notice->button)
            out.noticeButton = button(*wifi.notice->button, QStringLiteral("connect/notice"), remember);
    }
    return out;
}

UsbView usbBlock(const UsbBlock& usb, const Remember& remember) {
    if (usb.field.submit) remember(QStringLiteral("connect/usb/submit"), *usb.field.submit);
    UsbView out;
    out.intro = q(usb.intro);
    out.steps = steps(usb.steps);
    out.fieldText = q(usb.field.text);
    out.placeholder = q(usb.field.placeholder);
    out.fieldLabel = q(usb.field.accessibleLabel);
    out.submitKey = usb.field.submit ? QStringLiteral("connect/usb/submit") : QString();
    out.connect = button(usb.connect, QStringLiteral("connect/usb/connect"), remember);
    out.hasTurnOff = usb.turnOff.has_value();
    if (usb.turnOff) out.turnOff = button(*usb.turnOff, QStringLiteral("connect/usb/turnOff"), remember);
    out.hasStatus = usb.status.has_value();
    if (usb.status) out.status = symbolLine(*usb.status);
    return out;
}

BluetoothView bluetoothBlock(const BluetoothBlock& bluetooth, const Remember& remember) {
    BluetoothView out;
    out.intro = q(bluetooth.intro);
    out.connections = toggle(bluetooth.connections, QStringLiteral("connect/bluetooth"), remember);
    out.steps = steps(bluetooth.steps);
    out.showsStatus = bluetooth.status.has_value();
    out.status = bluetooth.status ? q(*bluetooth.status) : QString();
    out.hasSettings = bluetooth.openSettings.has_value();
    if (bluetooth.openSettings)
        out.settings = button(*bluetooth.openSettings, QStringLiteral("connect/bluetooth/settings"), remember);
    out.settingsNote = bluetooth.settingsNote ? q(*bluetooth.settingsNote) : QString();
    return out;
}

AnyBrowserView anyBrowserBlock(const AnyBrowserBlock& block, const Remember& remember) {
    AnyBrowserView out;
    out.toggle = toggle(block.toggle, QStringLiteral("connect/plain"), remember);
    out.warning = q(block.warning);
    out.showsLink = block.shows == AnyBrowserBlock::Shows::link;
    out.noAddressText = q(block.noAddressText);
    if (out.showsLink) {
        out.qr = qrTile(block.qr);
        out.title = q(block.title);
        out.scanText = q(block.scanText);
        out.hasCopy = block.copy.has_value();
        if (block.copy) out.copy = copyButton(*block.copy, connect_keys::copyPlainLink, remember);
    }
    for (const std::string& line : block.networkNote) out.networkNote << q(line);
    out.hasFirewallWarning = block.firewallWarning.has_value();
    if (block.firewallWarning) out.firewallWarning = symbolLine(*block.firewallWarning);
    out.hasNetworkSettings = block.openNetworkSettings.has_value();
    if (block.openNetworkSettings)
        out.networkSettings = button(*block.openNetworkSettings, QStringLiteral("connect/networkSettings"), remember);
    return out;
}

QString tabName(ConnectTab tab) {
    switch (tab) {
        case ConnectTab::browser:
            return QStringLiteral("browser");
        case ConnectTab::computer:
            return QStringLiteral("computer");
        case ConnectTab::device:
            break;
    }
    return QStringLiteral("device");
}

QString methodName(DeviceMethod method) {
    switch (method) {
        case DeviceMethod::usb:
            return QStringLiteral("usb");
        case DeviceMethod::bluetooth:
            return QStringLiteral("bluetooth");
        case DeviceMethod::wifi:
            break;
    }
    return QStringLiteral("wifi");
}

}  // namespace

QString qrSource(const std::string& text) {
    return QStringLiteral("image://qr/") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

ConnectView connectCardView(const ConnectSection& section, const Remember& remember) {
    ConnectView out;
    out.title = q(section.card.title);
    out.subtitle = q(section.card.subtitle);
    out.symbol = q(section.card.symbol);
    out.colour = q(section.card.colour);
    out.tabs = segmented(section.tabs, connect_keys::tabPrefix);
    out.tab = tabName(section.tab);
    if (section.tab == ConnectTab::device) {
        out.methodCaption = q(section.methodCaption);
        out.methods = segmented(section.methods, connect_keys::methodPrefix);
        out.method = methodName(section.method);
    }
    out.hasWifi = section.wifi.has_value();
    if (section.wifi) out.wifi = wifiBlock(*section.wifi, remember);
    out.hasUsb = section.usb.has_value();
    if (section.usb) out.usb = usbBlock(*section.usb, remember);
    out.hasBluetooth = section.bluetooth.has_value();
    if (section.bluetooth) out.bluetooth = bluetoothBlock(*section.bluetooth, remember);
    out.hasBrowser = section.browser.has_value();
    if (section.browser) {
        out.browser.intro = q(section.browser->intro);
        out.browser.detail = q(section.browser->detail);
        out.browser.link = linkBlock(section.browser->link, remember);
        out.browser.anyBrowser = anyBrowserBlock(section.browser->anyBrowser, remember);
        out.browser.anyBrowserFirst = section.browser->lead == BrowserTab::Lead::anyBrowser;
    }
    out.hasThisComputer = section.thisComputer.has_value();
    if (section.thisComputer) {
        out.thisComputer.text = q(section.thisComputer->text);
        out.thisComputer.drawWithMouse =
            button(section.thisComputer->drawWithMouse, QStringLiteral("connect/drawWithMouse"), remember);
    }
    out.hasTroubleshooting = section.troubleshooting.has_value();
    if (section.troubleshooting) {
        const Troubleshooting& t = *section.troubleshooting;
        TroubleshootingView& view = out.troubleshooting;
        view.key = connect_keys::troubleshooting;
        view.title = q(t.toggle.title);
        view.symbol = q(t.toggle.symbol);
        view.open = t.open;
        view.rotation = t.chevronRotation;
        view.accessibleValue = q(t.accessibleValue);
        view.animationMs = t.animationMs;
        view.hints = steps(t.hints);
    }
    return out;
}

}  // namespace vel::ui
