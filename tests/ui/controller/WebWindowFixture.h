#pragma once

// A private X server and one QApplication with the web engine for the whole
// test program, plus helpers that turn the Qt loop until something happens.
// The X server is ended when the program's tests are done.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include "support/HangReport.h"
#include "support/XServer.h"
#include "ui/controller/ControllerWindow.h"

namespace vel::test {

class WebEnvironment final : public ::testing::Environment {
public:
    static WebEnvironment& get() {
        static WebEnvironment* environment =
            static_cast<WebEnvironment*>(::testing::AddGlobalTestEnvironment(new WebEnvironment));
        return *environment;
    }

    void SetUp() override {
        // Each test here needs seconds; the engine has hung once in a
        // loaded run, and the runner's kill would leave no trace of where.
        test::HangReport::install(std::chrono::seconds(180));
        if (auto missing = XServer::missing()) {
            skipReason = *missing + ": the canvas window needs an X server";
            return;
        }
        const std::filesystem::path helper =
            std::filesystem::path(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath).toStdString()) /
            "QtWebEngineProcess";
        if (!std::filesystem::exists(helper)) {
            skipReason = "Qt WebEngine's helper process is not installed (" + helper.string() + ")";
            return;
        }
        x = std::make_unique<XServer>();
        if (!x->start()) {
            skipReason = "Xvfb did not come up: " + x->failure;
            x.reset();
            return;
        }
        ::setenv("DISPLAY", x->name.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The engine's sandbox refuses to run as root, and Xvfb has no GPU.
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        ControllerWindow::prepareApplication();
        static int argc = 1;
        static char name[] = "ui_controller_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }

    void TearDown() override {
        app.reset();
        x.reset();
    }

    std::optional<std::string> skipReason;
    std::unique_ptr<XServer> x;
    std::unique_ptr<QApplication> app;
};

// Registered before main runs, so the environment exists for every test.
inline WebEnvironment& webEnvironment = WebEnvironment::get();

// Turns the Qt loop until `done` holds; false when the limit passed first.
// The limit is a safety net for a broken build, not a delay.
inline bool turnUntil(const std::function<bool()>& done, double limitSeconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The value of a script run in the page's own world; nullopt when no answer
// came.
inline std::optional<QVariant> evaluate(QWebEnginePage* page, const QString& script) {
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
    if (!turnUntil([&] { return answer->has_value(); })) return std::nullopt;
    return *answer;
}

}  // namespace vel::test
