#pragma once

// bluetoothd as its D-Bus API documents it, for a GATT server application:
// org.bluez on a private bus with one adapter (org.bluez.Adapter1,
// GattManager1, LEAdvertisingManager1) under an object manager at "/". It
// reads a registered application's objects and an advertisement's properties
// back from the application, as bluetoothd does, and plays the centrals: each
// writes through WriteValue with the "device", "mtu" and "offset" options and
// subscribes through StartNotify. Like BlueZ 5.66, every value the application
// notifies reaches every subscribed central. All calls to the application are
// asynchronous, since both ends share the test's one thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QObject>
#include <QStringList>

#include "support/FakeBusService.h"

namespace vel::test {

using BluezInterfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezInterfaces>;

}  // namespace vel::test

Q_DECLARE_METATYPE(vel::test::BluezInterfaces)
Q_DECLARE_METATYPE(vel::test::BluezObjects)

namespace vel::test {

class FakeBluez final : public QDBusVirtualObject {
public:
    static constexpr const char* adapterPath = "/org/bluez/hci0";

    struct Central {
        bool subscribed = false;
        // Every notification value, in order.
        std::vector<QByteArray> notified;
        // The error name of each write's answer ("" for success), in order.
        std::vector<QString> answers;
    };

    explicit FakeBluez(const QString& address) : connection_(address), receiver_(new QObject) {
        qDBusRegisterMetaType<BluezInterfaces>();
        qDBusRegisterMetaType<BluezObjects>();
    }
    ~FakeBluez() override {
        leave();
        delete receiver_;
    }

    bool start() {
        QDBusConnection& bus = connection_.bus();
        return bus.isConnected() && bus.registerVirtualObject("/", this, QDBusConnection::SubPath) &&
               bus.registerService("org.bluez");
    }
    // bluetoothd goes away (a restart begins): the name is released.
    void leave() {
        connection_.bus().unregisterService("org.bluez");
        connection_.bus().unregisterObject("/", QDBusConnection::UnregisterTree);
        application.clear();
        advertisement.clear();
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection&) override {
        calls.push_back(call);
        const QString member = call.member();
        if (call.path() == "/" && member == "GetManagedObjects") {
            if (denied) return answer(call.createErrorReply(QDBusError::AccessDenied, "Rejected send message"));
            BluezObjects objects;
            if (hasAdapter) {
                BluezInterfaces interfaces;
                interfaces.insert("org.bluez.Adapter1", QVariantMap{{"Powered", powered}});
                interfaces.insert("org.bluez.GattManager1", QVariantMap{});
                interfaces.insert("org.bluez.LEAdvertisingManager1", QVariantMap{});
                objects.insert(QDBusObjectPath(adapterPath), interfaces);
            }
            return answer(call.createReply(QVariant::fromValue(objects)));
        }
        if (call.path() != adapterPath) return answer(call.createErrorReply(QDBusError::UnknownObject, call.path()));
        if (member == "RegisterApplication") return registerApplication(call);
        if (member == "RegisterAdvertisement") return registerAdvertisement(call);
        if (member == "UnregisterApplication") {
            application.clear();
            return answer(call.createReply());
        }
        if (member == "UnregisterAdvertisement") {
            advertisement.clear();
            return answer(call.createReply());
        }
        return answer(call.createErrorReply(QDBusError::UnknownMethod, member));
    }

    // The adapter is switched on or off.
    void setPowered(bool on) {
        powered = on;
        propertiesChanged(adapterPath, "org.bluez.Adapter1", QVariantMap{{"Powered", on}});
    }

    QString devicePath(const std::string& name) const {
        return QString(adapterPath) + "/dev_" + QString::fromStdString(name);
    }

    // A central connects and subscribes to the application's output.
    void subscribe(const std::string& name) {
        Central& c = centrals[name];
        c.subscribed = true;
        // bluetoothd calls StartNotify once, when the first central subscribes.
        if (++subscribers_ == 1) callApplication(outputPath(), "StartNotify", {});
    }

    // A central drops its link: Device1.Connected goes false.
    void disconnect(const std::string& name) {
        Central& c = centrals[name];
        if (c.subscribed && --subscribers_ == 0) callApplication(outputPath(), "StopNotify", {});
        c.subscribed = false;
        propertiesChanged(devicePath(name), "org.bluez.Device1", QVariantMap{{"Connected", false}});
    }

    // One ATT write of `bytes` by a central.
    void write(const std::string& name, const QByteArray& bytes, int mtu = 23, int offset = 0,
               const QString& characteristic = {}) {
        QVariantMap options{{"device", QVariant::fromValue(QDBusObjectPath(devicePath(name)))},
                            {"mtu", QVariant::fromValue(quint16(mtu))},
                            {"type", "request"}};
        if (offset) options.insert("offset", QVariant::fromValue(quint16(offset)));
        callApplication(characteristic.isEmpty() ? inputPath() : characteristic, "WriteValue", {bytes, options},
                        [this, name](const QDBusMessage& reply) {
                            centrals[name].answers.push_back(
                                reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString());
                        });
    }

    // Writes `bytes` in writes of at most mtu - 3 bytes, as a central does.
    void writeAll(const std::string& name, const QByteArray& bytes, int mtu = 23) {
        for (qsizetype at = 0; at < bytes.size(); at += mtu - 3) write(name, bytes.mid(at, mtu - 3), mtu);
    }

    QString inputPath() const { return characteristicPath("4ef148b8-926c-4d01-9b79-955f371a1701"); }
    QString outputPath() const { return characteristicPath("4ef148b8-926c-4d01-9b79-955f371a1702"); }

    // The registered application's objects ("" while none), and the
    // advertisement's properties.
    QString applicationOwner, applicationPath;
    BluezObjects application;
    QVariantMap advertisement;
    bool powered = true;
    bool hasAdapter = true;
    bool denied = false;
    std::map<std::string, Central> centrals;
    std::vector<QDBusMessage> calls;
    int pendingCalls = 0;

private:
    bool answer(const QDBusMessage& reply) {
        connection_.bus().send(reply);
        return true;
    }

    void propertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed) {
        auto signal = QDBusMessage::createSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << interface << changed << QStringList();
        connection_.bus().send(signal);
    }

    QString characteristicPath(const QString& uuid) const {
        for (auto it = application.cbegin(); it != application.cend(); ++it) {
            const QVariantMap props = it.value().value("org.bluez.GattCharacteristic1");
            if (props.value("UUID").toString().toLower() == uuid) return it.key().path();
        }
        return {};
    }

    template <typename Done>
    void callApplication(const QString& path, const QString& member, const QList<QVariant>& args, Done done) {
        auto call =
            QDBusMessage::createMethodCall(applicationOwner, path,
                                           member == "GetAll"              ? "org.freedesktop.DBus.Properties"
                                           : member == "GetManagedObjects" ? "org.freedesktop.DBus.ObjectManager"
                                                                           : "org.bluez.GattCharacteristic1",
                                           member);
        call.setArguments(args);
        ++pendingCalls;
        auto* watcher = new QDBusPendingCallWatcher(connection_.bus().asyncCall(call), receiver_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_, [this, watcher, done] {
            --pendingCalls;
            done(watcher->reply());
            watcher->deleteLater();
        });
    }
    void callApplication(const QString& path, const QString& member, const QList<QVariant>& args) {
        callApplication(path, member, args, [](const QDBusMessage&) {});
    }

    bool registerApplication(const QDBusMessage& call) {
        if (!application.isEmpty()) {
            return answer(call.createErrorReply("org.bluez.Error.AlreadyExists", "Already Exists"));
        }
        applicationOwner = call.service();
        applicationPath = call.arguments().value(0).value<QDBusObjectPath>().path();
        call.setDelayedReply(true);
        callApplication(applicationPath, "GetManagedObjects", {}, [this, call](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                answer(call.createErrorReply("org.bluez.Error.Failed", "Failed to read the application"));
                return;
            }
            application = qdbus_cast<BluezObjects>(reply.arguments().value(0));
            answer(call.createReply());
        });
        return true;
    }

    bool registerAdvertisement(const QDBusMessage& call) {
        const QString owner = call.service();
        const QString path = call.arguments().value(0).value<QDBusObjectPath>().path();
        call.setDelayedReply(true);
        auto get = QDBusMessage::createMethodCall(owner, path, "org.freedesktop.DBus.Properties", "GetAll");
        get << QString("org.bluez.LEAdvertisement1");
        ++pendingCalls;
        auto* watcher = new QDBusPendingCallWatcher(connection_.bus().asyncCall(get), receiver_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_, [this, watcher, call] {
            --pendingCalls;
            const QDBusMessage reply = watcher->reply();
            watcher->deleteLater();
            if (reply.type() == QDBusMessage::ErrorMessage) {
                answer(call.createErrorReply("org.bluez.Error.InvalidArguments", "Invalid arguments"));
                return;
            }
            advertisement = qdbus_cast<QVariantMap>(reply.arguments().value(0));
            answer(call.createReply());
        });
        return true;
    }

public:
    // Sends the output's PropertiesChanged signals to `slot`, which hands
    // each to deliver(); bluetoothd watches them the same way.
    bool listen(QObject* receiver, const char* slot) {
        return connection_.bus().connect(applicationOwner, outputPath(), "org.freedesktop.DBus.Properties",
                                         "PropertiesChanged", receiver, slot);
    }

    // Hands a notification to every subscribed central.
    void deliver(const QDBusMessage& signal) {
        const QVariantMap changed = qdbus_cast<QVariantMap>(signal.arguments().value(1));
        if (!changed.contains("Value")) return;
        const QByteArray value = changed.value("Value").toByteArray();
        for (auto& [_, central] : centrals) {
            if (central.subscribed) central.notified.push_back(value);
        }
    }

private:
    BusConnection connection_;
    QObject* receiver_;
    int subscribers_ = 0;
};

}  // namespace vel::test
