#pragma once

#include <functional>
#include <string>

#include <QUrl>
#include <QWidget>

#include "app/ControllerBrowserPolicy.h"

class QWebEngineView;
class QWebEnginePage;

namespace vel {

class ControllerPage;

// The computer's own canvas window: the controller page of the loopback server in
// an embedded web view, with the owner key handed to that page only. The page
// stays on the loopback server; the product's support and privacy pages, when
// clicked, open in the default browser; nothing opens a second window.
//
// The application must call prepareApplication() before it constructs its
// QApplication, and the window lives on the GUI thread.
class ControllerWindow final : public QWidget {
public:
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 740;
    // Named for what the presenter does in it; the tray's "Draw with Mouse"
    // opens it, while the on-screen mouse pen draws straight on the screen.
    static constexpr const char* title = "Vellora Canvas";

    // Opens an allowed page outside the application; QDesktopServices
    // unless a test watches instead.
    using ExternalOpener = std::function<void(const QUrl&)>;
    // Runs once when the window closes, by its close button or close(); the
    // page has stopped and navigates nowhere after that. It may delete the
    // window later, never while it runs.
    using Closed = std::function<void(ControllerWindow&)>;

    ControllerWindow(ControllerBrowserPolicy policy, const std::string& ownerKey, ExternalOpener openExternally = {},
                     Closed onClosed = {});
    ~ControllerWindow() override;
    ControllerWindow(const ControllerWindow&) = delete;
    ControllerWindow& operator=(const ControllerWindow&) = delete;

    // The web engine shares one graphics context between its views, and runs
    // without Chromium's sandbox when the process is root (which the sandbox
    // refuses); both have to be settled before the application object exists.
    static void prepareApplication();

    // Loads the page (the hub's start address), centres the window on its
    // screen and brings it to the front.
    void open(const QUrl& url);
    // Brings the open window to the front.
    void bringForward();

    QWebEngineView* view() const { return view_; }
    QWebEnginePage* page() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWebEngineView* view_;
    ControllerPage* page_;
    Closed onClosed_;
    bool closed_ = false;
};

}  // namespace vel
