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

constexpr const char* requestInterface = "org.freedesktop.portal.Request";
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
    : queue_(queue), bus_(std::move(bus)), log_(std::move(log)) {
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

QString PortalGlobalShortcuts::requestPath(const QString& token) const {
    QString sender = bus_.baseService();
    if (sender.startsWith(':')) sender.remove(0, 1);
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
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
    if (!pendingRequest_.isEmpty())
        bus_.disconnect(service, pendingRequest_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
    pendingRequest_.clear();
    session_.clear();
    step_ = Step::none;
    if (!triggers_.empty()) {
        triggers_.clear();
        if (onTriggersChanged) onTriggersChanged();
    }
}

void PortalGlobalShortcuts::request(const QString& method, const QList<QVariant>& arguments, const QString& token) {
    // Listened for before the call, so an answer that comes at once is heard.
    pendingRequest_ = requestPath(token);
    bus_.connect(service, pendingRequest_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            if (log_)
                log_(("the desktop's shortcuts portal refused " + method + ": " + reply.errorMessage()).toStdString());
            closeSession();
            return;
        }
        // An older portal answers on a request path of its own making.
        const QString handle = reply.arguments().isEmpty() ? QString() : pathText(reply.arguments().first());
        if (!handle.isEmpty() && handle != pendingRequest_ && !pendingRequest_.isEmpty()) {
            bus_.disconnect(service, pendingRequest_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
            pendingRequest_ = handle;
            bus_.connect(service, pendingRequest_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
        }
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

void PortalGlobalShortcuts::response(const QDBusMessage& message) {
    if (message.path() != pendingRequest_ || message.arguments().size() < 2) return;
    bus_.disconnect(service, pendingRequest_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
    pendingRequest_.clear();
    const uint code = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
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
