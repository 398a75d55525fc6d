#include "ui/controller/ControllerWindowHost.h"

#include <QWebEnginePage>

#include "app/Hub.h"
#include "app/transports/local/LocalWindowController.h"

namespace vel {

ControllerWindowHost::ControllerWindowHost(const std::shared_ptr<Hub>& hub,
                                           ControllerWindow::ExternalOpener openExternally)
    : hub_(hub), openExternally_(std::move(openExternally)) {
    LocalWindowController& canvas = hub->localWindowController();
    openToken_ = canvas.onOpenControllerWindow.listen(
        [this](const std::string& url, const std::string& key) { open(url, key); });
    focusToken_ = canvas.onFocusControllerWindow.listen([this] { focus(); });
    closeToken_ = canvas.onCloseControllerWindow.listen([this] { close(); });
}

ControllerWindowHost::~ControllerWindowHost() {
    if (auto hub = hub_.lock()) {
        LocalWindowController& canvas = hub->localWindowController();
        canvas.onOpenControllerWindow.withdraw(openToken_);
        canvas.onFocusControllerWindow.withdraw(focusToken_);
        canvas.onCloseControllerWindow.withdraw(closeToken_);
        // The hub's session ends with the window, as if the presenter closed it.
        if (window_) hub->localWindowController().closeController();
    }
    delete window_.data();
}

void ControllerWindowHost::open(const std::string& url, const std::string& ownerKey) {
    auto hub = hub_.lock();
    if (!hub) return;
    if (window_) {
        // A window the hub no longer counts (it cannot be, but a stale one
        // must never keep an old page alive beside the new one).
        ControllerWindow* stale = window_;
        window_ = nullptr;
        stale->close();
        stale->deleteLater();
    }
    auto* window = new ControllerWindow(hub->localWindowController().controllerPolicy(), ownerKey, openExternally_,
                                        [this](ControllerWindow& closed) {
                                            closed.deleteLater();
                                            if (window_ != &closed) return;
                                            window_ = nullptr;
                                            if (auto alive = hub_.lock())
                                                alive->localWindowController().closeController();
                                        });
    window_ = window;
    onWindowMade(*window);
    window->open(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

bool ControllerWindowHost::runInActivePage(const std::string& script) {
    if (!window_ || !window_->isActiveWindow()) return false;
    window_->page()->runJavaScript(QString::fromStdString(script));
    return true;
}

void ControllerWindowHost::focus() {
    if (window_) window_->bringForward();
}

void ControllerWindowHost::close() {
    if (!window_) return;
    ControllerWindow* window = window_;
    window_ = nullptr;
    // Its close action sees it is no longer ours and only lets it go.
    window->close();
}

}  // namespace vel
