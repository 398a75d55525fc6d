// Opens the canvas window the way the application does (the same preparation
// before the application object, the same window class) on a page of its own
// loopback server, and says on standard output how far it got: "loaded" once
// the page is there, "answered" once the page's script has run. Then it
// stays until it is ended, so the test can see that it is still alive.

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>

#include "app/ControllerBrowserPolicy.h"
#include "connections/http/HTTPServer.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "ui/controller/ControllerWindow.h"

int main(int argc, char** argv) {
    using namespace vel;
    ControllerWindow::prepareApplication();
    QApplication app(argc, argv);
    QtMainQueue queue;
    SystemClock clock;
    HTTPServer server(queue, clock, [](const HTTPRequest&) {
        HTTPResponse response;
        response.type = "text/html; charset=utf-8";
        const std::string page = "<!doctype html><title>canvas</title><p>canvas</p>";
        response.data = Bytes(page.begin(), page.end());
        return response;
    });
    server.start(0, BindAddress::loopbackOnly);
    const ControllerBrowserPolicy policy(server.port());

    auto window = std::make_unique<ControllerWindow>(policy, std::string(64, 'A'));
    QObject::connect(window->page(), &QWebEnginePage::loadFinished, [&](bool ok) {
        std::printf("%s\n", ok ? "loaded" : "failed");
        std::fflush(stdout);
        if (!ok) return;
        window->page()->runJavaScript(QStringLiteral("6 * 7"), [](const QVariant& value) {
            std::printf("answered %d\n", value.toInt());
            std::fflush(stdout);
        });
    });
    window->open(QUrl(QString::fromStdString(policy.startURL("token"))));
    return QApplication::exec();
}
