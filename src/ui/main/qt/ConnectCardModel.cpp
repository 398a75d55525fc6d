#include "ui/main/qt/ConnectCardModel.h"

#include <QStringList>
#include <QUrl>
#include <QVariantList>

namespace vel::ui {

namespace {

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

using Remember = std::function<void(QString, Intent)>;

// A button under `key`; the key does something only when the button has an
// intent and is enabled.
QVariantMap button(const Button& b, const QString& key, const Remember& remember) {
    if (b.intent && b.enabled) remember(key, *b.intent);
    return {{"key", key},
            {"title", q(b.title)},
            {"symbol", q(b.symbol)},
            {"primary", b.style == ButtonStyle::primary},
            {"link", b.style == ButtonStyle::link},
            {"enabled", b.enabled},
            {"accessibleLabel", q(b.accessibleLabel.empty() ? b.title : b.accessibleLabel)},
            {"tooltip", q(b.tooltip)}};
}

QVariantMap segmented(const SegmentedControl& control, const QString& prefix) {
    QVariantList segments;
    for (std::size_t i = 0; i < control.segments.size(); ++i) {
        const Segment& s = control.segments[i];
        segments << QVariantMap{{"title", q(s.title)},
                                {"value", q(s.value)},
                                {"key", prefix + q(s.value)},
                                {"selected", control.selected == i}};
    }
    return {{"title", q(control.title)}, {"segments", segments}};
}

QVariantList steps(const std::vector<StepRow>& rows) {
    QVariantList out;
    for (const StepRow& row : rows) out << QVariantMap{{"number", q(row.number)}, {"text", q(row.text)}};
    return out;
}

QVariantMap label(const Label& l) {
    return {{"text", q(l.text)}, {"symbol", q(l.symbol)}, {"colour", q(l.colour)}};
}

QVariantMap toggle(const Toggle& t, const QString& key, const Remember& remember) {
    remember(key + QStringLiteral("/on"), t.turnOn);
    remember(key + QStringLiteral("/off"), t.turnOff);
    return {{"key", key}, {"title", q(t.title)}, {"subtitle", q(t.subtitle)}, {"on", t.on}};
}

QVariantMap qrTile(const std::optional<QrTile>& tile) {
    if (!tile) return {};
    return {{"source", qrSource(tile->text)}, {"accessibleLabel", q(tile->accessibleLabel)}};
}

QVariantMap copyButton(const CopyButton& c, const QString& key, const Remember& remember) {
    remember(key, c.intent);
    return {{"key", key}, {"title", q(c.title)}, {"symbol", q(c.symbol)}};
}

QVariantMap linkBlock(const LinkBlock& link, const Remember& remember) {
    QVariantMap out{{"hasLink", link.hasLink}};
    if (!link.hasLink) {
        out.insert("noLinkText", q(link.noLinkText));
        out.insert("refresh", button(link.refresh, QStringLiteral("connect/refresh"), remember));
        return out;
    }
    out.insert("qr", qrTile(link.qr));
    out.insert("caption", q(link.caption));
    out.insert("copy", copyButton(link.copy, connect_keys::copyLink, remember));
    out.insert("showLink", QVariantMap{{"key", connect_keys::showLink}, {"title", q(link.showLink.title)}});
    out.insert("linkText", link.linkText ? q(*link.linkText) : QString());
    QStringList note;
    for (const std::string& line : link.networkNote) note << q(line);
    out.insert("networkNote", note);
    if (link.firewallWarning) out.insert("firewallWarning", label(*link.firewallWarning));
    if (link.openNetworkSettings)
        out.insert("networkSettings",
                   button(*link.openNetworkSettings, QStringLiteral("connect/networkSettings"), remember));
    return out;
}

QVariantMap wifiBlock(const WifiBlock& wifi, const Remember& remember) {
    QVariantMap out{{"intro", q(wifi.intro)},
                    {"link", linkBlock(wifi.link, remember)},
                    {"nameLine", q(wifi.nameLine)},
                    {"nearbyOffWarning", wifi.nearbyOffWarning ? q(*wifi.nearbyOffWarning) : QString()}};
    if (wifi.notice) {
        QVariantMap notice{{"fill", q(wifi.notice->fill)}, {"text", q(wifi.notice->text)}};
        if (wifi.notice->button)
            notice.insert("button", button(*wifi.notice->button, QStringLiteral("connect/notice"), remember));
        out.insert("notice", notice);
    }
    return out;
}

QVariantMap usbBlock(const UsbBlock& usb, const Remember& remember) {
    if (usb.field.submit) remember(QStringLiteral("connect/usb/submit"), *usb.field.submit);
    QVariantMap out{{"intro", q(usb.intro)},
                    {"steps", steps(usb.steps)},
                    {"fieldText", q(usb.field.text)},
                    {"placeholder", q(usb.field.placeholder)},
                    {"fieldLabel", q(usb.field.accessibleLabel)},
                    {"submitKey", usb.field.submit ? QStringLiteral("connect/usb/submit") : QString()},
                    {"connect", button(usb.connect, QStringLiteral("connect/usb/connect"), remember)}};
    if (usb.turnOff) out.insert("turnOff", button(*usb.turnOff, QStringLiteral("connect/usb/turnOff"), remember));
    if (usb.status) out.insert("status", label(*usb.status));
    return out;
}

QVariantMap bluetoothBlock(const BluetoothBlock& bluetooth, const Remember& remember) {
    QVariantMap out{{"intro", q(bluetooth.intro)},
                    {"connections", toggle(bluetooth.connections, QStringLiteral("connect/bluetooth"), remember)},
                    {"steps", steps(bluetooth.steps)},
                    {"status", bluetooth.status ? q(*bluetooth.status) : QString()},
                    {"showsStatus", bluetooth.status.has_value()}};
    if (bluetooth.openSettings)
        out.insert("settings", button(*bluetooth.openSettings, QStringLiteral("connect/bluetooth/settings"), remember));
    if (bluetooth.settingsNote) out.insert("settingsNote", q(*bluetooth.settingsNote));
    return out;
}

QVariantMap anyBrowserBlock(const AnyBrowserBlock& block, const Remember& remember) {
    QVariantMap out{{"toggle", toggle(block.toggle, QStringLiteral("connect/plain"), remember)},
                    {"warning", q(block.warning)},
                    {"showsLink", block.shows == AnyBrowserBlock::Shows::link},
                    {"noAddressText", q(block.noAddressText)}};
    if (block.shows == AnyBrowserBlock::Shows::link) {
        out.insert("qr", qrTile(block.qr));
        out.insert("title", q(block.title));
        out.insert("scanText", q(block.scanText));
        if (block.copy) out.insert("copy", copyButton(*block.copy, connect_keys::copyPlainLink, remember));
    }
    return out;
}

QString tabName(ConnectTab tab) {
    switch (tab) {
        case ConnectTab::browser:
            return QStringLiteral("browser");
        case ConnectTab::mac:
            return QStringLiteral("mac");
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

QVariantMap connectCardMap(const ConnectSection& section, const Remember& remember) {
    QVariantMap out{{"title", q(section.card.title)},
                    {"subtitle", q(section.card.subtitle)},
                    {"symbol", q(section.card.symbol)},
                    {"colour", q(section.card.colour)},
                    {"tabs", segmented(section.tabs, connect_keys::tabPrefix)},
                    {"tab", tabName(section.tab)}};
    if (section.tab == ConnectTab::device) {
        out.insert("methodCaption", q(section.methodCaption));
        out.insert("methods", segmented(section.methods, connect_keys::methodPrefix));
        out.insert("method", methodName(section.method));
    }
    if (section.wifi) out.insert("wifi", wifiBlock(*section.wifi, remember));
    if (section.usb) out.insert("usb", usbBlock(*section.usb, remember));
    if (section.bluetooth) out.insert("bluetooth", bluetoothBlock(*section.bluetooth, remember));
    if (section.browser) {
        out.insert("browser", QVariantMap{{"intro", q(section.browser->intro)},
                                          {"detail", q(section.browser->detail)},
                                          {"link", linkBlock(section.browser->link, remember)},
                                          {"anyBrowser", anyBrowserBlock(section.browser->anyBrowser, remember)},
                                          {"anyBrowserFirst", section.browser->lead == BrowserTab::Lead::anyBrowser}});
    }
    if (section.thisComputer) {
        out.insert("thisComputer",
                   QVariantMap{{"text", q(section.thisComputer->text)},
                               {"drawWithMouse", button(section.thisComputer->drawWithMouse,
                                                        QStringLiteral("connect/drawWithMouse"), remember)}});
    }
    if (section.troubleshooting) {
        const Troubleshooting& t = *section.troubleshooting;
        out.insert("troubleshooting", QVariantMap{{"key", connect_keys::troubleshooting},
                                                  {"title", q(t.toggle.title)},
                                                  {"symbol", q(t.toggle.symbol)},
                                                  {"open", t.open},
                                                  {"rotation", t.chevronRotation},
                                                  {"accessibleValue", q(t.accessibleValue)},
                                                  {"animationMs", t.animationMs},
                                                  {"hints", steps(t.hints)}});
    }
    return out;
}

}  // namespace vel::ui
