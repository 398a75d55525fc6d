#pragma once

// Helpers for tests that run the real Qt event loop: one QCoreApplication for
// the test process, and turning the loop until a condition holds, with a time
// limit instead of any sleep.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vel::test {

inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "vellora-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Turns the loop until done() holds or limitSeconds pass; done()'s last value.
inline bool runLoopUntil(const std::function<bool()>& done, double limitSeconds) {
    qtApp();
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes a loop that waits for events, so the limit is looked at even when
    // nothing else happens.
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (static_cast<double>(elapsed.elapsed()) >= limitSeconds * 1000.0) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Records Qt's warnings while it lives, so a test can insist there were none.
class QtWarnings {
public:
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::handle); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        std::vector<std::string> out;
        out.swap(store());
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        std::lock_guard lock(mutex());
        store().push_back(text.toStdString());
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& store() {
        static std::vector<std::string> s;
        return s;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace vel::test
