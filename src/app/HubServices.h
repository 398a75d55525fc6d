#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ControllerContext.h"
#include "app/DesktopServices.h"
#include "app/StaticFiles.h"
#include "base/DesktopSession.h"
#include "connections/http/HTTPServer.h"

namespace vel {

class AppUpdaterPort;
class BluetoothAdapterPort;
class BluetoothHostPort;
class Clock;
class CodesPanel;
class DnsSdPublisher;
class FirewallProbe;
class GlobalHotKeysPort;
class ImageLibraryPort;
class InkOverlay;
class LiveViewPort;
class MainQueue;
class NetworkInterfaces;
class Notifier;
class QrEncoder;
class ScreenSource;
class SecretStore;
class SerialQueue;
class Settings;
class SleepInhibitor;
class SlidesPort;
class UsbBridgePort;

// Everything the hub is built from. The loop, clock and settings outlive the
// hub; the services are shared with it. A service left empty is one this
// machine does not offer (or that is not built yet): the hub then runs without
// it, exactly as it does when the system service is missing.
struct HubServices {
    HubServices(ServiceMode mode, MainQueue& queue, const Clock& clock, Settings& settings)
        : mode(mode), queue(queue), clock(clock), settings(settings) {}

    ServiceMode mode;
    MainQueue& queue;
    const Clock& clock;
    Settings& settings;
    // The remembered devices, the access token, the channel host's items, the
    // last USB code and the action key. Empty: a private memory store.
    std::shared_ptr<SecretStore> secrets;
    // The DNS-SD responder for the nearby announcement. Empty: nothing is
    // ever announced and nothing is reported.
    std::shared_ptr<DnsSdPublisher> dnsSd;
    // Missing: no addresses, so no pairing links.
    std::shared_ptr<NetworkInterfaces> network;
    std::shared_ptr<QrEncoder> qr;
    std::shared_ptr<Notifier> notifier;
    std::shared_ptr<SleepInhibitor> sleepInhibitor;
    std::shared_ptr<ScreenSource> screens;
    std::shared_ptr<InkOverlay> overlay;
    std::shared_ptr<CodesPanel> codesPanel;
    // The dialogs, clipboard, screen reading and picture coding the
    // screenshot, library and shortcut image use.
    DesktopServices desktop;
    // The session the windows open the desktop's settings pages in; an X11
    // session naming no desktop when not set.
    DesktopSession session;
    // Opens the library folder; returns nullptr when it cannot be opened (the
    // presenter is told). Empty: there is no library and nothing is said.
    std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary;
    std::shared_ptr<BluetoothHostPort> bluetooth;
    // Empty: the adapter's state stays unknown.
    std::shared_ptr<BluetoothAdapterPort> bluetoothAdapter;
    std::shared_ptr<SlidesPort> slides;
    std::shared_ptr<GlobalHotKeysPort> hotKeys;
    std::shared_ptr<GlobalHotKeysPort> escapeKey;
    std::shared_ptr<AppUpdaterPort> updater;
    std::shared_ptr<LiveViewPort> liveView;
    std::shared_ptr<UsbBridgePort> usbBridge;
    std::shared_ptr<FirewallProbe> firewall;
    // Where slow checks run (the firewall probe). Empty: they do not run.
    std::shared_ptr<SerialQueue> utilityQueue;
    // Where the encrypted channel's replies are sealed, away from the main
    // thread, so a batch that comes meanwhile is read and shown at once.
    // Empty: they are sealed on the main thread.
    std::shared_ptr<SerialQueue> replyQueue;
    // The computer's name as people know it; "" stands for "Computer".
    std::string hostName;
    // Tests listen on an ephemeral port (0) of the loopback interface.
    std::uint16_t serverPort = HTTPServer::productPort;
    BindAddress serverBind = BindAddress::allInterfaces;
    // The page, scripts and images the server hands out; the compiled-in ones
    // unless a test serves others, which then outlive the hub.
    const StaticFiles* staticFiles = &StaticFiles::bundled();

    // Every port left empty becomes its do-nothing stand-in, which reports
    // the service as missing exactly as the windows and devices expect, so no
    // feature checks for it. The slides remote stays empty: its controller
    // tells a missing remote apart.
    void standInForMissing();
};

}  // namespace vel
