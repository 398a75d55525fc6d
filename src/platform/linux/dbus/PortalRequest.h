#pragma once

#include <cstdint>
#include <functional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace vel::dbus {

// One call at a time to a method of a desktop portal that answers through a
// Request object (org.freedesktop.portal.Request): the Request's path is
// known before the call from our bus name and the call's handle_token, so
// its Response is listened for first and an answer that comes at once is
// heard. An older portal that answers on a path of its own making is
// followed there. Main thread only.
class PortalRequest final : public QObject {
    Q_OBJECT

public:
    // The Request's answer: 0 done, 1 cancelled by the user, 2 anything else.
    using Answer = std::function<void(std::uint32_t code, const QVariantMap& results)>;
    // The call itself was refused, with the bus's error text.
    using Refused = std::function<void(const QString& error)>;

    PortalRequest(QDBusConnection bus, QString service, QString path, QString interface);
    ~PortalRequest() override;

    // Calls `method` and waits for the Response under `token`; a call still
    // pending is forgotten first. Exactly one of `answer` or `refused` runs,
    // unless the call is forgotten before.
    void call(const QString& method, const QList<QVariant>& arguments, const QString& token, Answer answer,
              Refused refused);
    // Forgets the pending call: neither its reply nor its Response is heard.
    void forget();
    bool pending() const { return !path_.isEmpty(); }

    // Where the portal puts the Request for `token` of a call from `bus`.
    static QString requestPath(const QDBusConnection& bus, const QString& token);

private slots:
    void response(const QDBusMessage& message);

private:
    void listen(const QString& path);
    void stopListening();

    QDBusConnection bus_;
    QString service_;
    QString path_;
    QString interface_;
    QString requestPath_;
    Answer answer_;
    // Bumped by each call and forget(), so replies to older calls are dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace vel::dbus
