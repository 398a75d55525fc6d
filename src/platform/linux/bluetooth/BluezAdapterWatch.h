#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include "app/ports/BluetoothAdapterPort.h"

namespace vel {

// BlueZ's adapters on the system bus, as the desktop's Bluetooth switch
// leaves them: on while any org.bluez.Adapter1 is Powered, off while every
// one is not, missing without one or without bluetoothd. Asks
// GetManagedObjects again on every adapter change, added or removed object
// and change of bluetoothd's owner. Every call is asynchronous. Main thread
// only.
class BluezAdapterWatch final : public QObject, public BluetoothAdapterPort {
    Q_OBJECT

public:
    explicit BluezAdapterWatch(QDBusConnection systemBus);

    void watch() override;

private slots:
    void propertiesChanged(const QDBusMessage& message);
    void objectsChanged(const QDBusMessage& message);
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void ask();
    void report(State state);

    QDBusConnection bus_;
    bool watching_ = false;
    State state_ = State::unknown;
};

}  // namespace vel
