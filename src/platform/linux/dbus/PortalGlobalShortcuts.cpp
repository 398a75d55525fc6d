#include "platform/linux/dbus/PortalGlobalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QList>

#include <cctype>

namespace vel {

namespace {

constexpr const char* sessionInterface = "org.freedesktop.portal.Session";

// One entry of the portal's a(sa{sv}) lists of shortcuts.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace

}  // namespace vel

Q_DECLARE_METATYPE(vel::PortalShortcut)

namespace vel {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

// The session handle as portals hand it: an object path, or its text.
QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(MainQueue& queue, QDBusConnection bus, Log log)
    : queue_(queue), bus_(std::move(bus)), log_(std::move(log)), pending_(bus_, service, path, interface) {
    registerTypes();
    bus_.connect(service, path, interface, "Activated", this, SLOT(activated(QDBusMessage)));
    bus_.connect(service, path, interface, "ShortcutsChanged", this, SLOT(shortcutsChanged(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    unregisterAll();
    bus_.disconnect(service, path, interface, "Activated", this, SLOT(activated(QDBusMessage)));
    bus_.disconnect(service, path, interface, "ShortcutsChanged", this, SLOT(shortcutsChanged(QDBusMessage)));
}

bool PortalGlobalShortcuts::offered(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(interface), QStringLiteral("version")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::string PortalGlobalShortcuts::preferredTrigger(std::string_view symbol) {
    std::string trigger;
    std::size_t start = 0;
    while (start <= symbol.size()) {
        std::size_t end = symbol.find('+', start);
        if (end == std::string_view::npos) end = symbol.size();
        const std::string_view part = symbol.substr(start, end - start);
        if (!trigger.empty()) trigger += '+';
        if (part == "Ctrl") {
            trigger += "CTRL";
        } else if (part == "Alt") {
            trigger += "ALT";
        } else if (part == "Super") {
            trigger += "LOGO";
        } else {
            for (char c : part) trigger += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        start = end + 1;
    }
    return trigger;
}

void PortalGlobalShortcuts::registerKeys(HotKeySet set, Actions actions) {
    // Escape is armed and disarmed as things open and close; the portal binds
    // for the session's life, so it is never asked for.
    if (set != HotKeySet::shortcuts) return;
    actions_ = std::move(actions);
    wanted_ = true;
    if (step_ == Step::bound) {
        bind();
    } else if (step_ == Step::none) {
        const QString token = QStringLiteral("vellora%1").arg(++tokens_);
        step_ = Step::creatingSession;
        request(QStringLiteral("CreateSession"),
                {QVariantMap{{"handle_token", token}, {"session_handle_token", QStringLiteral("vellora")}}}, token);
    }
}

void PortalGlobalShortcuts::unregisterAll() {
    wanted_ = false;
    actions_.clear();
    closeSession();
}

void PortalGlobalShortcuts::closeSession() {
    if (!session_.isEmpty()) {
        bus_.asyncCall(QDBusMessage::createMethodCall(service, session_, sessionInterface, QStringLiteral("Close")));
    }
    pending_.forget();
    session_.clear();
    step_ = Step::none;
    if (!triggers_.empty()) {
        triggers_.clear();
        if (onTriggersChanged) onTriggersChanged();
    }
}

void PortalGlobalShortcuts::request(const QString& method, const QList<QVariant>& arguments, const QString& token) {
    pending_.call(
        method, arguments, token, [this](std::uint32_t code, const QVariantMap& results) { answered(code, results); },
        [this, method](const QString& error) {
            if (log_) log_(("the desktop's shortcuts portal refused " + method + ": " + error).toStdString());
            closeSession();
        });
}

void PortalGlobalShortcuts::bind() {
    QList<PortalShortcut> shortcuts;
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) {
        if (!actions_.contains(row.id)) continue;
        shortcuts.push_back(
            {QString::fromUtf8(row.action.data(), static_cast<int>(row.action.size())),
             QVariantMap{{"description", QString::fromUtf8(row.title.data(), static_cast<int>(row.title.size()))},
                         {"preferred_trigger", QString::fromStdString(preferredTrigger(row.symbol))}}});
    }
    const QString token = QStringLiteral("vellora%1").arg(++tokens_);
    step_ = Step::binding;
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
             QVariantMap{{"handle_token", token}}},
            token);
}

void PortalGlobalShortcuts::answered(std::uint32_t code, const QVariantMap& results) {
    if (code != 0) {
        if (log_) log_("the desktop did not take Vellora's shortcuts (its answer: " + std::to_string(code) + ")");
        closeSession();
        return;
    }
    if (step_ == Step::creatingSession) {
        session_ = pathText(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) {
            closeSession();
            return;
        }
        if (!wanted_) {
            closeSession();
            return;
        }
        bind();
        return;
    }
    if (step_ == Step::binding) {
        step_ = Step::bound;
        takeTriggers(results.value(QStringLiteral("shortcuts")));
    }
}

void PortalGlobalShortcuts::takeTriggers(const QVariant& value) {
    QList<PortalShortcut> shortcuts;
    if (value.canConvert<QDBusArgument>()) {
        shortcuts = qdbus_cast<QList<PortalShortcut>>(value.value<QDBusArgument>());
    } else {
        shortcuts = value.value<QList<PortalShortcut>>();
    }
    triggers_.clear();
    for (const PortalShortcut& shortcut : shortcuts) {
        const std::optional<HotKeyRow> row = shortcutForAction(shortcut.id.toStdString());
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (row && !trigger.isEmpty()) triggers_[row->id] = trigger.toStdString();
    }
    if (onTriggersChanged) onTriggersChanged();
}

void PortalGlobalShortcuts::activated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty() || pathText(arguments.at(0)) != session_) return;
    const std::optional<HotKeyRow> row = shortcutForAction(arguments.at(1).toString().toStdString());
    if (!row) return;
    const auto action = actions_.find(row->id);
    if (action == actions_.end() || !action->second) return;
    // Never inside the bus's dispatch: the action may register keys itself.
    queue_.post(action->second);
}

void PortalGlobalShortcuts::shortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty() || pathText(arguments.at(0)) != session_) return;
    takeTriggers(arguments.at(1));
}

}  // namespace vel

#include "moc_PortalGlobalShortcuts.cpp"
