#pragma once

// One GUI application for the test process on Qt's offscreen platform, with
// Qt Quick's software renderer: windows, fonts and QML without a display.

#include <QGuiApplication>

#include <cstdlib>

namespace vel::test {

inline QGuiApplication& offscreenGuiApp() {
    static int argc = 1;
    static char name[] = "vellora-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

}  // namespace vel::test
