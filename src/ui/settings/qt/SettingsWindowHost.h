#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Hub.h"
#include "app/Published.h"
#include "app/ports/DesktopShortcutsPort.h"
#include "app/ports/LoginItemPort.h"
#include "app/ports/PermissionCheckPort.h"
#include "ui/settings/SettingsActions.h"
#include "ui/settings/SettingsView.h"

class QQmlApplicationEngine;

namespace vel::ui {
class LiveHubActions;
}

namespace vel::ui::settings {

class SettingsWindowModel;

// Small previews of library images, decoded and scaled on a worker thread;
// the bytes are read on the main thread, where the library lives.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    // Width and height of a preview, in pixels.
    static constexpr int width = 112;
    static constexpr int height = 80;

    // Starts making the previews of `ids` not made or under way yet.
    void want(const std::vector<std::string>& ids, const std::function<Bytes(const std::string&)>& read);
    // The ids whose preview is ready.
    std::set<std::string> ready() const;
    // Any thread.
    QImage image(const QString& id) const;

signals:
    void madeOne();

private:
    mutable QMutex mutex_;
    QHash<QString, QImage> images_;
    QSet<QString> started_;
    // Its own workers, last so they go first: the cache's end waits for the
    // decodes under way, so none outlives the program's image plugins.
    QThreadPool workers_;
};

// Loads the settings window's QML for `model` into `engine`, its previews
// drawn from `thumbnails`. The window, or nullptr when the QML did not load.
// It starts hidden.
QQuickWindow* loadSettingsWindow(QQmlApplicationEngine& engine, SettingsWindowModel& model,
                                 const ThumbnailCache& thumbnails);

// What the settings window shows of the live hub.
SettingsSnapshot settingsSnapshotOf(const Hub& hub, const PermissionFacts& permissions,
                                    const std::set<std::string>& thumbnails);

// Where a window of `size` opens: centred over `owner` when that is given,
// else centred in `available`, and moved inside `available` where it would
// stick out.
QPoint centredPosition(QSize size, std::optional<QRect> owner, QRect available);

// Shows `path` selected in the presenter's file manager
// (org.freedesktop.FileManager1), or opens its folder with xdg-open where no
// file manager answers on the session bus; `noFileManager` hears when the
// desktop has nothing that opens folders.
void revealInFileManager(const std::string& path, std::function<void()> noFileManager);

// The settings window over the live hub: made on first use, kept when closed.
// Holds the hub weakly. Main thread only.
class SettingsWindowHost {
public:
    SettingsWindowHost(const std::shared_ptr<Hub>& hub, std::shared_ptr<LoginItemPort> loginItem,
                       std::shared_ptr<PermissionCheckPort> permissions);
    ~SettingsWindowHost();
    SettingsWindowHost(const SettingsWindowHost&) = delete;
    SettingsWindowHost& operator=(const SettingsWindowHost&) = delete;

    // Brings the window forward as it was left (on General the first time).
    void show();
    // Opens the window with a fresh content on `tab`.
    void open(const std::string& tab);
    // How the keys reach Vellora in this session, the program a desktop's
    // keys run, and GNOME's own shortcuts where Vellora can add to them
    // (null elsewhere). Set before the window is first made.
    void setDesktopKeys(KeysSession session, std::string program, std::shared_ptr<DesktopShortcutsPort> shortcuts) {
        keysSession_ = session;
        program_ = std::move(program);
        desktopShortcuts_ = std::move(shortcuts);
    }
    // The main window, which the settings window opens centred over while it
    // is shown.
    void setOwner(QWindow* owner) { owner_ = owner; }
    QQuickWindow* window() const { return window_; }
    // The window once it is made (on first use): the application's keys go
    // on it.
    Hook<SettingsWindowHost, QQuickWindow&> onWindowMade;

private:
    class Services;
    void create();
    void follow();

    std::weak_ptr<Hub> hub_;
    std::shared_ptr<LoginItemPort> loginItem_;
    std::shared_ptr<PermissionCheckPort> permissions_;
    KeysSession keysSession_ = KeysSession::x11;
    std::string program_;
    std::shared_ptr<DesktopShortcutsPort> desktopShortcuts_;
    std::unique_ptr<LiveHubActions> actions_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<ThumbnailCache> thumbnails_;
    std::unique_ptr<SettingsWindowModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    QPointer<QWindow> plainWindow_;
    QPointer<QWindow> owner_;
    ChangeNotifier::Token changeToken_ = 0;
    bool polling_ = false;
};

}  // namespace vel::ui::settings
