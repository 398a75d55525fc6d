// How long the main window takes from nothing to its first frame on the
// screen: the QML engine made, the window's QML loaded over a model of a
// hand-made hub (two waiting devices, three connected), shown, and drawn once.
// Run it on an X server (Xvfb will do):
//
//   DISPLAY=:9 QT_QPA_PLATFORM=xcb bench/main_window_start_bench [RUNS]
//
// Prints the median and the extremes over RUNS windows (default 15); the
// first, which loads fonts and compiles the QML, is reported apart.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/linux/network/QrencodeEncoder.h"
#include "ui/main/HubActions.h"
#include "ui/main/qt/MainWindowHost.h"
#include "ui/main/qt/MainWindowModel.h"

namespace {

// The controls do nothing here.
class NoActions final : public vel::ui::HubActions {
public:
    void handleCommand(const Command&) override {}
    void approveController(const std::string&, bool) override {}
    void removeController(const std::string&) override {}
    void forgetDevice(const std::string&) override {}
    void resetAllConnections() override {}
    void setAlwaysAllow(const std::string&, bool) override {}
    void announceChange() override {}
    void openController() override {}
    void startServer() override {}
    void showSettings(const std::string&) override {}
    void refreshPairingURLs() override {}
    void explainLocalNetwork() override {}
    void setNearbyEnabled(bool) override {}
    void setSelectedURL(const std::string&) override {}
    bool setControllerOrigin(const std::string&) override { return false; }
    void setPlainGuests(bool) override {}
    void setUsbPIN(const std::string&) override {}
    void connectUSB() override {}
    void disconnectUSB() override {}
    void setBluetooth(bool) override {}
    void setDrawingsVisible(bool) override {}
    void setTargetID(std::uint32_t) override {}
    void clearZoomOwner() override {}
    void updateOverlay() override {}
    void resetZoomAndSpotlight() override {}
    void toggleConnectCodes() override {}
    void setShowDeviceBadge(bool) override {}
    void switchLiveView(bool) override {}
    void openScreenRecordingSettings() override {}
    void quitAndReopen() override {}
    void chooseUseCases(const std::set<std::string>&) override {}
    void toggleTool(const std::string&) override {}
    void moveTool(const std::string&, int) override {}
    void resetActionKey() override {}
    void setShortcutsEnabled(bool) override {}
    void setShortcutImageID(const std::string&) override {}
    void chooseShortcutImage() override {}
    void importImage() override {}
    void exportDrawing() override {}
    void setSlidesEnabled(bool) override {}
    void setSlidesBringForward(bool) override {}
    void requestSlidesAutomation() override {}
    void checkForUpdates() override {}
    void installUpdate() override {}
    void dismissUpdate() override {}
    void openWebPage(const std::string&) override {}
    void requestSlidesPermission() override {}
    void copyText(const std::string&) override {}
    void announce(const std::string&) override {}
    void openSystemSettings(vel::ui::SystemPage) override {}
};

vel::ControllerParticipant person(const char* id, const char* name) {
    vel::ControllerParticipant p;
    p.id = id;
    p.name = name;
    p.device = "iPhone";
    p.channel = vel::Channel::network;
    p.pairingCode = "1A2B-3C4D-5E6F";
    return p;
}

vel::ui::HubSnapshot busyHub() {
    vel::ui::HubSnapshot hub;
    hub.toolbarChosen = true;
    hub.urls = {"https://draw.vellora.example/#h=192.168.1.20:51020&t=abcdef0123456789&k=0123456789abcdef"};
    hub.selectedURL = hub.urls[0];
    hub.pairingURL = hub.urls[0];
    hub.localNetworkExplained = true;
    hub.waitingPeople = {person("w1", "Ana"), person("w2", "Bo")};
    hub.connectedPeople = {person("c1", "Cy"), person("c2", "Di"), person("c3", "Ed")};
    return hub;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const auto qr = std::make_shared<vel::QrencodeEncoder>();
    NoActions actions;
    const vel::ui::HubSnapshot hub = busyHub();
    std::vector<double> ms;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        vel::ui::MainWindowModel model([&] { return hub; }, actions);
        QQmlApplicationEngine engine;
        QQuickWindow* window = vel::ui::loadMainWindow(engine, model, qr);
        if (!window) return 1;
        double elapsed = -1;
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
            if (elapsed < 0) elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            app.quit();
        });
        QTimer::singleShot(30000, &app, &QCoreApplication::quit);
        window->show();
        app.exec();
        if (elapsed < 0) {
            std::fprintf(stderr, "no frame within 30 s\n");
            return 1;
        }
        if (i == 0) {
            std::printf("first window (fonts, QML compiled): %.1f ms\n", elapsed);
        } else {
            ms.push_back(elapsed);
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("window start to first frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
                ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
