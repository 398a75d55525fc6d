#pragma once

// Hands the Bluetooth stand-in's output signals to its subscribed centrals. A
// target that includes this lists it among its sources too, so that AUTOMOC
// sees it.

#include <QDBusMessage>
#include <QObject>

#include "support/FakeBluez.h"

namespace vel::test {

class BluezNotificationListener final : public QObject {
    Q_OBJECT
public:
    explicit BluezNotificationListener(FakeBluez& bluez) : bluez_(bluez) {}
    // Starts listening; false when the bus refused.
    bool listen() { return bluez_.listen(this, SLOT(changed(QDBusMessage))); }
public slots:
    void changed(const QDBusMessage& message) { bluez_.deliver(message); }

private:
    FakeBluez& bluez_;
};

}  // namespace vel::test
