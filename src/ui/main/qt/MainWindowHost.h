#pragma once

#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

#include "app/Hub.h"
#include "app/Published.h"
#include "ui/main/Menus.h"

class QQmlApplicationEngine;

namespace vel::ui {

class LiveHubActions;
class MainWindowModel;

// Loads the main window's QML for `model` into `engine`, with the QR tiles
// drawn by `qr` (none without an encoder). The window, or nullptr when the
// QML did not load. It starts hidden.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, MainWindowModel& model, std::shared_ptr<QrEncoder> qr);

// The presenter's main window over the live hub: made once, shown on
// request; closing it only hides it (the application keeps running in the
// tray). Holds the hub weakly. Main thread only.
class MainWindowHost {
public:
    // `clicksPassTheOverlay`: whether the desktop lets clicks through the
    // overlay where nothing is drawn (see HubSnapshot).
    explicit MainWindowHost(const std::shared_ptr<Hub>& hub, bool clicksPassTheOverlay = true);
    ~MainWindowHost();
    MainWindowHost(const MainWindowHost&) = delete;
    MainWindowHost& operator=(const MainWindowHost&) = delete;

    // Shows the window and brings it forward.
    void show();
    // Carries out the items chosen in the window's menu bar; none: they do
    // nothing.
    Hook<MainWindowModel, const MenuItem&>& onMenuChosen();
    QQuickWindow* window() const { return window_; }

    // The presenter closed the window (its close button or Close); it is
    // hidden, and the program goes on.
    Hook<MainWindowHost> onClosed;

private:
    // Puts the window where it was last time when that screen is still
    // there, else centres it on the primary screen.
    void restoreFrame();
    void saveFrame(const QWindow& window);

    std::weak_ptr<Hub> hub_;
    std::unique_ptr<LiveHubActions> actions_;
    std::unique_ptr<MainWindowModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<QObject> closeWatch_;
    ChangeNotifier::Token changeToken_ = 0;
};

}  // namespace vel::ui
