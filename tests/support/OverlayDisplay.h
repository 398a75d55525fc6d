#pragma once

// One X server with picom and one Qt application on it for the whole test
// run: Qt connects to a single display for the life of the process.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel::test {

class OverlayDisplay : public ::testing::Environment {
public:
    static OverlayDisplay& get() {
        static OverlayDisplay* display = [] {
            auto* made = new OverlayDisplay;
            ::testing::AddGlobalTestEnvironment(made);
            return made;
        }();
        return *display;
    }

    // Why the overlay cannot be tried here, or "" once everything runs.
    const std::string& prepare() {
        if (tried_) return why_;
        tried_ = true;
        if (auto missing = XServer::missing()) return why_ = *missing;
        if (auto missing = XServer::missingCompositor()) return why_ = *missing;
        server = std::make_unique<XServer>();
        if (!server->start()) return why_ = server->failure;
        if (!server->startCompositor()) return why_ = server->failure;
        ::setenv("DISPLAY", server->name.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "platform_x11_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        return why_;
    }

    void TearDown() override {
        app.reset();
        server.reset();
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<QGuiApplication> app;

private:
    bool tried_ = false;
    std::string why_;
};

}  // namespace vel::test
