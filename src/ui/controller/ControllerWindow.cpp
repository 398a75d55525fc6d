#include "ui/controller/ControllerWindow.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "ui/controller/ControllerPage.h"

namespace vel {

ControllerWindow::ControllerWindow(ControllerBrowserPolicy policy, const std::string& ownerKey,
                                   ExternalOpener openExternally, Closed onClosed)
    : QWidget(nullptr, Qt::Window), view_(new QWebEngineView(this)), onClosed_(std::move(onClosed)) {
    page_ = new ControllerPage(std::move(policy), ownerKey, std::move(openExternally), view_);
    view_->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setWindowTitle(QString::fromUtf8(title));
    resize(contentWidth, contentHeight);
}

ControllerWindow::~ControllerWindow() {
    // The page goes before its view lets go of it.
    page_->shutDown();
}

void ControllerWindow::prepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine reports its graphics set-up on standard error each time it
    // starts; the presenter's terminal is for the program's own lines.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Chromium's sandbox refuses to start for root, and the engine then ends
    // the whole process, overlay and tray with it. As root the engine runs
    // unsandboxed instead: the window shows only our own page from the
    // loopback server and navigates nowhere else (ControllerBrowserPolicy),
    // so no page but ours ever runs in the unsandboxed renderer. Anyone else
    // keeps the sandbox.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

QWebEnginePage* ControllerWindow::page() const {
    return page_;
}

void ControllerWindow::open(const QUrl& url) {
    page_->load(url);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), QSize(contentWidth, contentHeight));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    bringForward();
}

void ControllerWindow::bringForward() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void ControllerWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closed_) return;
    closed_ = true;
    page_->shutDown();
    if (onClosed_) {
        auto done = std::move(onClosed_);
        onClosed_ = nullptr;
        done(*this);
    }
}

}  // namespace vel
