#pragma once

// A notification server after the freedesktop Notifications specification,
// on a bus of the test's own.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <set>
#include <vector>

#include "support/FakeBusService.h"

namespace vel::test {

// A notification server after the freedesktop specification: numbers from 1,
// replaces_id honoured for shown notifications, CloseNotification answered
// with NotificationClosed (reason 3).
struct FakeNotificationServer {
    explicit FakeNotificationServer(const QString& address)
        : service(address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications") {
        service.handlers["GetCapabilities"] = [this](const QDBusMessage& call) {
            return std::optional(call.createReply(QVariant(capabilities)));
        };
        service.handlers["Notify"] = [this](const QDBusMessage& call) -> std::optional<QDBusMessage> {
            if (holdNotify) return std::nullopt;
            return call.createReply(QVariant::fromValue(number(call)));
        };
        service.handlers["CloseNotification"] = [this](const QDBusMessage& call) -> std::optional<QDBusMessage> {
            if (closeDelayMs > 0) {
                // A server under load: the notification goes, and the answer
                // is sent, only after a while; the loop keeps turning.
                QTimer::singleShot(closeDelayMs, &service, [this, call] { service.send(answerClose(call)); });
                return std::nullopt;
            }
            return answerClose(call);
        };
    }

    QDBusMessage answerClose(const QDBusMessage& call) {
        const uint id = call.arguments().value(0).toUInt();
        if (shown.erase(id))
            service.emitSignal("NotificationClosed", {QVariant::fromValue(id), QVariant::fromValue(3u)});
        return call.createReply();
    }

    uint number(const QDBusMessage& notify) {
        const uint replaces = notify.arguments().value(1).toUInt();
        const uint id = replaces != 0 && shown.count(replaces) ? replaces : next++;
        shown.insert(id);
        return id;
    }

    // Answers the held Notify calls in order.
    void answerHeld() {
        auto calls = std::move(service.held);
        service.held.clear();
        for (const auto& call : calls) service.send(call.createReply(QVariant::fromValue(number(call))));
    }

    struct Notify {
        QString app;
        uint replaces;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    std::vector<Notify> notifies() const {
        std::vector<Notify> out;
        for (const auto& call : service.callsOf("Notify")) {
            const auto a = call.arguments();
            out.push_back(Notify{a.value(0).toString(), a.value(1).toUInt(), a.value(3).toString(),
                                 a.value(4).toString(), a.value(5).toStringList(), qdbus_cast<QVariantMap>(a.value(6)),
                                 a.value(7).toInt()});
        }
        return out;
    }
    std::vector<uint> closed() const {
        std::vector<uint> out;
        for (const auto& call : service.callsOf("CloseNotification")) out.push_back(call.arguments().value(0).toUInt());
        return out;
    }

    FakeBusService service;
    QStringList capabilities{"actions", "body", "body-markup", "sound"};
    bool holdNotify = false;
    // How long CloseNotification takes; 0 answers at once.
    int closeDelayMs = 0;
    uint next = 1;
    std::set<uint> shown;
};

}  // namespace vel::test
