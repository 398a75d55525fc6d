#include "platform/linux/dbus/LogindSleepInhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <utility>

namespace vel {

LogindSleepInhibitor::LogindSleepInhibitor(MainQueue& queue, QDBusConnection bus)
    : queue_(queue), bus_(std::move(bus)) {
    // Without descriptor passing logind's answer could not be kept.
    if (!bus_.isConnected() || !(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        unavailable_ = true;
}

LogindSleepInhibitor::~LogindSleepInhibitor() {
    queue_.cancel(retry_);
    if (fd_ >= 0) ::close(fd_);
}

bool LogindSleepInhibitor::hold(const std::string& reason) {
    if (unavailable_) return false;
    wanted_ = true;
    if (fd_ >= 0 || inFlight_ || retry_ != 0) return true;
    reason_ = reason;
    request();
    return true;
}

void LogindSleepInhibitor::release() {
    wanted_ = false;
    queue_.cancel(retry_);
    retry_ = 0;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // A request still in flight is closed as soon as its answer arrives.
}

void LogindSleepInhibitor::request() {
    auto message = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
    message << QStringLiteral("idle:sleep") << QStringLiteral("Vellora") << QString::fromStdString(reason_)
            << QStringLiteral("block");
    inFlight_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            const QString name = reply.error().name();
            answered(-1, name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                             name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"));
            return;
        }
        // Our own copy, closed on exec so that child processes (the USB
        // bridge, a relaunch) never keep the computer awake after we let go.
        const int fd = reply.value().isValid() ? ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
        answered(fd, false);
    });
}

void LogindSleepInhibitor::answered(int fd, bool serviceMissing) {
    inFlight_ = false;
    if (fd >= 0 && !wanted_) {
        ::close(fd);
        return;
    }
    if (fd >= 0) {
        fd_ = fd;
        return;
    }
    if (serviceMissing) {
        unavailable_ = true;
        return;
    }
    if (!wanted_) return;
    retry_ = queue_.postAfter(retryDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        retry_ = 0;
        if (wanted_ && fd_ < 0 && !inFlight_) request();
    });
}

}  // namespace vel
