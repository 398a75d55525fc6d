#pragma once

// The ScreenCast portal (org.freedesktop.portal.ScreenCast, version 4) as
// its published interface describes it, on a bus of the test's own: every
// method but OpenPipeWireRemote answers with a Request object that says
// Response once the work is done; CreateSession makes a session;
// SelectSources takes the kind of source and the restore token; Start shows
// "the dialog" unless the token names a screen chosen before, and answers
// with the streams (PipeWire node ids) and a new token when the session
// asked to persist; OpenPipeWireRemote hands over a socket to the PipeWire
// daemon where the streams live. The presenter's answer to the dialog is
// the test's to choose.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QTimer>

#include <functional>
#include <set>
#include <string>

#include "support/FakeBusService.h"

struct FakeCastStream {
    quint32 node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(FakeCastStream)

inline QDBusArgument& operator<<(QDBusArgument& argument, const FakeCastStream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, FakeCastStream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

namespace vel::test {

class FakeScreenCastPortal {
public:
    // What the presenter does with the dialog.
    enum class Answer { choose, cancel, fail };

    // `node` is the stream Start hands out; `connect` opens a socket to its
    // PipeWire daemon (-1 when it cannot).
    FakeScreenCastPortal(const QString& address, std::uint32_t node, std::function<int()> connect)
        : service(address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.portal.ScreenCast"),
          node_(node),
          connect_(std::move(connect)) {
        qDBusRegisterMetaType<FakeCastStream>();
        qDBusRegisterMetaType<QList<FakeCastStream>>();
        service.handlers["Get"] = [](const QDBusMessage& call) {
            const QString property = call.arguments().value(1).toString();
            // Hidden, embedded and metadata pointers; monitors and windows.
            const quint32 value = property == "version" ? 4u : property == "AvailableCursorModes" ? 7u : 3u;
            return call.createReply(QVariant::fromValue(QDBusVariant(value)));
        };
        service.handlers["CreateSession"] = [this](const QDBusMessage& call) {
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().at(0));
            const QString session = "/org/freedesktop/portal/desktop/session/" + sender(call) + "/" +
                                    options.value("session_handle_token").toString();
            sessions.insert(session);
            return answer(call, options.value("handle_token").toString(), 0, {{"session_handle", session}});
        };
        service.handlers["SelectSources"] = [this](const QDBusMessage& call) {
            const QString session = call.arguments().at(0).value<QDBusObjectPath>().path();
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().at(1));
            if (!sessions.contains(session))
                return std::optional<QDBusMessage>(call.createErrorReply(QDBusError::AccessDenied, "no session"));
            selected = options;
            return answer(call, options.value("handle_token").toString(), 0, {});
        };
        service.handlers["Start"] = [this](const QDBusMessage& call) {
            const QString session = call.arguments().at(0).value<QDBusObjectPath>().path();
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().at(2));
            const QString token = options.value("handle_token").toString();
            if (!sessions.contains(session))
                return std::optional<QDBusMessage>(call.createErrorReply(QDBusError::AccessDenied, "no session"));
            // A token of an earlier choice skips the dialog, once.
            const QString restore = selected.value("restore_token").toString();
            const bool remembered = !restore.isEmpty() && tokens.erase(restore) > 0;
            const double wait = remembered ? 0 : answerAfterSeconds;
            if (!remembered) {
                ++dialogs;
                if (answerWith == Answer::cancel) return answer(call, token, 1, {}, wait);
                if (answerWith == Answer::fail) return answer(call, token, 2, {}, wait);
            }
            started.insert(session);
            QVariantMap results{{"streams", QVariant::fromValue(QList<FakeCastStream>{
                                                {node_, {{"source_type", 1u}, {"id", QStringLiteral("0")}}}})}};
            if (selected.value("persist_mode").toUInt() != 0) {
                const QString next = QStringLiteral("restore-%1").arg(++issued);
                tokens.insert(next);
                results.insert("restore_token", next);
            }
            return answer(call, token, 0, results, wait);
        };
        service.handlers["OpenPipeWireRemote"] = [this](const QDBusMessage& call) {
            const QString session = call.arguments().at(0).value<QDBusObjectPath>().path();
            if (!started.contains(session))
                return std::optional<QDBusMessage>(call.createErrorReply(QDBusError::AccessDenied, "not started"));
            const int fd = connect_();
            if (fd < 0) return std::optional<QDBusMessage>(call.createErrorReply(QDBusError::Failed, "no PipeWire"));
            QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd)));
            ::close(fd);
            return std::optional<QDBusMessage>(reply);
        };
    }

    bool start() { return service.start(); }

    // Ends a session as the desktop does when the presenter stops sharing.
    void closeSession(const QString& session) {
        QDBusMessage closed = QDBusMessage::createSignal(session, "org.freedesktop.portal.Session", "Closed");
        closed.setArguments({QVariantMap{}});
        service.send(closed);
        sessions.erase(session);
        started.erase(session);
    }

    FakeBusService service;
    Answer answerWith = Answer::choose;
    // How long the presenter takes to answer the dialog: Start's Request
    // answers that much later.
    double answerAfterSeconds = 0;
    int dialogs = 0;
    QVariantMap selected;
    std::set<QString> sessions;
    std::set<QString> started;
    // Tokens handed out and not used yet.
    std::set<QString> tokens;
    int issued = 0;

private:
    static QString sender(const QDBusMessage& call) {
        QString name = call.service();
        name.remove(0, 1);
        return name.replace('.', '_');
    }

    // The Request's path now; its Response once the reply went out, or
    // `afterSeconds` later.
    std::optional<QDBusMessage> answer(const QDBusMessage& call, const QString& token, quint32 code,
                                       const QVariantMap& results, double afterSeconds = 0) {
        const QString request = "/org/freedesktop/portal/desktop/request/" + sender(call) + "/" + token;
        QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response.setArguments({code, results});
        QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusObjectPath(request)));
        service.send(reply);
        if (afterSeconds <= 0) {
            service.send(response);
        } else {
            QTimer::singleShot(static_cast<int>(afterSeconds * 1000), &service,
                               [this, response] { service.send(response); });
        }
        return std::nullopt;
    }

    std::uint32_t node_;
    std::function<int()> connect_;
};

}  // namespace vel::test
