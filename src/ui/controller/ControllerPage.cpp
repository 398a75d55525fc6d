#include "ui/controller/ControllerPage.h"

#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace vel {

namespace {

NavigationCause causeOf(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return NavigationCause::linkClicked;
        case QWebEnginePage::NavigationTypeTyped:
            return NavigationCause::typed;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return NavigationCause::formSubmitted;
        case QWebEnginePage::NavigationTypeBackForward:
            return NavigationCause::backForward;
        case QWebEnginePage::NavigationTypeReload:
            return NavigationCause::reload;
        case QWebEnginePage::NavigationTypeRedirect:
            return NavigationCause::redirect;
        case QWebEnginePage::NavigationTypeOther:
            break;
    }
    return NavigationCause::other;
}

std::string textOf(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

ControllerPage::ControllerPage(ControllerBrowserPolicy policy, const std::string& ownerKey,
                               ExternalOpener openExternally, QObject* parent)
    : QWebEnginePage(parent), policy_(std::move(policy)), openExternally_(std::move(openExternally)) {
    // The engine's own address match: even a navigation this page never saw
    // (there should be none) cannot carry the key to another origin.
    source_ = "// ==UserScript==\n// @match http://127.0.0.1:" + std::to_string(policy_.port()) +
              "/*\n// ==/UserScript==\n" + ControllerBrowserPolicy::injectedScript(ownerKey);
    if (!openExternally_) openExternally_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The popup blocker answers scripted window.open() with null at once; a
    // request the presenter made by clicking still reaches newWindowRequested.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { newWindowRequested(request); });
}

void ControllerPage::shutDown() {
    shutDown_ = true;
    removeScript();
    triggerAction(QWebEnginePage::Stop);
}

bool ControllerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (shutDown_) return false;
    const NavigationDecision decision = policy_.decide(textOf(url), causeOf(type));
    if (isMainFrame) {
        // The next document is created only after this answer, so the
        // collection now decides whether it gets the key.
        if (decision.allow) {
            installScript();
        } else {
            removeScript();
        }
    }
    if (decision.openExternally) openOutside(*decision.openExternally);
    return decision.allow;
}

QWebEnginePage* ControllerPage::createWindow(WebWindowType) {
    return nullptr;
}

void ControllerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {}

void ControllerPage::newWindowRequested(QWebEngineNewWindowRequest& request) {
    // Left unhandled, the request falls to createWindow, which makes nothing.
    if (shutDown_) return;
    const NavigationCause cause = request.isUserInitiated() ? NavigationCause::linkClicked : NavigationCause::other;
    if (auto outside = policy_.newWindowRequest(textOf(request.requestedUrl()), cause)) openOutside(*outside);
}

void ControllerPage::installScript() {
    QWebEngineScriptCollection& collection = scripts();
    if (!collection.find(QString::fromLatin1(scriptName)).isEmpty()) return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(scriptName));
    script.setSourceCode(QString::fromStdString(source_));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    collection.insert(script);
}

void ControllerPage::removeScript() {
    QWebEngineScriptCollection& collection = scripts();
    for (const QWebEngineScript& script : collection.find(QString::fromLatin1(scriptName))) collection.remove(script);
}

void ControllerPage::openOutside(const std::string& url) {
    openExternally_(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace vel
