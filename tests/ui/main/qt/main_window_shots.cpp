// The main window drawn for fixed hub states, for a person to look at:
//
//   main-window-shots FOLDER
//
// writes FOLDER/main-<state>.png for each state below, and the floating
// codes card as FOLDER/codes*.png. Each state is a
// hand-made snapshot; the controls do nothing. The exit status is 2 when a
// picture could not be saved, 3 when QML warned.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../RecordingHubActions.h"
#include "../TestPeople.h"
#include "platform/linux/network/QrencodeEncoder.h"
#include "ui/WindowShots.h"
#include "ui/main/qt/MainWindowHost.h"
#include "ui/main/qt/MainWindowModel.h"
#include "ui/overlay/ConnectCodesPanel.h"

namespace {

using vel::ui::HubSnapshot;
using namespace vel::ui::test;

struct State {
    const char* name;
    HubSnapshot hub;
    // Controls pressed before the picture, by key (the Connect card's tabs).
    std::vector<const char*> keys{};
    // The choice picker whose list is open, by title.
    const char* openPicker = "";
    // The menu bar's menu that is open, by place; -1 for none.
    int openMenu = -1;
    // Tab presses before the picture, to show where the keyboard is.
    int tabs = 0;
};

HubSnapshot connectedBase() {
    HubSnapshot hub;
    hub.toolbarChosen = true;
    hub.nearbyName = "studio-laptop";
    hub.urls = {"https://draw.vellora.example/#h=192.168.1.20:51020&t=abcdef0123456789&k=0123456789abcdef"};
    hub.networkKinds = {{hub.urls[0], vel::InterfaceKind::wifi}};
    hub.selectedURL = hub.urls[0];
    hub.pairingURL = hub.urls[0];
    hub.pairingHost = "192.168.1.20";
    hub.localNetworkExplained = true;
    return hub;
}

std::vector<State> states() {
    std::vector<State> out;
    {
        HubSnapshot hub = connectedBase();
        hub.toolbarChosen = false;
        out.push_back({"first-run", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.waitingPeople = {phone("p1", "Ana's iPhone")};
        out.push_back({"one-waiting", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.waitingPeople = {phone("p1", "Ana"), person("b1", "A guest with a very long name that goes on and on",
                                                        "Browser", vel::Channel::network)};
        hub.plainGuests = {"b1"};
        out.push_back({"two-waiting", hub});
        hub.waitingPeople.push_back(phone("c1", "Cy's iPad"));
        out.push_back({"three-waiting", hub});
    }
    {
        // Names under as many marks as a name keeps, above and below each
        // letter: they stay on their chips, lines and rows.
        auto marked = [](const std::string& base) {
            std::string name;
            for (char letter : base) {
                name += letter;
                for (const char* mark :
                     {"\u0301", "\u0308", "\u0302", "\u030A", "\u0316", "\u0323", "\u0330", "\u0331"})
                    name += mark;
            }
            return name;
        };
        HubSnapshot hub = connectedBase();
        hub.waitingPeople = {phone("p1", marked("Ana's iPhone")), phone("b1", marked("Bo")),
                             phone("c1", marked("Cy's iPad"))};
        hub.connectedPeople = {phone("p2", marked("Dee")), canvasWindow()};
        out.push_back({"marked-names", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.connectedPeople = {phone("p1", "Ana"), phone("p2", "<b>Bo</b> & a name far too long to fit in one row"),
                               person("u1", "Cy", "iPad", vel::Channel::usb), canvasWindow()};
        hub.rememberedDevices = {remembered("p1")};
        out.push_back({"several-connected", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.connectedPeople = {phone("p1", "Ana")};
        hub.previewEnabled = true;
        hub.liveView = vel::LiveViewStatus{.phase = vel::LiveViewStatus::Phase::running};
        out.push_back({"live-view", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.connectedPeople = {phone("p1", "Ana")};
        hub.slidesEnabled = true;
        hub.slidesPhase = vel::SlidesPort::Phase::live;
        hub.slidesHeadline = "Slides remote is live";
        hub.slidesShortTitle = "Slides live";
        out.push_back({"slides-live", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.screenRecordingNeeded = true;
        hub.liveView = vel::LiveViewStatus{.phase = vel::LiveViewStatus::Phase::needsPermission, .askedHere = true};
        out.push_back({"live-view-help", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.slidesEnabled = true;
        hub.slidesPhase = vel::SlidesPort::Phase::waiting;
        hub.slidesHeadline = "Waiting for a slideshow";
        hub.slidesShortTitle = "Slides remote waiting";
        hub.slidesStatus = "Start a slideshow in LibreOffice Impress or Google Slides in Chrome.";
        out.push_back({"slides-waiting", hub});
        hub.slidesPermission = true;
        hub.slidesBringForward = true;
        hub.slidesPhase = vel::SlidesPort::Phase::live;
        hub.slidesWillSwitch = true;
        hub.slidesHeadline = "Live in Google Slides";
        hub.slidesShortTitle = "Slides remote live";
        out.push_back({"slides-jump-warning", hub});
        hub.slidesWillSwitch = false;
        hub.slidesHeadline = "Live in LibreOffice Impress";
        out.push_back({"slides-live-impress", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.serverFailed = true;
        out.push_back({"server-failed", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.localNetworkExplained = false;
        hub.nearbyEnabled = false;
        hub.firewall = vel::FirewallFindings{vel::FirewallFindings::Firewall::ufw, false, true};
        hub.networkKinds = {{hub.pairingHost, vel::InterfaceKind::ethernet}};
        out.push_back({"connect-wifi-notices", hub, {"connect/showLink", "connect/troubleshooting"}});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.usbPIN = "123 456";
        hub.usbBridgeRunning = true;
        hub.usbStatus = vel::UsbStatus::waiting;
        out.push_back({"connect-usb", hub, {"connect/method/usb"}});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.bluetoothEnabled = true;
        hub.bluetoothStatus = vel::BLEStatus::ready;
        hub.bluetoothAuthorization = vel::ui::BluetoothAuthorization::denied;
        out.push_back({"connect-bluetooth", hub, {"connect/method/bluetooth"}});
        hub.bluetoothAuthorization = vel::ui::BluetoothAuthorization::restricted;
        out.push_back({"connect-no-bluetooth", hub, {"connect/method/bluetooth"}});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.plainGuestsEnabled = true;
        hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
        out.push_back({"connect-browser", hub, {"connect/tab/browser"}});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.pairingURL.clear();
        hub.pairingHost.clear();
        hub.plainGuestsEnabled = true;
        out.push_back({"connect-browser-offline", hub, {"connect/tab/browser"}});
    }
    {
        // Only the code for any browser: what keeps guests out is said there.
        HubSnapshot hub = connectedBase();
        hub.encryptedPageNeedsOrigin = true;
        hub.plainGuestsEnabled = true;
        hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
        hub.networkKinds = {{"192.168.1.20", vel::InterfaceKind::ethernet}};
        hub.firewall = vel::FirewallFindings{vel::FirewallFindings::Firewall::ufw, false, true};
        out.push_back({"connect-browser-firewall", hub, {"connect/tab/browser"}});
    }
    {
        HubSnapshot hub = connectedBase();
        out.push_back({"connect-computer", hub, {"connect/tab/computer"}});
    }
    {
        // No https address of the presenter's own: the card opens where its
        // first code works.
        HubSnapshot hub = connectedBase();
        hub.encryptedPageNeedsOrigin = true;
        hub.plainGuestsEnabled = true;
        hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
        out.push_back({"connect-no-origin", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.screens = {{1, "Built-in · Color LCD (1512 × 982)", {}, {}},
                       {2, "External · PROJECTOR (1920 × 1080)", {}, {}},
                       {3, "External · A monitor with a name far too long for the button (3840 × 2160)", {}, {}}};
        hub.targetID = 2;
        out.push_back({"screen-picker", hub});
        out.push_back({"screen-picker-open", hub, {}, "Drawing on"});
    }
    {
        HubSnapshot hub = connectedBase();
        out.push_back({"shortcuts", hub, {"footer/showShortcuts"}});
        hub.shortcutsEnabled = false;
        hub.libraryAvailable = true;
        hub.libraryImages = {{"i1", "Team photo"}, {"i2", "Floor plan"}};
        hub.shortcutImageID = "i2";
        out.push_back({"shortcuts-off", hub, {"footer/showShortcuts"}});
    }
    {
        using Kind = vel::UpdatePhase::Kind;
        const auto phase = [](Kind kind, std::string message = {}) {
            vel::UpdatePhase p;
            p.kind = kind;
            p.message = std::move(message);
            return p;
        };
        vel::UpdatePhase available = phase(Kind::available);
        available.version = "1.5";
        available.build = 61;
        available.notes = "Pens draw smoother lines, and the whiteboard remembers its colour.";
        const std::pair<const char*, vel::UpdatePhase> phases[] = {
            {"update-available", available},
            {"update-downloading", phase(Kind::downloading)},
            {"update-installing", phase(Kind::installing)},
            {"update-up-to-date", phase(Kind::upToDate)},
            {"update-failed",
             phase(Kind::failed, "Couldn't check for updates. Check this computer is online, then try again.")},
        };
        for (const auto& [name, phase] : phases) {
            HubSnapshot hub = connectedBase();
            hub.connectedPeople = {phone("p1", "Ana"), phone("p2", "Bo")};
            hub.update = phase;
            hub.versionLabel = "1.4 (57)";
            out.push_back({name, hub});
        }
    }
    {
        HubSnapshot hub = connectedBase();
        hub.drawingsVisible = true;
        hub.board = "white";
        out.push_back({"menu-view", hub, {}, "", 2});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.board = "dark";
        hub.shortcutsEnabled = false;
        hub.toast = vel::Notice::of(vel::Notice::Kind::screenshotCopied);
        out.push_back({"whiteboard-shortcuts-off", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.toolbar = {"pen", "highlighter", "shapes", "eraser", "text", "board", "timer"};
        out.push_back({"tools-teaching", hub});
        hub.toolbar = {"laser"};
        out.push_back({"tools-only-one", hub});
    }
    {
        HubSnapshot hub = connectedBase();
        hub.waitingPeople = {phone("p1", "Ana's iPhone")};
        out.push_back({"focus-undo", hub, {}, "", -1, 1});
        out.push_back({"focus-always-allow", hub, {}, "", -1, 3});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const QmlWarningWatch warnings;
    QGuiApplication::setApplicationName(QStringLiteral("main-window-shots"));
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: main-window-shots FOLDER\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto qr = std::make_shared<vel::QrencodeEncoder>();
    int status = 0;
    // Each state at the window's own size, and tall enough to show every card.
    struct Size {
        const char* suffix;
        int height;
    };
    const Size sizes[] = {{"", 820}, {"-full", 1700}};
    for (const State& state : states())
        for (const Size& size : sizes) {
            RecordingHubActions actions;
            const HubSnapshot hub = state.hub;
            vel::ui::MainWindowModel model([hub] { return hub; }, actions);
            for (const char* key : state.keys) model.act(QString::fromLatin1(key));
            QQmlApplicationEngine engine;
            QQuickWindow* window = vel::ui::loadMainWindow(engine, model, qr);
            if (!window) return 1;
            if (*state.openPicker) {
                if (QObject* choices = window->findChild<QObject*>(QStringLiteral("choices")))
                    choices->setProperty("openPicker", QString::fromUtf8(state.openPicker));
            }
            window->resize(window->width(), size.height);
            const WindowShot shot = shootWindow(app, window, [&](int frame) {
                if (frame == 1 && state.openMenu >= 0) {
                    if (QObject* bar = window->findChild<QObject*>(QStringLiteral("menuBar")))
                        QMetaObject::invokeMethod(bar, "openMenu", Q_ARG(QVariant, state.openMenu));
                }
                if (frame == 1) {
                    window->requestActivate();
                    // Tab moves the keyboard only in the window that has it: without
                    // a manager, activation comes back from the X server a few turns
                    // later.
                    QElapsedTimer waited;
                    waited.start();
                    while (state.tabs > 0 && !window->isActive() && waited.elapsed() < 5000)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    for (int i = 0; i < state.tabs; ++i) {
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
                        QCoreApplication::sendEvent(window, &press);
                        QCoreApplication::sendEvent(window, &release);
                    }
                }
            });
            const QString file = folder + QStringLiteral("/main-") + QLatin1String(state.name) +
                                 QLatin1String(size.suffix) + QStringLiteral(".png");
            if (shot.image.isNull() || !shot.image.save(file)) {
                std::fprintf(stderr, "main-window-shots: no picture of %s after %d frames\n", state.name, shot.frames);
                status = 2;
            }
            std::printf("%s\n", file.toLocal8Bit().constData());
        }
    // The floating codes card: both codes, the any-browser code off, and
    // no network address.
    struct Card {
        const char* name;
        HubSnapshot hub;
    };
    std::vector<Card> cards;
    {
        HubSnapshot hub = connectedBase();
        hub.plainGuestsEnabled = true;
        hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
        cards.push_back({"codes", hub});
        hub.plainGuestsEnabled = false;
        hub.plainURL.clear();
        cards.push_back({"codes-plain-off", hub});
        hub.pairingURL.clear();
        hub.plainGuestsEnabled = true;
        cards.push_back({"codes-offline", hub});
        hub = connectedBase();
        hub.encryptedPageNeedsOrigin = true;
        hub.plainGuestsEnabled = true;
        hub.plainURL = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";
        cards.push_back({"codes-no-origin", hub});
    }
    for (const Card& card : cards) {
        vel::ConnectCodesPanel::Content content{vel::ui::makeCodesCard(card.hub), std::nullopt, std::nullopt};
        if (content.card.encrypted.qr) content.encrypted = qr->image(content.card.encrypted.qr->text);
        if (content.card.anyBrowser.qr) content.anyBrowser = qr->image(content.card.anyBrowser.qr->text);
        const QString file = folder + QStringLiteral("/") + QLatin1String(card.name) + QStringLiteral(".png");
        if (!vel::ConnectCodesPanel::picture(content).save(file)) status = 2;
        std::printf("%s\n", file.toLocal8Bit().constData());
    }
    if (status == 0 && warnings.warned()) status = 3;
    return status;
}
