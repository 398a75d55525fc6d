#include "platform/linux/dbus/DesktopMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/dbus/DBusVariants.h"

namespace vel {

namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString reducedMotion = QStringLiteral("reduced-motion");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");

// The portal's first Read wraps the value in a variant of its own.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

DesktopMotion::DesktopMotion(QDBusConnection bus, std::filesystem::path gtkSettings)
    : bus_(std::move(bus)), gtkSettings_(std::move(gtkSettings)) {
    readGtkFile();
    if (!bus_.isConnected()) {
        decide();
        return;
    }
    // The whole message: a slot naming QDBusVariant connects only once that
    // type has been met on the bus.
    bus_.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
                 SLOT(settingChanged(QDBusMessage)));
    portalAnswersDue_ = 2;
    ask(appearance, reducedMotion);
    ask(gnomeInterface, enableAnimations);
}

DesktopMotion::~DesktopMotion() {
    if (bus_.isConnected())
        bus_.disconnect(portalService, portalPath, portalInterface, "SettingChanged", this,
                        SLOT(settingChanged(QDBusMessage)));
}

std::optional<bool> DesktopMotion::reduceInGtkSettings(std::string_view text) {
    std::optional<bool> reduce;
    bool inSettings = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            inSettings = line == "[Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos) continue;
        if (trimmed(line.substr(0, equals)) != "gtk-enable-animations") continue;
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (value == "false" || value == "0") reduce = true;
        if (value == "true" || value == "1") reduce = false;
    }
    return reduce;
}

void DesktopMotion::readGtkFile() {
    std::ifstream in(gtkSettings_);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    gtkReduce_ = reduceInGtkSettings(text.str());
}

void DesktopMotion::ask(const QString& space, const QString& key) {
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    message << space << key;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, space, key](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        --portalAnswersDue_;
        // No portal, or one that does not know the key: the other sources
        // decide.
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            heard(space, key, reply.arguments().constFirst());
        decide();
    });
}

void DesktopMotion::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    heard(arguments[0].toString(), arguments[1].toString(), arguments[2]);
    decide();
}

void DesktopMotion::heard(const QString& space, const QString& key, const QVariant& value) {
    const QVariant plain = dbus::unwrapped(value);
    if (space == appearance && key == reducedMotion && plain.canConvert<uint>()) {
        // 0: no preference; 1: reduce.
        portalReduced_ = plain.toUInt() == 1;
    } else if (space == gnomeInterface && key == enableAnimations && plain.userType() == QMetaType::Bool) {
        portalAnimations_ = plain.toBool();
    }
}

void DesktopMotion::decide() {
    // Until the portal has answered both, only its asking for less motion
    // is final.
    if (portalAnswersDue_ > 0 && portalReduced_ != true) return;
    bool reduce = false;
    if (portalReduced_ == true) {
        reduce = true;
    } else if (portalAnimations_) {
        reduce = !*portalAnimations_;
    } else {
        reduce = gtkReduce_.value_or(false);
    }
    if (reduce_ == reduce) return;
    reduce_ = reduce;
    onChange(reduce);
}

}  // namespace vel
