#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "base/MainQueue.h"
#include "connections/participants/SecretStore.h"
#include "platform/linux/dbus/PortalRequest.h"
#include "platform/linux/portal/PipeWireFrames.h"

namespace vel {

// The screen of a Wayland session through the desktop's ScreenCast portal
// (org.freedesktop.portal.ScreenCast): a session for one monitor, its
// PipeWire stream read by PipeWireFrames. The first start shows the desktop's
// own dialog, where the presenter picks the screen; the portal's restore
// token is kept with the program's other secrets and handed back on later
// starts, so the dialog shows once. The stream runs while anything holds a
// Use and is closed when the last one goes. Main thread only, except that a
// Use may be dropped on any thread.
class PortalScreenCast final : public QObject, public std::enable_shared_from_this<PortalScreenCast> {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.ScreenCast";
    // Where the restore token lives in the secret store.
    static constexpr std::string_view tokenService = "local.brindle.Vellora";
    static constexpr std::string_view tokenAccount = "screen-cast-restore-token";

    enum class State { idle, asking, running, refused, failed };

    static constexpr std::string_view refusedText =
        "You didn't choose a screen to share, so Vellora can't show your screen. Choose one when your desktop asks.";
    static constexpr std::string_view failedText =
        "Your desktop didn't share the screen with Vellora. Try again, or log in with an X11 session.";

    using Log = std::function<void(std::string_view)>;

    PortalScreenCast(MainQueue& queue, QDBusConnection bus, std::shared_ptr<SecretStore> secrets, Log log = {});
    ~PortalScreenCast() override;

    // Whether the session bus offers the portal (it answers for its
    // version). Waits for the answer, at most `timeoutMs`.
    static bool offered(QDBusConnection bus, int timeoutMs = 1000);

    // Held while the screen is needed; dropping it (on any thread) lets the
    // stream stop when nothing else needs it.
    class Use {
    public:
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        friend class PortalScreenCast;
        Use(MainQueue& queue, std::weak_ptr<PortalScreenCast> owner) : queue_(queue), owner_(std::move(owner)) {}
        MainQueue& queue_;
        std::weak_ptr<PortalScreenCast> owner_;
    };
    // Starts the stream when it is not running (a refused or failed one is
    // asked for again).
    std::unique_ptr<Use> use();

    // Opens the dialog when no screen was chosen yet, for as long as it
    // takes the presenter to answer.
    void ask();

    State state() const { return state_; }
    // The stream while running, else null.
    std::shared_ptr<PipeWireFrames> frames() const { return frames_; }
    // The one sentence for a refused or failed start; "" otherwise.
    std::string problem() const;
    // Whether the presenter chose a screen: a restore token is kept or the
    // stream runs.
    bool chosen() const;

    // Runs on the main thread after each change of state.
    std::uint64_t listen(std::function<void()> changed);
    void unlisten(std::uint64_t id);

private slots:
    void sessionClosed(const QDBusMessage& message);

private:
    using Answer = std::function<void(std::uint32_t code, const QVariantMap& results)>;
    void release();
    void begin();
    void request(const QString& method, QList<QVariant> arguments, Answer answer);
    void selectSources();
    void startSession();
    void openRemote(std::uint32_t node);
    void finish(State state, const std::string& why = {});
    void closeSession();
    void setState(State state);
    void keepToken(const QString& token);
    void loadToken() const;

    MainQueue& queue_;
    QDBusConnection bus_;
    std::shared_ptr<SecretStore> secrets_;
    Log log_;
    int users_ = 0;
    // The last ask() holds the screen until the presenter answered.
    std::unique_ptr<Use> asking_;
    State state_ = State::idle;
    QString session_;
    dbus::PortalRequest pending_;
    unsigned tokens_ = 0;
    // Bumped when a session is closed, so answers to an older one are dropped.
    std::uint64_t generation_ = 0;
    // Read from the secret store on first need.
    mutable std::optional<QString> restoreToken_;
    std::shared_ptr<PipeWireFrames> frames_;
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t nextListener_ = 0;
    MainQueue::TaskId watch_ = 0;
};

}  // namespace vel
