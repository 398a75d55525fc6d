// The Vellora program: the hub with its services on the Qt event loop, with
// the drawing overlay on the screen when an X display is there (the windows
// and tray come later) and headless otherwise.

#include <gnu/libc-version.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/Hub.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/StatusTexts.h"
#include "app/ports/NoLoginItem.h"
#include "app/ports/NoScreenCapture.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "base/Clock.h"
#include "base/DesktopSession.h"
#include "base/SerialQueue.h"
#include "platform/linux/autostart/XdgAutostart.h"
#include "platform/linux/bluetooth/BluezAdapterWatch.h"
#include "platform/linux/bluetooth/BluezBluetoothHost.h"
#include "platform/linux/capture/X11LiveView.h"
#include "platform/linux/capture/X11Redirection.h"
#include "platform/linux/capture/X11ScreenBeneath.h"
#include "platform/linux/capture/X11ScreenCapture.h"
#include "platform/linux/clipboard/QtClipboard.h"
#include "platform/linux/dbus/DesktopMotion.h"
#include "platform/linux/dbus/FreedesktopNotifier.h"
#include "platform/linux/dbus/LinuxFirewallProbe.h"
#include "platform/linux/dbus/LogindSleepInhibitor.h"
#include "platform/linux/dbus/PortalGlobalShortcuts.h"
#include "platform/linux/dnssd/AvahiPublisher.h"
#include "platform/linux/filechooser/QtFileChooser.h"
#include "platform/linux/gnome/GnomeCustomShortcuts.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "platform/linux/network/LinuxNetworkInterfaces.h"
#include "platform/linux/network/LinuxPeerOwners.h"
#include "platform/linux/network/QrencodeEncoder.h"
#include "platform/linux/permissions/LinuxPermissionCheck.h"
#include "platform/linux/portal/PortalCapture.h"
#include "platform/linux/portal/PortalScreenCast.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "platform/linux/secrets/SecretStoreFactory.h"
#include "platform/linux/settings/JsonFileSettings.h"
#include "platform/linux/slides/AtSpiBrowserDesktop.h"
#include "platform/linux/slides/X11SlideApps.h"
#include "platform/linux/update/LinuxAppUpdater.h"
#include "platform/linux/update/RelaunchAfterExit.h"
#include "platform/linux/usb/LinuxUsbBridge.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/x11/X11OverlaySupport.h"
#include "platform/linux/x11/X11Screens.h"
#include "shell/AppMenus.h"
#include "shell/CloseNote.h"
#include "shell/CommandLine.h"
#include "shell/ConnectionLinks.h"
#include "shell/HubOwner.h"
#include "shell/QuitPrompt.h"
#include "shell/ScreenChoice.h"
#include "shell/SingleInstance.h"
#include "shell/StatusTray.h"
#include "shell/TerminationSignals.h"
#include "shell/WindowsOverZoom.h"
#include "slides/ChromeSlidesDriver.h"
#include "slides/PresentationControl.h"
#include "system/BundleInfo.h"
#include "system/UpdateSignature.h"
#include "ui/controller/ControllerWindow.h"
#include "ui/controller/ControllerWindowHost.h"
#include "ui/kit/qml/QmlTheme.h"
#include "ui/main/CodesCard.h"
#include "ui/main/qt/HubAdapter.h"
#include "ui/main/qt/MainWindowHost.h"
#include "ui/overlay/ConnectCodesPanel.h"
#include "ui/overlay/InkOverlayWindow.h"
#if VEL_HAVE_WAYLAND
#include "platform/linux/wayland/WaylandOutputs.h"
#include "platform/linux/wayland/WaylandOverlayLayer.h"
#endif
#include "ui/settings/qt/SettingsWindowHost.h"

namespace vel {
namespace {

// The computer's name as the network knows it; "" lets the hub say "Computer".
std::string localHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// How system-wide keys reach this program: X11 lets it take them; in a
// Wayland session only the desktop hears keys pressed in its own apps.
KeysSession keysSessionOf(const DesktopSession& session) {
    if (!session.wayland()) return KeysSession::x11;
    return session.gnome() ? KeysSession::gnome : KeysSession::otherWayland;
}

// What the floating codes card shows: its view model over the hub as the
// windows see it, and the codes of the tiles it asks for.
vel::ConnectCodesPanel::Content codesCardContent(const vel::Hub& hub) {
    vel::ConnectCodesPanel::Content content{vel::ui::makeCodesCard(vel::ui::snapshotOf(hub)), std::nullopt,
                                            std::nullopt};
    if (content.card.encrypted.qr) content.encrypted = hub.pairingController().qrImage(content.card.encrypted.qr->text);
    if (content.card.anyBrowser.qr)
        content.anyBrowser = hub.pairingController().qrImage(content.card.anyBrowser.qr->text);
    return content;
}

// The updater of the folder this program runs from. Only a release's folder
// (with its bundle information, not the package manager's) updates itself;
// any other copy says so when asked.
std::shared_ptr<vel::LinuxAppUpdater> makeUpdater(vel::MainQueue& queue, vel::Settings& settings) {
    using namespace vel;
    LinuxAppUpdater::Options options;
    char self[PATH_MAX] = {};
    if (::realpath("/proc/self/exe", self)) options.installFolder = std::filesystem::path(self).parent_path().string();
    options.system = readSystemVersion(::gnu_get_libc_version()).value_or(SystemVersion{});
    options.https = HttpsOptions::fromEnvironment();
    if (const char* temporary = std::getenv("TMPDIR"); temporary && *temporary) options.temporaryFolder = temporary;
    return std::make_shared<LinuxAppUpdater>(queue, settings, std::make_shared<ThreadSerialQueue>("Vellora.updates"),
                                             std::move(options));
}

// The overlay's windows and what they stand on: present only on an X
// display the overlay can use. They live until after the hub, which holds
// them too.
struct OnScreen {
    std::shared_ptr<X11Screens> screens;
    // What lies under the overlay where no compositor blends it; it outlives
    // the overlay.
    std::unique_ptr<X11ScreenBeneath> screenBeneath;
#if VEL_HAVE_WAYLAND
    // On desktops that read no X input shape, the layer the overlay's frames
    // go to instead of its window; it outlives the overlay.
    std::unique_ptr<WaylandOverlayLayer> layer;
#endif
    std::shared_ptr<InkOverlayWindow> overlay;
    std::shared_ptr<ConnectCodesPanel> codesPanel;
    // How the overlay lets clicks through, as the session allows.
    OverlayInput input = OverlayInput::xShape;
    DesktopSession::Display display = DesktopSession::Display::x11;
    // Where the desktop reads the overlay's X input shape: X11, and mutter,
    // where the overlay renews it after mutter lets it go (see main).
    bool clicksPassTheOverlay() const {
#if VEL_HAVE_WAYLAND
        if (layer) return true;
#endif
        return display == DesktopSession::Display::x11 || input == OverlayInput::renewedXShape;
    }
    // In a Wayland session, the screen as the desktop's portal shares it;
    // null elsewhere.
    std::shared_ptr<PortalScreenCast> screenCast;
};

// The services every mode has: secrets, the network and its names, the
// system's buses, updates, the USB bridge and the image queues.
void addSystemServices(HubServices& services, const ShellOptions& options, QtMainQueue& queue, const Clock& clock,
                       std::shared_ptr<AppUpdaterPort> updater) {
    services.secrets = openPlatformSecretStore().store;
    services.dnsSd = std::make_shared<AvahiPublisher>(queue);
    services.network = std::make_shared<LinuxNetworkInterfaces>();
    services.qr = std::make_shared<QrencodeEncoder>();
    services.notifier = std::make_shared<FreedesktopNotifier>(queue, QDBusConnection::sessionBus());
    services.sleepInhibitor = std::make_shared<LogindSleepInhibitor>(queue, QDBusConnection::systemBus());
    services.hostName = localHostName();
    services.bluetooth =
        std::make_shared<BluezBluetoothHost>(queue, clock, QDBusConnection::systemBus(), services.hostName);
    services.bluetoothAdapter = std::make_shared<BluezAdapterWatch>(QDBusConnection::systemBus());
    services.serverPort = options.port;
    services.openLibrary = []() -> std::shared_ptr<ImageLibraryPort> {
        try {
            const std::optional<std::filesystem::path> folder = FolderImageLibrary::defaultFolder();
            if (!folder) throw std::runtime_error("Neither XDG_DATA_HOME nor HOME names a folder");
            return std::make_shared<FolderImageLibrary>(*folder, std::make_shared<LinuxImageCodec>());
        } catch (const std::exception& error) {
            // The hub tells the presenter (by the failure's own sentence when
            // it has one); the cause goes where it can be read.
            std::cerr << "Library: " << error.what() << std::endl;
            throw;
        }
    };
    services.updater = std::move(updater);
    {
        // Asked on a queue of its own once a minute; the interface is read
        // at each check, so the zone follows the network the computer is on.
        LinuxFirewallProbe::Options firewall;
        firewall.port = options.port;
        firewall.defaultInterface = [network = services.network] {
            return network->primaryInterface().value_or(std::string());
        };
        services.firewall = std::make_shared<LinuxFirewallProbe>(firewall);
        services.utilityQueue = std::make_shared<ThreadSerialQueue>("Vellora.utility");
        services.replyQueue = std::make_shared<ThreadSerialQueue>("Vellora.replies");
    }
    {
        LinuxUsbBridge::Options usb;
        usb.program = LinuxUsbBridge::besideThisProgram();
        services.usbBridge = std::make_shared<LinuxUsbBridge>(queue, usb);
    }
    // Screenshots and imported images: decoded and encoded off the main thread.
    services.desktop.imageCodec = std::make_shared<LinuxImageCodec>();
    services.desktop.imageQueue = std::make_shared<ThreadSerialQueue>("Vellora.images");
    services.desktop.deviceImageQueue = std::make_shared<ThreadSerialQueue>("Vellora.images.devices");
}

// The overlay's windows and what they stand on, made when the screens can
// be listed; they go to `onScreen` and to the hub.
void addOverlayServices(HubServices& services, QtMainQueue& queue, const Clock& clock,
                        X11OverlaySupport* overlaySupport, const std::shared_ptr<X11Connection>& x11,
                        const std::shared_ptr<X11Redirection>& redirection, const DesktopSession& session,
                        OnScreen& onScreen, const std::function<Hub*()>& liveHub) {
    onScreen.input = overlayInputFor(session);
    onScreen.display = session.display;
    X11Screens::OpenError error{};
    onScreen.screens = X11Screens::open(queue, x11, &error);
    if (!onScreen.screens) {
        std::cerr << X11Screens::userText(error) << std::endl;
    } else {
        onScreen.overlay = std::make_shared<InkOverlayWindow>(queue, clock, overlaySupport);
#if VEL_HAVE_WAYLAND
        // sway and the other wlroots desktops read no X input shape: an X
        // overlay there would take every click meant for native windows.
        if (onScreen.input == OverlayInput::layerShell) {
            onScreen.layer = WaylandOverlayLayer::open(queue, nullptr, nullptr);
            if (onScreen.layer) {
                onScreen.layer->onLost = [](std::string_view line) { std::cerr << line << std::endl; };
                onScreen.overlay->setLayer(onScreen.layer.get());
            }
        }
#endif
#if VEL_HAVE_WAYLAND
        // XWayland names its monitors after itself; the presenter knows them
        // by the names the desktop's settings show.
        if (session.wayland()) {
            onScreen.screens->nameAsTheDesktopDoes([](const std::vector<ScreenRect>& frames) {
                const std::vector<WaylandOutput> outputs = readWaylandOutputs(nullptr);
                std::vector<std::optional<X11Screens::DesktopNames>> names;
                for (const ScreenRect& frame : frames) {
                    const std::optional<WaylandOutput> output = outputAt(
                        outputs, static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                        static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
                    if (output && !output->name.empty()) {
                        names.push_back(X11Screens::DesktopNames{output->name, output->product()});
                    } else {
                        names.push_back(std::nullopt);
                    }
                }
                return names;
            });
        }
#endif
        X11ScreenBeneath::Options beneath;
        beneath.redirection = redirection;
        onScreen.screenBeneath = std::make_unique<X11ScreenBeneath>(queue, std::move(beneath));
        onScreen.overlay->setScreenBeneath(onScreen.screenBeneath.get());
        onScreen.codesPanel = std::make_shared<ConnectCodesPanel>(
            overlaySupport,
            [liveHub] {
                const Hub* hub = liveHub();
                return hub ? codesCardContent(*hub) : ConnectCodesPanel::Content{};
            },
            [liveHub](const ui::Intent& intent) {
                if (Hub* hub = liveHub()) {
                    ui::LiveHubActions actions(*hub);
                    ui::dispatch(actions, intent);
                }
            });
        onScreen.screens->onCompositorChanged.listen([weak = std::weak_ptr<InkOverlayWindow>(onScreen.overlay)] {
            if (auto window = weak.lock()) window->compositingChanged();
        });
        services.screens = onScreen.screens;
        services.overlay = onScreen.overlay;
        services.codesPanel = onScreen.codesPanel;
    }
}

void addKeyServices(HubServices& services, QtMainQueue& queue, const std::shared_ptr<X11Connection>& x11,
                    const DesktopSession& session) {
    // The twelve shortcuts and Escape, two sets on the shared connection:
    // each takes only the keys its own grabs deliver. A key another
    // program holds is a problem line; the count of keys taken goes to
    // the system log.
    const auto logKeys = [](X11GlobalHotKeys::LogLevel level, std::string_view line) {
        if (level == X11GlobalHotKeys::LogLevel::error) std::cerr << line << std::endl;
        syslog(level == X11GlobalHotKeys::LogLevel::error ? LOG_ERR : LOG_INFO, "shortcuts: %.*s",
               static_cast<int>(line.size()), line.data());
    };
    services.hotKeys = X11GlobalHotKeys::open(queue, x11, logKeys);
    // In a Wayland session X11 hears the keys only over X11 windows; a
    // desktop that offers the shortcuts portal hears them in every app.
    if (session.wayland() && PortalGlobalShortcuts::offered(QDBusConnection::sessionBus())) {
        auto portal = std::make_shared<PortalGlobalShortcuts>(
            queue, QDBusConnection::sessionBus(), [](std::string_view line) { std::cerr << line << std::endl; });
        // The desktop may give a shortcut other keys than asked: the
        // presenter learns which.
        portal->onTriggersChanged = [weak = std::weak_ptr<PortalGlobalShortcuts>(portal)] {
            const auto shortcuts = weak.lock();
            if (!shortcuts || shortcuts->triggers().empty()) return;
            std::string line = "Your desktop runs Vellora's shortcuts:";
            for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) {
                const auto trigger = shortcuts->triggers().find(row.id);
                if (trigger != shortcuts->triggers().end())
                    line += " " + trigger->second + " " + std::string(row.action) + ";";
            }
            line.back() = '.';
            std::cerr << line << std::endl;
        };
        services.hotKeys = std::move(portal);
    }
    services.escapeKey = X11GlobalHotKeys::open(queue, x11, logKeys);
}

// Live view, screenshots, the clipboard and the file chooser.
void addScreenReading(HubServices& services, QtMainQueue& queue, OnScreen& onScreen,
                      const std::shared_ptr<X11Redirection>& redirection, const DesktopSession& session) {
    X11LiveView::Options live;
    live.session = session.wayland() ? X11LiveView::Session::wayland : X11LiveView::Session::x11;
    live.redirection = redirection;
    if (live.session == X11LiveView::Session::x11) {
        services.liveView = std::make_shared<X11LiveView>(queue, std::move(live));
        services.desktop.screenCapture =
            std::make_shared<X11ScreenCapture>(std::string(), X11ScreenCapture::OwnWindows::leftOut, redirection);
    } else if (PortalScreenCast::offered(QDBusConnection::sessionBus())) {
        // X11 reads only XWayland's windows here, black elsewhere: the
        // desktop's portal shares the screen the presenter picks.
        onScreen.screenCast =
            std::make_shared<PortalScreenCast>(queue, QDBusConnection::sessionBus(), services.secrets,
                                               [](std::string_view line) { std::cerr << line << std::endl; });
        services.liveView = std::make_shared<PortalLiveView>(queue, onScreen.screenCast);
        services.desktop.screenCapture = std::make_shared<PortalScreenCapture>(queue, onScreen.screenCast);
    } else {
        // Nothing here can read the screen: Live view says it needs the
        // permission, a screenshot holds the drawings alone.
        services.liveView = std::make_shared<X11LiveView>(queue, std::move(live));
        services.desktop.screenCapture = std::make_shared<NoScreenCapture>();
    }
    services.desktop.clipboard = std::make_shared<QtClipboard>();
    services.desktop.fileChooser = std::make_shared<QtFileChooser>();
}

std::shared_ptr<SlidesPort> slidesRemote(QtMainQueue& queue, const Clock& clock, JsonFileSettings& settings) {
    // The slides remote. Every call into the desktop's accessibility tree and
    // every key it sends runs on the slides queues, never on this thread.
    PresentationControl::Services slides{queue, clock};
    slides.defaults = &settings;
    slides.driver = std::make_shared<ChromeSlidesDriver>(std::make_shared<AtSpiBrowserDesktop>(), clock);
    // LibreOffice Impress, on its own queue; the program's own display
    // connection is opened there.
    slides.apps = std::make_shared<X11SlideApps>();
    slides.queue = std::make_shared<ThreadSerialQueue>("Vellora.slides");
    slides.appsQueue = std::make_shared<ThreadSerialQueue>("Vellora.slides.apps");
    return PresentationControl::create(std::move(slides));
}

// The first step: every service the hub is built from, each complete before
// the hub sees it. `overlaySupport` is null without a usable display; the
// overlay's windows made here go to `onScreen`. The codes card reads and acts
// on the hub `liveHub` gives, null before it is built and once it has gone.
HubServices buildServices(const ShellOptions& options, QtMainQueue& queue, const Clock& clock,
                          JsonFileSettings& settings, X11OverlaySupport* overlaySupport,
                          const std::shared_ptr<X11Connection>& x11, const DesktopSession& session, OnScreen& onScreen,
                          std::shared_ptr<AppUpdaterPort> updater, const std::function<Hub*()>& liveHub) {
    HubServices services(ServiceMode::withServices, queue, clock, settings);
    services.session = session;
    addSystemServices(services, options, queue, clock, std::move(updater));
    // Without a compositor, what lets the screen be read without the
    // program's windows: other windows keep their contents only while Live
    // view, zoom, a screenshot copy or see-through marks read them.
    const auto redirection = overlaySupport ? std::make_shared<X11Redirection>(std::string()) : nullptr;
    if (overlaySupport) {
        addOverlayServices(services, queue, clock, overlaySupport, x11, redirection, session, onScreen, liveHub);
        addKeyServices(services, queue, x11, session);
        addScreenReading(services, queue, onScreen, redirection, session);
    }
    services.slides = slidesRemote(queue, clock, settings);
    return services;
}

// The second step: the hub from its services, held by the owner; the
// floating codes card redraws as the hub changes.
std::unique_ptr<HubOwner> buildHub(HubServices services, const ShellOptions& options,
                                   const std::shared_ptr<ConnectCodesPanel>& codesPanel) {
    std::shared_ptr<Hub> hub = Hub::create(std::move(services));
    // Before the loop first runs, so no connection is counted without it.
    hub->server().setPeerOwners(std::make_shared<LinuxPeerOwners>());
    if (codesPanel) {
        // The panel outlives the hub, so the hub holds only a weak link to it.
        hub->willChange.subscribe([panel = std::weak_ptr<ConnectCodesPanel>(codesPanel)] {
            if (const auto shown = panel.lock()) shown->contentChanged();
        });
    }
    auto owner =
        std::make_unique<HubOwner>(std::move(hub), [](std::string_view line) { std::cerr << line << std::endl; });
    if (options.browserGuests == BrowserGuests::on) owner->state().plainGuestsController().setPlainGuests(true);
    return owner;
}

// The login item of the program file that runs. Where that file cannot be
// named there is nothing to start at login: an entry without a program
// would start nothing, yet read as on.
std::shared_ptr<LoginItemPort> makeLoginItem() {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return std::make_shared<NoLoginItem>();
    return std::make_shared<XdgAutostart>(XdgAutostart::defaultConfigHome(),
                                          std::string(self, static_cast<std::size_t>(length)));
}

// The presenter's windows over the hub, on a screen only: the main window at
// launch, the canvas and settings windows made on first use, the tray item
// and the menus' keys. Torn down in `close`, before the hub stops.
class Windows {
public:
    Windows(X11OverlaySupport& overlaySupport, JsonFileSettings& settings, QtMainQueue& queue, HubOwner& owner,
            bool clicksPassTheOverlay, const std::shared_ptr<PortalScreenCast>& screenCast) {
        const std::shared_ptr<Hub>& hub = owner.hub();
        const DesktopSession& session = hub->desktopSession();
        canvas_ = std::make_unique<ControllerWindowHost>(hub);
        overZoom_ = std::make_unique<WindowsOverZoom>(overlaySupport, [weak = std::weak_ptr<Hub>(hub)] {
            const std::shared_ptr<Hub> live = weak.lock();
            // The overlay then hides the windows under it: the magnified
            // screen, a picture a device shows, the whiteboard.
            return live && (live->model().zoom().scale > 1 || live->model().image() || !live->model().board().empty());
        });
        // The windows' animations follow the desktop's reduce-motion setting,
        // read before the first window and followed while the program runs.
        motion_ = std::make_unique<DesktopMotion>(QDBusConnection::sessionBus(),
                                                  XdgAutostart::defaultConfigHome() / "gtk-3.0" / "settings.ini");
        motion_->onChange.listen([](bool reduce) { kit::QmlTheme::followDesktop(reduce); });
        // The presenter gets the main window at launch; closing it leaves the
        // program running in the tray, and a later launch or the tray brings
        // it back.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Through XWayland the desktop keeps clicks on native Wayland windows
        // for the overlay (GNOME): the main window then does not promise that
        // clicks get through. The desktop's own layer lets them through.
        mainWindow_ = std::make_unique<ui::MainWindowHost>(hub, clicksPassTheOverlay);
        if (mainWindow_->window() && overlaySupport.managerTiles()) mainWindow_->window()->setFlag(Qt::Dialog);
        mainWindow_->show();

        // The settings window is made on first use and kept when closed.
        char canonical[PATH_MAX] = {};
        const std::string program = ::realpath("/proc/self/exe", canonical) ? canonical : "";
        LinuxPermissionCheck::Options checks = LinuxPermissionCheck::fromEnvironment(
            program, BundleInfo{.version = VELLORA_VERSION, .build = VELLORA_BUILD},
            update_signature::releaseKeys(settings), session);
        if (screenCast) checks.screenChosen = [screenCast] { return screenCast->chosen(); };
        auto permissions = std::make_shared<LinuxPermissionCheck>(
            queue, std::make_shared<ThreadSerialQueue>("Vellora.permissions"), std::move(checks));
        // The row changes as soon as the presenter answers the dialog.
        if (screenCast) {
            screenCast_ = screenCast;
            castListener_ = screenCast->listen([weak = std::weak_ptr<LinuxPermissionCheck>(permissions)] {
                if (const auto check = weak.lock()) check->refresh();
            });
        }
        settingsWindow_ =
            std::make_unique<ui::settings::SettingsWindowHost>(hub, makeLoginItem(), std::move(permissions));
        const KeysSession keys = keysSessionOf(session);
        settingsWindow_->setDesktopKeys(
            keys, program, keys == KeysSession::gnome ? std::make_shared<GnomeCustomShortcuts>(program) : nullptr);
        settingsWindow_->setOwner(mainWindow_->window());
        settingsToken_ = owner.state().onShowSettings.listen([this](const std::string& tab) {
            if (!settingsWindow_) return;
            settingsWindow_->open(tab);
            overZoom_->broughtForward(settingsWindow_->window());
        });
        // Quitting from a menu asks first while devices are connected; a
        // signal does not.
        owner.askToQuit.listen(showQuitPrompt);
        // Only a desktop with a tray gets the item; elsewhere the links and
        // notifications are the presenter's whole view of the hub.
        tray_ = StatusTray::create(
            hub, [&owner] { owner.quit(); }, [&owner] { owner.show(); },
            [this] {
                if (settingsWindow_) settingsWindow_->show();
            });
        if (mainWindow_->window()) installMenus(settings, owner);
    }

    // Brings the main window forward; false when there is none.
    bool showMainWindow() {
        if (!hasMainWindow()) return false;
        mainWindow_->show();
        overZoom_->broughtForward(mainWindow_->window());
        return true;
    }
    bool hasMainWindow() const { return mainWindow_ && mainWindow_->window(); }

    // Lets go of the hub's hooks and closes the windows, except the canvas
    // window, which goes once the hub has stopped.
    void close(HubOwner& owner) {
        if (mainWindow_) mainWindow_->onMenuChosen().withdraw(menuToken_);
        if (mainWindow_) mainWindow_->onClosed.withdraw(closedToken_);
        if (settingsWindow_) settingsWindow_->onWindowMade.withdraw(settingsKeysToken_);
        if (canvas_) canvas_->onWindowMade.withdraw(canvasKeysToken_);
        menus_.reset();
        tray_.reset();
        owner.state().onShowSettings.withdraw(settingsToken_);
        if (screenCast_) screenCast_->unlisten(castListener_);
        settingsWindow_.reset();
        mainWindow_.reset();
    }
    void closeCanvas() { canvas_.reset(); }

private:
    // The menu bar's keys on the main window.
    void installMenus(JsonFileSettings& settings, HubOwner& owner) {
        AppMenus::Hooks hooks;
        hooks.show = [&owner] { owner.show(); };
        hooks.quit = [&owner] { owner.quit(); };
        hooks.hideWindows = [this] { mainWindow_->window()->hide(); };
        hooks.showSettings = [this] {
            if (settingsWindow_) settingsWindow_->show();
        };
        hooks.runInCanvasPage = [this](const std::string& script) {
            return canvas_ && canvas_->runInActivePage(script);
        };
        menus_ = std::make_unique<AppMenus>(owner.hub(), std::move(hooks));
        menus_->installShortcuts(*mainWindow_->window());
        // The same keys answer in the settings window and the canvas window,
        // each made on first use.
        const auto installKeys = [menus = menus_.get()](QObject& window) { menus->installShortcuts(window); };
        settingsKeysToken_ = settingsWindow_->onWindowMade.listen(installKeys);
        canvasKeysToken_ = canvas_->onWindowMade.listen(installKeys);
        closedToken_ = mainWindow_->onClosed.listen([&settings] { CloseNote::mainWindowClosed(settings); });
        // The visible menu bar's items act as their keys do.
        menuToken_ = mainWindow_->onMenuChosen().listen(
            [menus = menus_.get()](const ui::MenuItem& item) { menus->perform(item); });
    }

    std::unique_ptr<ControllerWindowHost> canvas_;
    // Made before the windows it watches, so it outlives them.
    std::unique_ptr<WindowsOverZoom> overZoom_;
    std::unique_ptr<ui::MainWindowHost> mainWindow_;
    std::unique_ptr<ui::settings::SettingsWindowHost> settingsWindow_;
    std::shared_ptr<PortalScreenCast> screenCast_;
    std::uint64_t castListener_ = 0;
    std::unique_ptr<DesktopMotion> motion_;
    std::unique_ptr<StatusTray> tray_;
    std::unique_ptr<AppMenus> menus_;
    Hook<Hub, const std::string&>::Token settingsToken_ = 0;
    // The menus' keys on windows made later, and the note on closing the
    // main window; withdrawn before the menus go.
    Hook<ui::settings::SettingsWindowHost, QQuickWindow&>::Token settingsKeysToken_ = 0;
    Hook<ControllerWindowHost, ControllerWindow&>::Token canvasKeysToken_ = 0;
    Hook<ui::MainWindowHost>::Token closedToken_ = 0;
    Hook<ui::MainWindowModel, const ui::MenuItem&>::Token menuToken_ = 0;
};

// What the command line asks before anything starts: the options to run
// with, or the status to end with at once (a problem, the help, the version).
std::variant<ShellOptions, int> optionsOrStatus(const std::vector<std::string>& arguments) {
    const auto parsed = parseCommandLine(arguments);
    if (const auto* problem = std::get_if<CommandLineProblem>(&parsed)) {
        std::cerr << userText(problem->error, problem->argument) << '\n';
        return 2;
    }
    const ShellOptions options = std::get<ShellOptions>(parsed);
    if (options.action == ShellOptions::Action::showHelp) {
        std::cout << usageText();
        return 0;
    }
    if (options.action == ShellOptions::Action::showVersion) {
        std::cout << versionText() << '\n';
        return 0;
    }
    return options;
}

ActionHandOver handOverOf(SingleInstance::ActionReply reply) {
    switch (reply) {
        case SingleInstance::ActionReply::done:
            return ActionHandOver::done;
        case SingleInstance::ActionReply::shortcutsOff:
            return ActionHandOver::shortcutsOff;
        case SingleInstance::ActionReply::unknownAction:
            return ActionHandOver::unknownAction;
        case SingleInstance::ActionReply::notRunning:
            return ActionHandOver::notRunning;
        case SingleInstance::ActionReply::noAnswer:
            return ActionHandOver::noAnswer;
    }
    return ActionHandOver::noRuntimeFolder;
}

// A shortcut's action goes to the running copy, whose answer ends this
// one: a desktop key bound to the command must never start Vellora.
int handActionToRunningCopy(const std::string& action) {
    ActionHandOver outcome = ActionHandOver::noRuntimeFolder;
    if (const std::optional<std::filesystem::path> folder = SingleInstance::defaultFolder()) {
        // Long enough for a copy that is still starting to answer.
        constexpr double waitSeconds = 30;
        outcome = handOverOf(SingleInstance::askRunningCopyToAct(*folder, action, waitSeconds));
    }
    if (outcome == ActionHandOver::done) return 0;
    std::cerr << actionHandOverText(outcome, action) << std::endl;
    return 1;
}

// A second copy hands over to the first and ends: two copies would share
// one settings file and one secret store. What it could not hand over is
// said, so an option is never dropped without a word. The status this copy
// ends with, or nothing when it runs (holding `instance` where there is a
// runtime folder).
std::optional<int> claimOrHandOver(const ShellOptions& options, std::unique_ptr<SingleInstance>& instance) {
    const auto folder = SingleInstance::defaultFolder();
    if (!folder) return std::nullopt;
    instance = SingleInstance::claim(*folder);
    if (instance) return std::nullopt;
    const bool delivered = SingleInstance::askRunningCopyToShow(*folder);
    std::cerr << handOverText(options, delivered) << std::endl;
    return delivered ? 0 : 1;
}

// Every reply carries the whole drawing, megabytes at a time. Below these
// thresholds glibc hands such buffers back to the system after every
// request and faults them in again for the next; keeping them halves the
// cost of a large reply.
void keepLargeBuffers() {
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

// A QApplication when the overlay has its display, for the windows; a
// QCoreApplication otherwise. `argc` must outlive the application.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, bool onScreen) {
    if (!onScreen) return std::make_unique<QCoreApplication>(argc, argv);
    ControllerWindow::prepareApplication();
    InkOverlayWindow::prepareApplication();
    // The overlay reaches the screen through X11, where it can be kept
    // above every window and let clicks through. Left to itself, Qt picks
    // its Wayland platform in a Wayland session when that plugin is
    // installed, and the overlay becomes an ordinary window the desktop
    // frames and tiles. Only a platform the user named wins; programs
    // this one starts still choose their own.
    const bool pinPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (pinPlatform) qputenv("QT_QPA_PLATFORM", "xcb");
    auto app = std::make_unique<QApplication>(argc, argv);
    if (pinPlatform) qunsetenv("QT_QPA_PLATFORM");
    return app;
}

// What later copies ask of this one, answered once the hub is there: to
// come forward (the presenter started Vellora again), or to do a shortcut's
// action (a desktop key bound to `Vellora --action ...`) as the key would.
struct LaterCopies {
    std::function<void()> startedAgain;
    std::function<SingleInstance::ActionAnswer(std::string_view)> actionAsked;

    void listen(SingleInstance& instance, QtMainQueue& queue) {
        instance.listen(
            queue,
            [this] {
                if (startedAgain) startedAgain();
            },
            [this](std::string_view action) {
                return actionAsked ? actionAsked(action) : SingleInstance::ActionAnswer::shortcutsOff;
            });
    }
    void stop() {
        startedAgain = nullptr;
        actionAsked = nullptr;
    }
};

SingleInstance::ActionAnswer answerOf(OverlayKeys::ActionOutcome outcome) {
    switch (outcome) {
        case OverlayKeys::ActionOutcome::done:
            return SingleInstance::ActionAnswer::done;
        case OverlayKeys::ActionOutcome::shortcutsOff:
            return SingleInstance::ActionAnswer::shortcutsOff;
        case OverlayKeys::ActionOutcome::unknownAction:
            break;
    }
    return SingleInstance::ActionAnswer::unknownAction;
}

// The update banner follows the updater's phase. Once a new copy is in
// place, it starts when this process has ended, with the same arguments,
// and this one quits without asking.
struct UpdateFollowing {
    std::shared_ptr<LinuxAppUpdater> updater;
    Hook<LinuxAppUpdater>::Token changeToken = 0;
    std::unique_ptr<RelaunchAfterExit> relaunchAfterExit;
    Hook<LinuxAppUpdater, const std::string&>::Token relaunchToken = 0;

    UpdateFollowing(QtMainQueue& queue, JsonFileSettings& settings, const std::unique_ptr<HubOwner>& owner,
                    const std::vector<std::string>& arguments)
        : updater(makeUpdater(queue, settings)) {
        changeToken = updater->onChange.listen([&owner] {
            if (owner) owner->state().announceChange();
        });
        relaunchToken = updater->onRelaunch.listen([&owner, this, arguments](const std::string& program) {
            relaunchAfterExit = std::make_unique<RelaunchAfterExit>(program, arguments);
            owner->quitOnItsOwnBehalf();
        });
    }
    UpdateFollowing(const UpdateFollowing&) = delete;
    UpdateFollowing& operator=(const UpdateFollowing&) = delete;
    void stop() {
        updater->onChange.withdraw(changeToken);
        updater->onRelaunch.withdraw(relaunchToken);
    }
};

// A settings file that could not be used is never dealt with in silence:
// the presenter learns where it went, or why changes are not saved.
void tellSettingsNotice(const JsonFileSettings& settings, Hub& hub) {
    if (const std::optional<std::string>& problem = settings.startNotice()) {
        const Notice notice{.kind = Notice::Kind::settingsFileProblem, .reason = *problem};
        std::cerr << noticeText(notice) << std::endl;
        hub.showPresenterNotice(notice);
    }
}

// The overlay's windows bypass the window manager; this keeps them on top as
// other windows come and go, and on GNOME keeps their clicks passing: mutter
// lets the overlay's empty input shape go whenever the keyboard moves or
// another window comes, goes or moves.
void followOtherWindows(QtMainQueue& queue, const std::shared_ptr<X11Connection>& x11,
                        X11OverlaySupport* overlaySupport, const DesktopSession& session) {
    if (x11) x11->pumpOn(queue);
    if (!overlaySupport) return;
    overlaySupport->followStacking(queue);
    const bool renewed = overlayInputFor(session) == OverlayInput::renewedXShape;
    overlaySupport->renewInputShapeAfterChanges(renewed);
    // mutter blends the whole overlay into every part of the screen it
    // draws anew (a dragged window's path): there it covers only its marks.
    overlaySupport->setFitsOverlayToMarks(renewed);
}

// The hub's life on the event loop: built from its services with the
// windows over it, run until the loop quits, then stopped in order.
// `instance` answers later copies meanwhile and goes with the hub.
int runHub(const std::vector<std::string>& arguments, const ShellOptions& options, QtMainQueue& queue,
           const Clock& clock, JsonFileSettings& settings, const DesktopSession& session,
           const std::shared_ptr<X11Connection>& x11, X11OverlaySupport* overlaySupport,
           std::unique_ptr<SingleInstance>& instance, bool& relaunch) {
    followOtherWindows(queue, x11, overlaySupport, session);

    // Installed before the server listens: a signal that arrives while the
    // hub is being built waits in the pipe until the loop runs, instead of
    // killing the process before the resume marks are written.
    std::unique_ptr<HubOwner> owner;
    TerminationSignals terminationSignals(queue, [&](int) {
        // A second signal during shutdown changes nothing.
        if (owner) owner->stopServices();
        QCoreApplication::quit();
    });
    LaterCopies laterCopies;
    if (instance) laterCopies.listen(*instance, queue);
    UpdateFollowing updates(queue, settings, owner, arguments);

    OnScreen onScreen;
    const auto liveHub = [&owner]() -> Hub* { return owner ? &owner->state() : nullptr; };
    owner = buildHub(buildServices(options, queue, clock, settings, overlaySupport, x11, session, onScreen,
                                   updates.updater, liveHub),
                     options, onScreen.codesPanel);
    updates.updater->start();
    // Standard output carries only the links, so whoever started the program
    // can read them; problems go to standard error.
    auto linkPrinter = std::make_unique<ConnectionLinkPrinter>(
        queue, owner->hub(), [](const std::string& text) { std::cout << text << std::flush; });
    linkPrinter->check();

    std::unique_ptr<Windows> windows =
        overlaySupport ? std::make_unique<Windows>(*overlaySupport, settings, queue, *owner,
                                                   onScreen.clicksPassTheOverlay(), onScreen.screenCast)
                       : nullptr;
    tellSettingsNotice(settings, owner->state());
    // The main window, once there is one, is shown here; until then the
    // presenter gets the links again, or the reason there are none.
    const auto showToken = owner->onShow.listen([&linkPrinter, &owner, &windows] {
        if (windows && windows->showMainWindow()) return;
        if (owner->state().serverFailed.get()) {
            std::cerr << userText(owner->state().serverStatus.get()) << std::endl;
            return;
        }
        if (linkPrinter) linkPrinter->printAgain();
    });
    // The main window comes forward, and the terminal that started the first
    // copy gets the links again, as a copy without a window gives them.
    laterCopies.startedAgain = [&linkPrinter, &owner, &windows] {
        owner->show();
        if (windows && windows->hasMainWindow() && linkPrinter) linkPrinter->printAgain();
    };
    laterCopies.actionAsked = [&owner](std::string_view action) {
        return answerOf(owner->state().overlayController().keys().runAction(action));
    };
    owner->state().overlayController().keys().setKeysSession(keysSessionOf(session));
    owner->onTerminate.listen([] { QCoreApplication::quit(); });

    const int status = QCoreApplication::exec();
    if (windows) windows->close(*owner);
    laterCopies.stop();
    owner->onShow.withdraw(showToken);
    linkPrinter.reset();
    owner->stopServices();
    if (windows) windows->closeCanvas();
    // The hub and the hand-over socket go before the loop, clock and
    // settings they refer to.
    relaunch = owner->relaunchRequested();
    updates.stop();
    owner.reset();
    instance.reset();
    // The queue goes before the overlay's window-system adapter and the
    // connection.
    if (overlaySupport) overlaySupport->stopFollowingStacking();
    if (x11) x11->stopPump();
    return status;
}

}  // namespace
}  // namespace vel

// The whole life of the program; `relaunch` says whether it asked to start
// again once everything has stopped.
static int runVellora(int argc, char** argv, bool& relaunch) {
    using namespace vel;

    // The links go to standard output while the hub runs; a reader that went
    // away (a closed terminal, `| head`) must cost the output, not the
    // process and the resume marks it writes at the end.
    ::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::variant<ShellOptions, int> started = optionsOrStatus(arguments);
    if (const int* status = std::get_if<int>(&started)) return *status;
    const ShellOptions& options = std::get<ShellOptions>(started);
    if (!options.shortcutAction.empty()) return handActionToRunningCopy(options.shortcutAction);
    std::unique_ptr<SingleInstance> instance;
    if (const std::optional<int> status = claimOrHandOver(options, instance)) return *status;
    keepLargeBuffers();

    // Reached before Qt is: a QApplication that cannot open its display
    // ends the process. Running without the overlay is said in one line,
    // unless no window was asked for.
    const DesktopSession session = DesktopSession::fromEnvironment();
    const ScreenChoice screen =
        chooseScreen(session.x11Display, session.waylandDisplay, qgetenv("QT_QPA_PLATFORM").toStdString());
    // The one connection the X adapters of the main thread share; Qt keeps
    // its own, and the capture workers open theirs on their threads.
    const std::shared_ptr<X11Connection> x11 = screen == ScreenChoice::x11 ? X11Connection::open({}) : nullptr;
    std::unique_ptr<X11OverlaySupport> overlaySupport = x11 ? X11OverlaySupport::open(x11) : nullptr;
    const ScreenChoice outcome = screen == ScreenChoice::x11 && !overlaySupport ? ScreenChoice::x11Unreachable : screen;
    if (auto line = withoutOverlayText(outcome, session.x11Display)) std::cerr << *line << std::endl;
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv, overlaySupport != nullptr);
    QCoreApplication::setApplicationName(QStringLiteral("Vellora"));

    QtMainQueue queue;
    SystemClock clock;
    // Saved on a thread of its own, so the loop never waits for the disk;
    // whatever is still pending is written when it goes, after the hub.
    JsonFileSettings settings(JsonFileSettings::defaultPath(), queue);
    return runHub(arguments, options, queue, clock, settings, session, x11, overlaySupport.get(), instance, relaunch);
}

int main(int argc, char** argv) {
    // Read at start: after an update has swapped the program file, this path
    // names the new one, while /proc/self/exe would still name the old.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "/proc/self/exe";
    std::vector<std::string> original(argv, argv + argc);

    bool relaunch = false;
    const int status = runVellora(argc, argv, relaunch);
    if (!relaunch) return status;
    // Every service has stopped and the single-instance lock is released: the
    // same program starts again in this process, with the same arguments.
    std::vector<char*> args;
    for (std::string& argument : original) args.push_back(argument.data());
    args.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    ::execv(program.c_str(), args.data());
    std::cerr << "Vellora could not start again: " << std::strerror(errno) << std::endl;
    return status;
}
