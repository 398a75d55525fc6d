#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

#include "app/ports/Notifier.h"
#include "base/MainQueue.h"

namespace vel {

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications) on the session bus. Every call is
// asynchronous, so a slow or hung server never stalls the main loop; a missing
// bus or server makes every call a silent no-op.
//
// A notification id of ours maps to the server's number, so posting the same
// id again replaces the shown notification and withdrawing closes it. Action
// signals are accepted only from the process that owns the server's name and
// only for notifications we posted; the response reaches onResponse on a
// later turn of the main queue.
class FreedesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    // The category whose notifications carry the Allow and Don't Allow
    // buttons.
    static constexpr const char* requestCategory = "vellora.request";
    // A server that has not answered by then is taken to be gone: at quit,
    // at most a notify's time for the numbers of notifications still being
    // shown, then a close's time for every close at once.
    static constexpr int notifyTimeoutMs = 5000;
    static constexpr int closeTimeoutMs = 2000;

    FreedesktopNotifier(MainQueue& queue, QDBusConnection bus);
    ~FreedesktopNotifier() override;

    void post(const std::string& id, const std::string& title, const std::string& body, const std::string& category,
              const std::map<std::string, std::string>& userInfo, NotificationSound sound) override;
    void withdraw(const std::string& id) override;
    // Waits for every close, those already sent included: a close still
    // queued when the process ends is never sent. Posts after it are dropped.
    void withdrawAllNow() override;

    // Whether the bus was reachable when the notifier was made.
    bool connected() const { return bus_.isConnected(); }
    // Whether the server reads markup in bodies; unknown until it answers.
    std::optional<bool> serverReadsMarkup() const { return bodyMarkup_; }

private slots:
    void actionInvoked(uint serverId, const QString& action);
    void notificationClosed(uint serverId, uint reason);

private:
    void dispatch(const std::string& id, const QString& action);
    struct Content {
        std::string title, body, category;
        std::map<std::string, std::string> userInfo;
        NotificationSound sound = NotificationSound::play;
    };
    // One of our ids. At most one Notify is in flight per id, so a second post
    // waits for the first's number and replaces it instead of showing twice.
    struct Entry {
        std::uint32_t serverId = 0;
        bool inFlight = false;
        // The Notify call while it is in flight.
        std::optional<QDBusPendingCall> call;
        bool withdrawWhenAnswered = false;
        std::optional<Content> queued;
        std::map<std::string, std::string> userInfo;
    };

    void send(const std::string& id, Entry& entry, const Content& content);
    void answered(const std::string& id, std::optional<std::uint32_t> serverId);
    void close(std::uint32_t serverId);
    void askCapabilities();

    MainQueue& queue_;
    QDBusConnection bus_;
    std::map<std::string, Entry> entries_;
    // Server number -> our id, for the action and close signals.
    std::map<std::uint32_t, std::string> byServerId_;
    // Answers to a notification whose Notify reply has not been handled yet:
    // the server may send the answer right behind its reply, and the two can
    // reach us in either order. Kept only while a post is in flight.
    std::map<std::uint32_t, QString> earlyActions_;
    // Until the server says otherwise, bodies are escaped as markup: a server
    // that reads markup must not be handed tags from device names.
    std::optional<bool> bodyMarkup_;
    // Whether the server keeps notifications in a list of its own once they
    // leave the screen; unknown until it answers.
    std::optional<bool> keepsNotifications_;
    // Closes not yet answered, for the wait at quit.
    std::vector<QDBusPendingCall> closing_;
    bool ending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
