#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include "base/Hook.h"

namespace vel {

// Whether the presenter asked the desktop for less motion, as the windows'
// animations should follow it. Read from the desktop's settings portal
// (org.freedesktop.portal.Settings): the appearance namespace's
// "reduced-motion" where the portal has it, else GNOME's interface setting
// "enable-animations", which GTK desktops share; where no portal answers, from
// GTK's own settings file. Followed while the program runs. Main thread only.
class DesktopMotion final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* portalInterface = "org.freedesktop.portal.Settings";

    // `gtkSettings` is GTK's settings.ini, read when the portal gives no
    // answer.
    DesktopMotion(QDBusConnection bus, std::filesystem::path gtkSettings);
    ~DesktopMotion() override;

    // Unknown until something answered; a desktop that says nothing asks for
    // no less motion.
    std::optional<bool> reduce() const { return reduce_; }
    // Hears each change of reduce(), the first answer included.
    Hook<DesktopMotion, bool> onChange;

    // GTK's "gtk-enable-animations" in a settings.ini text: true when it asks
    // for no animations, nullopt when the file does not say.
    static std::optional<bool> reduceInGtkSettings(std::string_view text);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void ask(const QString& space, const QString& key);
    void heard(const QString& space, const QString& key, const QVariant& value);
    void decide();
    void readGtkFile();

    QDBusConnection bus_;
    std::filesystem::path gtkSettings_;
    // What each source said; unset while it has not.
    std::optional<bool> portalReduced_;
    std::optional<bool> portalAnimations_;
    std::optional<bool> gtkReduce_;
    int portalAnswersDue_ = 0;
    std::optional<bool> reduce_;
};

}  // namespace vel
