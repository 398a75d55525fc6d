#include "platform/linux/dbus/FreedesktopNotifier.h"

#include <algorithm>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace vel {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Markup as the notification specification defines it is a small XML subset;
// escaping these three characters (and quotes, for attributes) leaves text.
QString escapeMarkup(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(MainQueue& queue, QDBusConnection bus) : queue_(queue), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Naming the service makes the bus library deliver only signals sent by
    // the current owner of the server's well-known name.
    bus_.connect(service, path, interface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, interface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
    askCapabilities();
}

FreedesktopNotifier::~FreedesktopNotifier() {
    *alive_ = false;
    if (!bus_.isConnected()) return;
    bus_.disconnect(service, path, interface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(service, path, interface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

void FreedesktopNotifier::askCapabilities() {
    auto message = QDBusMessage::createMethodCall(service, path, interface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        // No answer (no server yet) keeps the safe assumption.
        if (!reply.isError()) {
            bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
            keepsNotifications_ = reply.value().contains(QStringLiteral("persistence"));
        }
        w->deleteLater();
    });
}

void FreedesktopNotifier::post(const std::string& id, const std::string& title, const std::string& body,
                               const std::string& category, const std::map<std::string, std::string>& userInfo,
                               NotificationSound sound) {
    if (ending_ || !bus_.isConnected()) return;
    Entry& entry = entries_[id];
    Content content{title, body, category, userInfo, sound};
    if (entry.inFlight) {
        entry.queued = std::move(content);
        entry.withdrawWhenAnswered = false;
        return;
    }
    send(id, entry, content);
}

void FreedesktopNotifier::send(const std::string& id, Entry& entry, const Content& content) {
    entry.inFlight = true;
    entry.userInfo = content.userInfo;

    // "default" is what the server sends when the notification itself is
    // clicked; the category's buttons follow it.
    QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
    if (content.category == requestCategory)
        actions << QStringLiteral("allow") << QStringLiteral("Allow") << QStringLiteral("deny")
                << QStringLiteral("Don't Allow");
    QVariantMap hints;
    // A request waits for an answer however long the presenter takes: it
    // never expires, and on a server that keeps a list of notifications it
    // stays there after it leaves the screen. It is withdrawn once answered
    // or once its device stops asking. Normal urgency: servers keep a
    // notification that never expires without being told it is critical.
    const bool request = content.category == requestCategory;
    if (request) {
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(1)));
        if (keepsNotifications_.value_or(true)) hints.insert(QStringLiteral("resident"), true);
    }
    if (!content.category.empty()) {
        if (content.sound == NotificationSound::play) {
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        } else {
            // Servers that ring for every notification of their own accord
            // are asked not to.
            hints.insert(QStringLiteral("suppress-sound"), true);
        }
    }

    const QString body = bodyMarkup_.value_or(true) ? escapeMarkup(q(content.body)) : q(content.body);
    auto message = QDBusMessage::createMethodCall(service, path, interface, "Notify");
    message << QStringLiteral("Vellora") << static_cast<uint>(entry.serverId) << QString() << q(content.title) << body
            << actions << hints << static_cast<int>(request ? 0 : -1);
    entry.call = bus_.asyncCall(message, notifyTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(*entry.call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        answered(id, reply.isError() ? std::nullopt : std::optional<std::uint32_t>(reply.value()));
        w->deleteLater();
    });
}

void FreedesktopNotifier::answered(const std::string& id, std::optional<std::uint32_t> serverId) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    Entry& entry = it->second;
    entry.inFlight = false;
    entry.call.reset();
    std::optional<QString> early;
    if (serverId) {
        if (entry.serverId != 0 && entry.serverId != *serverId) byServerId_.erase(entry.serverId);
        entry.serverId = *serverId;
        byServerId_[*serverId] = id;
        if (auto found = earlyActions_.find(*serverId); found != earlyActions_.end()) {
            early = found->second;
            earlyActions_.erase(found);
        }
    }
    if (!std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.inFlight; }))
        earlyActions_.clear();
    if (early && !entry.withdrawWhenAnswered) dispatch(id, *early);
    if (entry.withdrawWhenAnswered) {
        if (entry.serverId != 0) {
            close(entry.serverId);
            byServerId_.erase(entry.serverId);
        }
        entries_.erase(it);
        return;
    }
    if (entry.queued) {
        Content next = std::move(*entry.queued);
        entry.queued.reset();
        send(id, entry, next);
        return;
    }
    // A failed first post (no server) leaves nothing to replace or close.
    if (entry.serverId == 0) entries_.erase(it);
}

void FreedesktopNotifier::withdraw(const std::string& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (it->second.inFlight) {
        it->second.withdrawWhenAnswered = true;
        it->second.queued.reset();
        return;
    }
    if (it->second.serverId != 0) {
        close(it->second.serverId);
        byServerId_.erase(it->second.serverId);
    }
    entries_.erase(it);
}

void FreedesktopNotifier::withdrawAllNow() {
    ending_ = true;
    if (!bus_.isConnected()) return;
    // A notification still being shown gets its number first. The calls are
    // all in flight already, so together they take at most one's timeout.
    for (auto& [id, entry] : entries_) {
        if (!entry.inFlight || !entry.call) continue;
        entry.call->waitForFinished();
        const QDBusPendingReply<uint> reply = *entry.call;
        if (!reply.isError()) entry.serverId = reply.value();
    }
    for (const auto& [id, entry] : entries_)
        if (entry.serverId != 0) close(entry.serverId);
    // Answered before this returns, the closes sent earlier too: the program
    // ends next, and a close still queued would go with it. They run at
    // once, so the wait is at most one close's timeout.
    for (QDBusPendingCall& call : closing_) call.waitForFinished();
    closing_.clear();
    entries_.clear();
    byServerId_.clear();
    earlyActions_.clear();
}

void FreedesktopNotifier::close(std::uint32_t serverId) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, "CloseNotification");
    message << static_cast<uint>(serverId);
    // Nobody waits for the answer (a notification already gone is not an
    // error worth hearing of) except the quit, which must know it was sent.
    std::erase_if(closing_, [](const QDBusPendingCall& call) { return call.isFinished(); });
    closing_.push_back(bus_.asyncCall(message, closeTimeoutMs));
}

void FreedesktopNotifier::actionInvoked(uint serverId, const QString& action) {
    auto found = byServerId_.find(serverId);
    if (found == byServerId_.end()) {
        // Perhaps ours, with the reply naming it still on its way; otherwise
        // another program's notification. Bounded: only while we wait.
        const bool waiting =
            std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.inFlight; });
        if (waiting && earlyActions_.size() < 16) earlyActions_.emplace(serverId, action);
        return;
    }
    dispatch(found->second, action);
}

void FreedesktopNotifier::dispatch(const std::string& id, const QString& action) {
    auto entry = entries_.find(id);
    if (entry == entries_.end()) return;
    std::string chosen = action == QStringLiteral("default") ? std::string() : action.toStdString();
    auto userInfo = entry->second.userInfo;
    queue_.post(
        [this, alive = std::weak_ptr<bool>(alive_), chosen = std::move(chosen), userInfo = std::move(userInfo)] {
            auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive) return;
            announceResponse(chosen, userInfo);
        });
}

void FreedesktopNotifier::notificationClosed(uint serverId, uint) {
    // Dismissing a notification is not an answer to it: only forget it, so a
    // later post with the same id shows a fresh one.
    auto found = byServerId_.find(serverId);
    if (found == byServerId_.end()) return;
    auto entry = entries_.find(found->second);
    byServerId_.erase(found);
    if (entry == entries_.end()) return;
    if (entry->second.inFlight) {
        entry->second.serverId = 0;
        return;
    }
    entries_.erase(entry);
}

}  // namespace vel
