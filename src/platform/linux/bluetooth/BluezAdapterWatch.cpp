#include "platform/linux/bluetooth/BluezAdapterWatch.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include "platform/linux/bluetooth/BluezNames.h"

namespace vel {

namespace {

// The adapters' state in a GetManagedObjects answer (a{oa{sa{sv}}}).
BluetoothAdapterPort::State adaptersIn(const QDBusMessage& reply) {
    using State = BluetoothAdapterPort::State;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.signature() != QLatin1String("a{oa{sa{sv}}}"))
        return State::missing;
    bool found = false;
    bool powered = false;
    const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        objects.beginMapEntry();
        QDBusObjectPath path;
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            objects.beginMapEntry();
            QString interface;
            QVariantMap properties;
            objects >> interface >> properties;
            objects.endMapEntry();
            if (interface != QLatin1String(bluez::adapterInterface)) continue;
            found = true;
            powered = powered || properties.value(QStringLiteral("Powered")).toBool();
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
    if (!found) return State::missing;
    return powered ? State::on : State::off;
}

}  // namespace

BluezAdapterWatch::BluezAdapterWatch(QDBusConnection systemBus) : bus_(std::move(systemBus)) {}

void BluezAdapterWatch::watch() {
    if (!watching_ && bus_.isConnected()) {
        watching_ = true;
        bus_.connect(QString::fromLatin1(bluez::service), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QDBusMessage)));
        for (const char* member : {"InterfacesAdded", "InterfacesRemoved"})
            bus_.connect(QString::fromLatin1(bluez::service), QStringLiteral("/"),
                         QString::fromLatin1(bluez::objectManager), QString::fromLatin1(member), this,
                         SLOT(objectsChanged(QDBusMessage)));
        auto* owner = new QDBusServiceWatcher(QString::fromLatin1(bluez::service), bus_,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &BluezAdapterWatch::ownerChanged);
    }
    ask();
}

void BluezAdapterWatch::ask() {
    if (!bus_.isConnected()) {
        report(State::missing);
        return;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(bluez::service), QStringLiteral("/"),
                                       QString::fromLatin1(bluez::objectManager), QStringLiteral("GetManagedObjects"));
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        answer->deleteLater();
        report(adaptersIn(answer->reply()));
    });
}

void BluezAdapterWatch::report(State state) {
    if (state == state_) return;
    state_ = state;
    announceChanged(state);
}

void BluezAdapterWatch::propertiesChanged(const QDBusMessage& message) {
    if (!message.arguments().isEmpty() &&
        message.arguments().constFirst().toString() == QLatin1String(bluez::adapterInterface))
        ask();
}

void BluezAdapterWatch::objectsChanged(const QDBusMessage&) {
    ask();
}

void BluezAdapterWatch::ownerChanged(const QString&, const QString&, const QString& newOwner) {
    if (newOwner.isEmpty()) {
        report(State::missing);
    } else {
        ask();
    }
}

}  // namespace vel
