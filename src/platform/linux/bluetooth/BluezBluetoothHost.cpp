#include "platform/linux/bluetooth/BluezBluetoothHost.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>

#include "connections/bluetooth/BLEProtocol.h"
#include "platform/linux/bluetooth/BluezNames.h"

using VelInterfaceMap = QMap<QString, QVariantMap>;
using VelObjectMap = QMap<QDBusObjectPath, VelInterfaceMap>;
Q_DECLARE_METATYPE(VelInterfaceMap)
Q_DECLARE_METATYPE(VelObjectMap)

namespace vel {

namespace {

constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* serviceInterface = "org.bluez.GattService1";
constexpr const char* characteristicInterface = "org.bluez.GattCharacteristic1";
constexpr const char* advertisementInterface = "org.bluez.LEAdvertisement1";
constexpr const char* gattManager = "org.bluez.GattManager1";
constexpr const char* advertisingManager = "org.bluez.LEAdvertisingManager1";
constexpr const char* deviceInterface = "org.bluez.Device1";

QString lower(std::string_view uuid) {
    return QString::fromLatin1(uuid.data(), qsizetype(uuid.size())).toLower();
}

class ExportedTree final : public QDBusVirtualObject {
public:
    explicit ExportedTree(BluezBluetoothHost& host) : host_(host) {}
    QString introspect(const QString& path) const override { return host_.introspect(path); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override { return host_.handle(message); }

private:
    BluezBluetoothHost& host_;
};

template <typename Done>
void whenAnswered(QObject* owner, const QDBusPendingCall& call, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(call, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [done, watcher] {
        done(*watcher);
        watcher->deleteLater();
    });
}

}  // namespace

BluezBluetoothHost::BluezBluetoothHost(MainQueue& queue, const Clock& clock, QDBusConnection systemBus,
                                       std::string_view computerName)
    : queue_(queue),
      bus_(std::move(systemBus)),
      host_(queue, clock, *this, BLEPeerAddressing::broadcast, computerName) {
    qDBusRegisterMetaType<VelInterfaceMap>();
    qDBusRegisterMetaType<VelObjectMap>();
    // The inner host is a member: it never calls after this object is gone.
    host_.onStatus.listen([this](BLEStatus status) { announceStatus(status); });
    host_.onRequest.listen([this](const std::string& peer, const std::string& code, const Json& request) {
        if (onRequest) return answerRequest(peer, code, request);
        return std::optional<std::string>(json::dump(Json{{"admission", "denied"}}));
    });
    host_.onDisconnect.listen([this](const std::string& peer) { announceDisconnect(peer); });
}

BluezBluetoothHost::~BluezBluetoothHost() {
    *alive_ = false;
    if (exported_) bus_.unregisterObject(QString::fromLatin1(applicationPath), QDBusConnection::UnregisterTree);
}

std::string BluezBluetoothHost::centralId(std::string_view devicePath) {
    // The URL namespace of RFC 9562; any fixed one would do.
    static constexpr std::array<unsigned char, 16> space = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    std::vector<unsigned char> input(space.begin(), space.end());
    input.insert(input.end(), devicePath.begin(), devicePath.end());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    digest[6] = (digest[6] & 0x0f) | 0x50;
    digest[8] = (digest[8] & 0x3f) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

void BluezBluetoothHost::start() {
    if (!exported_) {
        exportedObject_ = std::make_unique<ExportedTree>(*this);
        exported_ = bus_.registerVirtualObject(QString::fromLatin1(applicationPath),
                                               static_cast<QDBusVirtualObject*>(exportedObject_.get()),
                                               QDBusConnection::SubPath);
    }
    host_.start();
    watchBluez();
    refresh();
}

void BluezBluetoothHost::stop() {
    host_.stop();
}

std::string BluezBluetoothHost::sessionBinding(const std::string& peer) const {
    return host_.sessionBinding(peer);
}

void BluezBluetoothHost::watchBluez() {
    if (watching_) return;
    watching_ = true;
    bus_.connect(QString::fromLatin1(bluez::service), QString(), QString::fromLatin1(propertiesInterface),
                 QStringLiteral("PropertiesChanged"), this, SLOT(bluezPropertiesChanged(QDBusMessage)));
    bus_.connect(QString::fromLatin1(bluez::service), QStringLiteral("/"), QString::fromLatin1(bluez::objectManager),
                 QStringLiteral("InterfacesAdded"), this, SLOT(bluezInterfacesAdded(QDBusMessage)));
    bus_.connect(QString::fromLatin1(bluez::service), QStringLiteral("/"), QString::fromLatin1(bluez::objectManager),
                 QStringLiteral("InterfacesRemoved"), this, SLOT(bluezInterfacesRemoved(QDBusMessage)));
    auto* names = new QDBusServiceWatcher(QString::fromLatin1(bluez::service), bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(names, &QDBusServiceWatcher::serviceOwnerChanged, this, &BluezBluetoothHost::bluezOwnerChanged);
}

void BluezBluetoothHost::refresh() {
    if (!bus_.isConnected()) {
        // Reported on a later turn, as an answer from bluetoothd would be, so
        // whoever starts the host hears it.
        std::weak_ptr<bool> alive = alive_;
        queue_.post([this, alive] {
            if (auto live = alive.lock(); live && *live) report(BLERadioState::unsupported);
        });
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(bluez::service), QStringLiteral("/"),
                                       QString::fromLatin1(bluez::objectManager), QStringLiteral("GetManagedObjects"));
    whenAnswered(this, bus_.asyncCall(call), [this](QDBusPendingCallWatcher& answer) {
        QDBusPendingReply<VelObjectMap> reply = answer;
        if (reply.isError()) {
            const QString name = reply.error().name();
            adapter_.clear();
            if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
                report(BLERadioState::unauthorized);
            } else if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                       name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                report(BLERadioState::unsupported);
            } else {
                report(BLERadioState::unknown);
            }
            return;
        }
        const VelObjectMap objects = reply.value();
        QString chosen;
        bool powered = false;
        // The map is ordered by path, so "the first adapter" is hci0 before hci1.
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const VelInterfaceMap& interfaces = it.value();
            if (!interfaces.contains(QString::fromLatin1(gattManager)) ||
                !interfaces.contains(QString::fromLatin1(advertisingManager))) {
                continue;
            }
            chosen = it.key().path();
            powered = interfaces.value(QString::fromLatin1(bluez::adapterInterface))
                          .value(QStringLiteral("Powered"))
                          .toBool();
            break;
        }
        if (chosen != adapter_) {
            applicationRegistered_ = false;
            advertisementRegistered_ = false;
        }
        adapter_ = chosen;
        if (adapter_.isEmpty()) {
            report(BLERadioState::unsupported);
        } else {
            report(powered ? BLERadioState::poweredOn : BLERadioState::poweredOff);
        }
    });
}

void BluezBluetoothHost::report(BLERadioState state) {
    host_.radioStateChanged(state);
}

void BluezBluetoothHost::bluezPropertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) return;
    const QString interface = args[0].toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
    if (interface == QLatin1String(bluez::adapterInterface) && message.path() == adapter_ &&
        changed.contains(QStringLiteral("Powered"))) {
        report(changed.value(QStringLiteral("Powered")).toBool() ? BLERadioState::poweredOn
                                                                 : BLERadioState::poweredOff);
    } else if (interface == QLatin1String(deviceInterface) && changed.contains(QStringLiteral("Connected")) &&
               !changed.value(QStringLiteral("Connected")).toBool()) {
        deviceGone(message.path());
    }
}

void BluezBluetoothHost::bluezInterfacesAdded(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) return;
    const VelInterfaceMap interfaces = qdbus_cast<VelInterfaceMap>(args[1]);
    if (interfaces.contains(QString::fromLatin1(gattManager))) refresh();
}

void BluezBluetoothHost::bluezInterfacesRemoved(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) return;
    const QString path = args[0].value<QDBusObjectPath>().path();
    const QStringList interfaces = args[1].toStringList();
    if (interfaces.contains(QString::fromLatin1(deviceInterface))) deviceGone(path);
    if (path == adapter_) {
        adapter_.clear();
        applicationRegistered_ = false;
        advertisementRegistered_ = false;
        refresh();
    }
}

void BluezBluetoothHost::bluezOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    // bluetoothd forgets every registration when it goes.
    adapter_.clear();
    applicationRegistered_ = false;
    advertisementRegistered_ = false;
    notifying_ = false;
    if (newOwner.isEmpty()) {
        report(BLERadioState::unknown);
    } else {
        refresh();
    }
}

void BluezBluetoothHost::deviceGone(const QString& devicePath) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second != devicePath) continue;
        const std::string central = it->first;
        devices_.erase(it);
        host_.unsubscribed(central);
        return;
    }
}

void BluezBluetoothHost::addService() {
    std::weak_ptr<bool> alive = alive_;
    if (applicationRegistered_) {
        queue_.post([this, alive] {
            if (auto live = alive.lock(); live && *live) host_.serviceAdded(true);
        });
        return;
    }
    if (adapter_.isEmpty()) {
        queue_.post([this, alive] {
            if (auto live = alive.lock(); live && *live) host_.serviceAdded(false);
        });
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(bluez::service), adapter_, QString::fromLatin1(gattManager),
                                       QStringLiteral("RegisterApplication"));
    call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(applicationPath))) << QVariantMap();
    whenAnswered(this, bus_.asyncCall(call), [this](QDBusPendingCallWatcher& answer) {
        const bool ok = !answer.isError();
        applicationRegistered_ = ok;
        host_.serviceAdded(ok);
    });
}

void BluezBluetoothHost::removeServices() {
    if (!applicationRegistered_ || adapter_.isEmpty()) return;
    applicationRegistered_ = false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(bluez::service), adapter_, QString::fromLatin1(gattManager),
                                       QStringLiteral("UnregisterApplication"));
    call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(applicationPath)));
    bus_.asyncCall(call);
    devices_.clear();
    notifying_ = false;
}

void BluezBluetoothHost::startAdvertising(const std::string&) {
    std::weak_ptr<bool> alive = alive_;
    if (advertisementRegistered_) {
        queue_.post([this, alive] {
            if (auto live = alive.lock(); live && *live) host_.advertisingStarted(true);
        });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(bluez::service), adapter_,
                                                       QString::fromLatin1(advertisingManager),
                                                       QStringLiteral("RegisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(advertisementPath))) << QVariantMap();
    whenAnswered(this, bus_.asyncCall(call), [this](QDBusPendingCallWatcher& answer) {
        const bool ok = !answer.isError();
        advertisementRegistered_ = ok;
        host_.advertisingStarted(ok);
    });
}

void BluezBluetoothHost::stopAdvertising() {
    if (!advertisementRegistered_ || adapter_.isEmpty()) return;
    advertisementRegistered_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(bluez::service), adapter_,
                                                       QString::fromLatin1(advertisingManager),
                                                       QStringLiteral("UnregisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(advertisementPath)));
    bus_.asyncCall(call);
}

bool BluezBluetoothHost::updateValue(const std::string&, std::span<const std::uint8_t> value) {
    // With nobody subscribed BlueZ would drop the value anyway.
    if (!notifying_) return true;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(outputPath), QString::fromLatin1(propertiesInterface), QStringLiteral("PropertiesChanged"));
    QVariantMap changed;
    changed.insert(QStringLiteral("Value"),
                   QByteArray(reinterpret_cast<const char*>(value.data()), qsizetype(value.size())));
    signal << QString::fromLatin1(characteristicInterface) << changed << QStringList();
    bus_.send(signal);
    return true;
}

QVariantMap BluezBluetoothHost::properties(const QString& path, const QString& interface) const {
    QVariantMap out;
    if (path == QLatin1String(servicePath) && interface == QLatin1String(serviceInterface)) {
        out.insert(QStringLiteral("UUID"), lower(BLEProtocol::service));
        out.insert(QStringLiteral("Primary"), true);
    } else if (path == QLatin1String(inputPath) && interface == QLatin1String(characteristicInterface)) {
        out.insert(QStringLiteral("UUID"), lower(BLEProtocol::input));
        out.insert(QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(servicePath))));
        out.insert(QStringLiteral("Flags"), QStringList{QStringLiteral("write")});
    } else if (path == QLatin1String(outputPath) && interface == QLatin1String(characteristicInterface)) {
        out.insert(QStringLiteral("UUID"), lower(BLEProtocol::output));
        out.insert(QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(servicePath))));
        out.insert(QStringLiteral("Flags"), QStringList{QStringLiteral("notify")});
        out.insert(QStringLiteral("Notifying"), notifying_);
    } else if (path == QLatin1String(advertisementPath) && interface == QLatin1String(advertisementInterface)) {
        out.insert(QStringLiteral("Type"), QStringLiteral("peripheral"));
        out.insert(QStringLiteral("ServiceUUIDs"), QStringList{lower(BLEProtocol::service)});
        out.insert(QStringLiteral("LocalName"), QString::fromStdString(host_.localName()));
    }
    return out;
}

QString BluezBluetoothHost::introspect(const QString& path) const {
    const auto iface = [](const char* name) {
        return QStringLiteral("<interface name=\"%1\"/>").arg(QLatin1String(name));
    };
    if (path == QLatin1String(applicationPath)) {
        return iface(bluez::objectManager) + QStringLiteral("<node name=\"service0\"/><node name=\"advertisement0\"/>");
    }
    if (path == QLatin1String(servicePath)) {
        return iface(serviceInterface) + QStringLiteral("<node name=\"char0\"/><node name=\"char1\"/>");
    }
    if (path == QLatin1String(inputPath) || path == QLatin1String(outputPath)) return iface(characteristicInterface);
    if (path == QLatin1String(advertisementPath)) return iface(advertisementInterface);
    return {};
}

bool BluezBluetoothHost::handle(const QDBusMessage& message) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    QDBusMessage reply;

    if (interface == QLatin1String(bluez::objectManager) && member == QLatin1String("GetManagedObjects") &&
        path == QLatin1String(applicationPath)) {
        VelObjectMap objects;
        for (const auto& [object, name] :
             {std::pair{servicePath, serviceInterface}, std::pair{inputPath, characteristicInterface},
              std::pair{outputPath, characteristicInterface}}) {
            VelInterfaceMap interfaces;
            interfaces.insert(QString::fromLatin1(name),
                              properties(QString::fromLatin1(object), QString::fromLatin1(name)));
            objects.insert(QDBusObjectPath(QString::fromLatin1(object)), interfaces);
        }
        reply = message.createReply(QVariant::fromValue(objects));
    } else if (interface == QLatin1String(propertiesInterface) && member == QLatin1String("GetAll") &&
               args.size() == 1) {
        reply = message.createReply(QVariant::fromValue(properties(path, args[0].toString())));
    } else if (interface == QLatin1String(propertiesInterface) && member == QLatin1String("Get") && args.size() == 2) {
        const QVariantMap all = properties(path, args[0].toString());
        if (!all.contains(args[1].toString())) {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                             QStringLiteral("No such property"));
        } else {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(all.value(args[1].toString()))));
        }
    } else if (interface == QLatin1String(characteristicInterface) && member == QLatin1String("WriteValue")) {
        reply = writeValue(message);
    } else if (interface == QLatin1String(characteristicInterface) && member == QLatin1String("StartNotify") &&
               path == QLatin1String(outputPath)) {
        notifying_ = true;
        reply = message.createReply();
    } else if (interface == QLatin1String(characteristicInterface) && member == QLatin1String("StopNotify") &&
               path == QLatin1String(outputPath)) {
        // The last subscriber has gone; BlueZ does not say which one.
        notifying_ = false;
        std::vector<std::string> centrals;
        for (const auto& [central, _] : devices_) centrals.push_back(central);
        devices_.clear();
        for (const std::string& central : centrals) host_.unsubscribed(central);
        reply = message.createReply();
    } else if (interface == QLatin1String(advertisementInterface) && member == QLatin1String("Release")) {
        advertisementRegistered_ = false;
        reply = message.createReply();
    } else {
        reply = message.createErrorReply(QString::fromLatin1(refusedError), QStringLiteral("Not supported"));
    }
    bus_.send(reply);
    return true;
}

QDBusMessage BluezBluetoothHost::writeValue(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    const auto refuse = [&message] {
        return message.createErrorReply(QString::fromLatin1(refusedError), QStringLiteral("Write refused"));
    };
    if (args.size() != 2) return refuse();
    const QByteArray value = args[0].toByteArray();
    const QVariantMap options = qdbus_cast<QVariantMap>(args[1]);
    const QString device = options.value(QStringLiteral("device")).value<QDBusObjectPath>().path();
    if (device.isEmpty()) return refuse();
    const std::string central = centralId(device.toStdString());
    std::optional<std::size_t> maximumUpdate;
    if (options.contains(QStringLiteral("mtu"))) {
        const unsigned mtu = options.value(QStringLiteral("mtu")).toUInt();
        if (mtu > 3) maximumUpdate = mtu - 3;
    }
    std::optional<std::span<const std::uint8_t>> bytes;
    if (!value.isEmpty()) bytes.emplace(reinterpret_cast<const std::uint8_t*>(value.constData()), value.size());
    const std::size_t offset = options.value(QStringLiteral("offset")).toUInt();
    const bool input = message.path() == QLatin1String(inputPath);
    const BLEWriteResult result = host_.write(central, input, offset, bytes, maximumUpdate);
    if (host_.hasPeer(central)) devices_[central] = device;
    return result == BLEWriteResult::success ? message.createReply() : refuse();
}

}  // namespace vel
