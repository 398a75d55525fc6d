#include "platform/linux/dbus/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <utility>

namespace vel::dbus {

namespace {

constexpr const char* requestInterface = "org.freedesktop.portal.Request";

QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

PortalRequest::PortalRequest(QDBusConnection bus, QString service, QString path, QString interface)
    : bus_(std::move(bus)), service_(std::move(service)), path_(std::move(path)), interface_(std::move(interface)) {}

PortalRequest::~PortalRequest() {
    forget();
}

QString PortalRequest::requestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(':')) sender.remove(0, 1);
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::listen(const QString& path) {
    requestPath_ = path;
    bus_.connect(service_, requestPath_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
}

void PortalRequest::stopListening() {
    if (!requestPath_.isEmpty())
        bus_.disconnect(service_, requestPath_, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
    requestPath_.clear();
}

void PortalRequest::forget() {
    ++generation_;
    stopListening();
    answer_ = nullptr;
}

void PortalRequest::call(const QString& method, const QList<QVariant>& arguments, const QString& token, Answer answer,
                         Refused refused) {
    forget();
    // Listened for before the call, so an answer that comes at once is heard.
    listen(requestPath(bus_, token));
    answer_ = std::move(answer);
    QDBusMessage message = QDBusMessage::createMethodCall(service_, path_, interface_, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    const std::uint64_t generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, refused = std::move(refused)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != generation_) return;
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    forget();
                    if (refused) refused(reply.errorMessage());
                    return;
                }
                // An older portal answers on a request path of its own making.
                const QString handle = reply.arguments().isEmpty() ? QString() : pathText(reply.arguments().first());
                if (!handle.isEmpty() && handle != requestPath_ && !requestPath_.isEmpty()) {
                    stopListening();
                    listen(handle);
                }
            });
}

void PortalRequest::response(const QDBusMessage& message) {
    if (requestPath_.isEmpty() || message.path() != requestPath_ || message.arguments().size() < 2) return;
    const std::uint32_t code = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    Answer answer = std::move(answer_);
    forget();
    if (answer) answer(code, results);
}

}  // namespace vel::dbus
