#pragma once

// What the programs that draw a window for fixed states share: a picture of
// the window once a few frames are on screen, and a watch for QML warnings,
// which turn such a program's exit status non-zero.

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <functional>

namespace vel::ui::test {

// Counts the warnings Qt prints about the program's own QML (qrc:/ files)
// while it lives, handing every message on to the handler before it.
class QmlWarningWatch {
public:
    QmlWarningWatch() { previous() = qInstallMessageHandler(&QmlWarningWatch::watch); }
    ~QmlWarningWatch() { qInstallMessageHandler(previous()); }
    QmlWarningWatch(const QmlWarningWatch&) = delete;
    QmlWarningWatch& operator=(const QmlWarningWatch&) = delete;

    static bool warned() { return flag(); }

private:
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static bool& flag() {
        static bool value = false;
        return value;
    }
    static void watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:/"))) flag() = true;
        if (previous()) previous()(type, context, message);
    }
};

struct WindowShot {
    QImage image;
    int frames = 0;
};

// Shows `window` and grabs it on its third frame, so fonts, images and
// layouts are in place; `onFrame` runs after each frame before that (a menu
// opens on a window that is on screen). Null after 20 s without the frames.
inline WindowShot shootWindow(QGuiApplication& app, QQuickWindow* window,
                              const std::function<void(int frame)>& onFrame = {}) {
    WindowShot shot;
    window->show();
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        ++shot.frames;
        if (onFrame) onFrame(shot.frames);
        if (shot.frames == 3) {
            shot.image = window->grabWindow();
            app.quit();
        } else {
            window->update();
        }
    });
    // A limit of this picture's own: a left-over one would cut a later
    // picture short.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &app, &QCoreApplication::quit);
    limit.start(20000);
    app.exec();
    return shot;
}

}  // namespace vel::ui::test
