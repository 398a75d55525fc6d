#pragma once

#include <string>

#include <QWebEnginePage>

#include "app/ControllerBrowserPolicy.h"

class QWebEngineNewWindowRequest;

namespace vel {

// The web page of the canvas window. Every navigation passes the policy; the
// owner-key script is in the page's collection only while it is headed for a
// loopback server page, and carries its own address match besides, so the
// engine itself keeps it out of any other document.
class ControllerPage final : public QWebEnginePage {
public:
    using ExternalOpener = std::function<void(const QUrl&)>;

    ControllerPage(ControllerBrowserPolicy policy, const std::string& ownerKey, ExternalOpener openExternally,
                   QObject* parent);

    // After this every navigation is refused and the script is gone.
    void shutDown();

    // The name under which the owner-key script is installed.
    static constexpr const char* scriptName = "vellora-owner";

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // The page's console is the page's own business: by default the engine
    // copies every line of it to the program's standard error.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    void newWindowRequested(QWebEngineNewWindowRequest& request);
    void installScript();
    void removeScript();
    void openOutside(const std::string& url);

    ControllerBrowserPolicy policy_;
    std::string source_;
    ExternalOpener openExternally_;
    bool shutDown_ = false;
};

}  // namespace vel
