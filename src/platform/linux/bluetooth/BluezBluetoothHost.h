#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/ports/BluetoothHostPort.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "connections/bluetooth/BLEHost.h"

namespace vel {

// The Bluetooth LE host on BlueZ over the system bus: a GATT application (an
// object manager with the service and its input and output characteristics)
// registered with the first adapter that offers org.bluez.GattManager1, and an
// LE advertisement registered with its org.bluez.LEAdvertisingManager1.
//
// BlueZ up to 5.68 sends an external application's notifications to every
// subscribed device and tells the application neither who subscribed nor to
// whom a value goes, so the host serves one device at a time (the first that
// writes while none is served) and refuses the others' writes. A device's
// identifier is a name-based UUID of its object path. Refused writes answer
// with an error name BlueZ does not know, which it turns into ATT 0x0E.
//
// Every D-Bus call is asynchronous, so a hung bluetoothd never stalls the
// main loop.
class BluezBluetoothHost final : public QObject, public BluetoothHostPort, private BLEPeripheral {
    Q_OBJECT

public:
    static constexpr const char* applicationPath = "/org/vellora/bluetooth";
    static constexpr const char* servicePath = "/org/vellora/bluetooth/service0";
    static constexpr const char* inputPath = "/org/vellora/bluetooth/service0/char0";
    static constexpr const char* outputPath = "/org/vellora/bluetooth/service0/char1";
    static constexpr const char* advertisementPath = "/org/vellora/bluetooth/advertisement0";
    // Not one of BlueZ's own names, so it answers the write with ATT 0x0E
    // ("Unlikely Error"); org.bluez.Error.Failed would carry only codes
    // 0x80 to 0x9F.
    static constexpr const char* refusedError = "org.vellora.Error.Refused";

    BluezBluetoothHost(MainQueue& queue, const Clock& clock, QDBusConnection systemBus, std::string_view computerName);
    ~BluezBluetoothHost() override;

    void start() override;
    void stop() override;
    std::string sessionBinding(const std::string& peer) const override;

    // The identifier of the device at a BlueZ object path: a UUID (version 5)
    // of the path, in upper case.
    static std::string centralId(std::string_view devicePath);

    const BLEHost& host() const { return host_; }

    // Answers a message to one of our exported objects (the virtual object's
    // entry point).
    bool handle(const QDBusMessage& message);
    QString introspect(const QString& path) const;

private slots:
    void bluezPropertiesChanged(const QDBusMessage& message);
    void bluezInterfacesAdded(const QDBusMessage& message);
    void bluezInterfacesRemoved(const QDBusMessage& message);
    void bluezOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void addService() override;
    void removeServices() override;
    void startAdvertising(const std::string& localName) override;
    void stopAdvertising() override;
    bool updateValue(const std::string& central, std::span<const std::uint8_t> value) override;

    void watchBluez();
    void refresh();
    void report(BLERadioState state);
    void deviceGone(const QString& devicePath);
    QVariantMap properties(const QString& path, const QString& interface) const;
    QDBusMessage writeValue(const QDBusMessage& message);

    MainQueue& queue_;
    QDBusConnection bus_;
    BLEHost host_;
    bool exported_ = false;
    bool watching_ = false;
    QString adapter_;  // object path of the adapter in use; empty while none
    bool applicationRegistered_ = false;
    bool advertisementRegistered_ = false;
    bool notifying_ = false;
    // Identifier -> object path of every device that wrote since it came.
    std::map<std::string, QString> devices_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<QObject> exportedObject_;
};

}  // namespace vel
