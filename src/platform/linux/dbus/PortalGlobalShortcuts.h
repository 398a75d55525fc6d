#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/ports/GlobalHotKeysPort.h"
#include "base/MainQueue.h"
#include "platform/linux/dbus/PortalRequest.h"

namespace vel {

// The twelve shortcuts through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), which hears keys in every app of
// a Wayland session where X11 grabs hear them only over X11 windows. One
// session is made on first registration; each shortcut is bound by its
// action's name with its title and the chord Vellora prefers, and the
// desktop may give it another, which is what the presenter is told. Escape
// stays with the X11 grab: the portal binds keys for good, not while
// something is open. Every call is asynchronous. Main thread only.
class PortalGlobalShortcuts final : public QObject, public GlobalHotKeysPort {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

    using Log = std::function<void(std::string_view)>;

    PortalGlobalShortcuts(MainQueue& queue, QDBusConnection bus, Log log = {});
    ~PortalGlobalShortcuts() override;

    // Whether the session bus offers the portal (its interface answers for
    // its version). Waits for the answer, at most `timeoutMs`.
    static bool offered(QDBusConnection bus, int timeoutMs = 1000);

    void registerKeys(HotKeySet set, Actions actions) override;
    void unregisterAll() override;

    // The chord the desktop gave each shortcut, by id, as it describes it;
    // empty until the desktop has bound them.
    const std::map<std::uint32_t, std::string>& triggers() const { return triggers_; }
    // Runs whenever the desktop binds or changes the shortcuts.
    std::function<void()> onTriggersChanged;

    // "Ctrl+Alt+Super+D" as the shortcuts specification writes a trigger.
    static std::string preferredTrigger(std::string_view symbol);

private slots:
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);

private:
    enum class Step { none, creatingSession, binding, bound };
    // Calls `method` and waits for its Request's Response under `token`.
    void request(const QString& method, const QList<QVariant>& arguments, const QString& token);
    void answered(std::uint32_t code, const QVariantMap& results);
    void bind();
    void closeSession();
    void takeTriggers(const QVariant& shortcuts);

    MainQueue& queue_;
    QDBusConnection bus_;
    Log log_;
    Actions actions_;
    bool wanted_ = false;
    Step step_ = Step::none;
    QString session_;
    dbus::PortalRequest pending_;
    unsigned tokens_ = 0;
    std::map<std::uint32_t, std::string> triggers_;
};

}  // namespace vel
