#pragma once

// A D-Bus service of the test's own on a real bus: it owns a well-known name,
// answers method calls through handlers written from the service's published
// interface, records every call, can hold answers back, and emits signals.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vel::test {

// A bus connection of its own, closed when the object goes.
class BusConnection {
public:
    explicit BusConnection(const QString& address)
        : name_(nextName()), bus_(QDBusConnection::connectToBus(address, name_)) {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(name_); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;
    QDBusConnection& bus() { return bus_; }

private:
    static QString nextName() {
        static int n = 0;
        return QStringLiteral("vellora-test-%1").arg(++n);
    }
    QString name_;
    QDBusConnection bus_;
};

class FakeBusService final : public QDBusVirtualObject {
public:
    // The reply to send now, or nullopt to hold the call back.
    using Handler = std::function<std::optional<QDBusMessage>(const QDBusMessage& call)>;

    FakeBusService(const QString& address, QString service, QString path, QString interface)
        : connection_(address),
          service_(std::move(service)),
          path_(std::move(path)),
          interface_(std::move(interface)) {}
    ~FakeBusService() override {
        connection_.bus().unregisterService(service_);
        connection_.bus().unregisterObject(path_);
    }

    bool start() {
        return connection_.bus().isConnected() &&
               connection_.bus().registerVirtualObject(path_, this, QDBusConnection::SingleNode) &&
               connection_.bus().registerService(service_);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        calls.push_back(call);
        auto handler = handlers.find(call.member());
        if (handler == handlers.end()) {
            QDBusConnection(bus).send(call.createErrorReply(QDBusError::UnknownMethod, call.member()));
            return true;
        }
        if (auto reply = handler->second(call)) {
            QDBusConnection(bus).send(*reply);
        } else {
            held.push_back(call);
        }
        return true;
    }

    // The recorded calls of one method.
    std::vector<QDBusMessage> callsOf(const QString& member) const {
        std::vector<QDBusMessage> out;
        for (const auto& c : calls)
            if (c.member() == member) out.push_back(c);
        return out;
    }

    void send(const QDBusMessage& message) { connection_.bus().send(message); }
    // The service's own connection: what the bus sends it arrives in order.
    QDBusConnection& bus() { return connection_.bus(); }

    void emitSignal(const QString& name, const QList<QVariant>& arguments) {
        auto signal = QDBusMessage::createSignal(path_, interface_, name);
        signal.setArguments(arguments);
        connection_.bus().send(signal);
    }

    std::map<QString, Handler> handlers;
    std::vector<QDBusMessage> calls;
    // Calls whose answer the test holds back; answer with send(call.createReply(...)).
    std::vector<QDBusMessage> held;

private:
    BusConnection connection_;
    QString service_, path_, interface_;
};

}  // namespace vel::test
